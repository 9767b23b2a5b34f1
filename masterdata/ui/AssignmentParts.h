#pragma once
// The parts the assignment forms (a customer to an agent, a person to a leader) share: a red
// line for the "already assigned" message and framed labels showing the assigned person.
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <string>
#include <vector>

#include "ui/Bindings.h"
#include "ui/FixedColours.h"
#include "ui/Window.h"

namespace qav::masterdata::ui {

// The number of the assigned person: an entry of 30 characters, read-only when the form only
// shows or deletes, and beside it the "..." button that picks the number, usable when the
// form inserts or changes. The caller adds further widgets to `row` and puts it on the form.
struct NumberPickRow {
    QHBoxLayout* row;
    QLineEdit* entry;
    QPushButton* pick;
};

inline NumberPickRow addNumberPickRow(QWidget* page, qav::ui::Request request, qav::ui::Bindings& bindings,
                                      data::Field& number)
{
    using qav::ui::Request;
    NumberPickRow r{new QHBoxLayout, new QLineEdit(page), new QPushButton(QStringLiteral("..."), page)};
    r.entry->setFixedWidth(r.entry->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 30 + 16);
    r.entry->setReadOnly(request == Request::View || request == Request::Delete);
    bindings.entry(r.entry, number, "@s30");
    r.pick->setAutoDefault(false);
    r.pick->setEnabled(request == Request::Insert || request == Request::Change);
    r.row->addWidget(r.entry);
    r.row->addWidget(r.pick);
    return r;
}

// The red message line below the number entry; `minChars` widens it for longer texts.
inline QLabel* addMessageLine(QWidget* page, QFormLayout* form, qav::ui::Bindings& bindings, std::string& text,
                              int minChars = 0)
{
    auto* message = new QLabel(page);
    message->setObjectName(QStringLiteral("message"));
    qav::ui::setPair(message, qav::ui::colours::messageLine());
    message->setAutoFillBackground(true);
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
