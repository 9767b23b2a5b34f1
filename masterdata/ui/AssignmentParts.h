#pragma once
// The parts the assignment forms (a customer to an agent, a person to a leader) share: a red
// line for the "already assigned" message and framed labels showing the assigned person.
#include <QFormLayout>
#include <QLabel>
#include <QStringList>
#include <string>
#include <vector>

#include "ui/Bindings.h"

namespace qav::masterdata::ui {

// The red message line below the number entry; `minChars` widens it for longer texts.
inline QLabel* addMessageLine(QWidget* page, QFormLayout* form, qav::ui::Bindings& bindings, std::string& text,
                              int minChars = 0)
{
    auto* message = new QLabel(page);
    message->setObjectName(QStringLiteral("message"));
    message->setStyleSheet(QStringLiteral("color: rgb(192, 0, 0);"));
    if (minChars > 0)
        message->setMinimumWidth(message->fontMetrics().horizontalAdvance(QLatin1Char('0')) * minChars);
    bindings.display(message, qav::ui::Var(text));
    form->addRow(QString(), message);
    return message;
}

// A framed label showing one field of the assigned person, `chars` characters wide.
inline QLabel* addDetailLabel(QWidget* page, QFormLayout* form, qav::ui::Bindings& bindings, data::Field& field,
                              const std::string& picture, int chars, const QString& caption)
{
    auto* label = new QLabel(page);
    label->setFrameShape(QFrame::StyledPanel);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars);
    bindings.display(label, field, picture);
    form->addRow(caption, label);
    return label;
}

inline QStringList labelTexts(const std::vector<QLabel*>& labels)
{
    QStringList out;
    for (QLabel* l : labels)
        out << l->text();
    return out;
}

} // namespace qav::masterdata::ui
