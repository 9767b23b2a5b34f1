#pragma once
// A multi-line text box that takes no more characters than its field holds, as a one-line
// entry with a maximum length does: a key that would type beyond the limit is refused, a
// paste or a drop takes the part that fits; either way inputRejected() is emitted (the
// forms beep). Characters are counted as text fields count them: one per Unicode
// character, one per line break. Text the program puts in (setPlainText) is not limited.
#include <QPlainTextEdit>

namespace qav {

class TextBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TextBox(QWidget* parent = nullptr);

    // 0: no limit.
    void setMaxLength(int chars);
    int maxLength() const { return max_; }

signals:
    void inputRejected();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // Characters that may still be typed in place of the selection.
    int room() const;

    int max_ = 0;
};

// The characters of a text as a text field counts them (surrogate pairs count once).
int textChars(const QString& text);

} // namespace qav
