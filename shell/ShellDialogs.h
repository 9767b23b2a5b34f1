#pragma once
// Installs what the window framework takes from the shell: Qt's German texts for its own
// dialogs, the watch that closes a window another program destroyed, the Qt message
// service, vsFind as the search dialog of every browse list (Ctrl+F) and the result
// window "Actions performed" of the structure update. The program calls it once after
// QApplication exists.
#include <QDialog>

class QPixmap;

namespace qav::shell {

void installShellDialogs();

// The splash and info window: the background picture "wizBck05.jpg", the image
// "QAV01.bmp", the program's name and GLO:INFO. It closes itself after ten seconds, on a
// click, when it loses the focus, or at the frame's next accepted control.
class SplashWindow : public QDialog {
    Q_OBJECT
public:
    explicit SplashWindow(QWidget* parent = nullptr);
    ~SplashWindow() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent*) override { close(); }
    void mouseDoubleClickEvent(QMouseEvent*) override { close(); }
    void focusOutEvent(QFocusEvent*) override { close(); }

private:
    QPixmap* background_;
};

} // namespace qav::shell
