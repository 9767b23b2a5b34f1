#pragma once
// Finding one of a window's own buttons by its caption (tests and callers press them by text).
#include <QPushButton>
#include <QString>
#include <vector>

namespace qav::masterdata::ui {

inline QPushButton* buttonByText(const std::vector<QPushButton*>& buttons, const QString& text)
{
    for (QPushButton* b : buttons)
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace qav::masterdata::ui
