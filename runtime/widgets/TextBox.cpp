/*
 * Holds a text edit to a maximum number of characters on three ways in: keys, input methods, and
 * paste or drop. Each handler measures the incoming text with textChars(), compares it with
 * room(), and hands the base class the whole, the part cut by firstChars(), or nothing. With no
 * limit set, or when read-only, events go to the base class unchanged.
 */
#include "runtime/widgets/TextBox.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

namespace qav {

namespace {

// The first `chars` characters of text, never splitting a surrogate pair.
QString firstChars(const QString& text, int chars)
{
    // i counts UTF-16 units and n characters, so two characters of "a😀b" take three units.
    int n = 0, i = 0;
    for (; i < text.size() && n < chars; ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++n;
    }
    return text.left(i);
}

} // namespace

int textChars(const QString& text)
{
    int n = 0;
    for (QChar c : text)
        if (!c.isLowSurrogate())
            ++n;
    return n;
}

TextBox::TextBox(QWidget* parent) : QPlainTextEdit(parent) {}

void TextBox::setMaxLength(int chars) { max_ = chars > 0 ? chars : 0; }

int TextBox::room() const
{
    // The selection is about to be replaced, so it counts as free: limit 10, 8 present, 3 selected
    // leaves 5. The result is negative when the program has put in a longer text, and means
    // nothing while max_ is 0.
    return max_ - (textChars(toPlainText()) - textChars(textCursor().selectedText()));
}

void TextBox::keyPressEvent(QKeyEvent* event)
{
    if (max_ > 0 && !isReadOnly()) {
        const QString typed = event->text();
        const bool ctrl = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
        const bool lineBreak = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        const bool tab = event->key() == Qt::Key_Tab && !tabChangesFocus() && !ctrl;
        const bool printable = !ctrl && !typed.isEmpty() && typed.at(0).isPrint();
        // Keys that insert nothing, such as Backspace and the arrows, add 0 and so still work in a
        // full box.
        const int adds = lineBreak || tab ? 1 : printable ? textChars(typed) : 0;
        if (adds > 0 && adds > room()) {
            event->accept();
            emit inputRejected();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TextBox::inputMethodEvent(QInputMethodEvent* event)
{
    const int left = room();
    if (max_ > 0 && !isReadOnly() && textChars(event->commitString()) > left) {
        // The preedit text and replacement range are carried over; only the committed text is
        // shortened.
        QInputMethodEvent cut(event->preeditString(), event->attributes());
        cut.setCommitString(firstChars(event->commitString(), left > 0 ? left : 0), event->replacementStart(),
                            event->replacementLength());
        QPlainTextEdit::inputMethodEvent(&cut);
        emit inputRejected();
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}

void TextBox::insertFromMimeData(const QMimeData* source)
{
    if (max_ <= 0 || isReadOnly() || !source || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    // A line break pasted from another program may come as CR LF: it becomes one break.
    QString text = source->text();
    // Otherwise "a\r\nb" would count as four characters instead of three.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const int left = room();
    if (textChars(text) <= left) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QMimeData fits;
    fits.setText(firstChars(text, left > 0 ? left : 0));
    // When nothing fits, the base class is not called, so a selection stays as it is.
    if (!fits.text().isEmpty())
        QPlainTextEdit::insertFromMimeData(&fits);
    emit inputRejected();
}

} // namespace qav
