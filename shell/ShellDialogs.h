#pragma once
// Installs what the window framework takes from the shell: Qt's German texts for its own
// dialogs, the watch that closes a window another program destroyed, the Qt message
// service, vsFind as the search dialog of every browse list (Ctrl+F) and the result
// window "Actions performed" of the structure update. The program calls it once after
// QApplication exists.
#include <QDialog>

class QPixmap;
class QTimer;

namespace qav::shell {

void installShellDialogs();

// The splash and info window: the background picture "wizBck05.jpg", the image
// "QAV01.bmp", the program's name and GLO:INFO. It closes itself ten seconds after it
// showed, on a click of either mouse button or a double click, and when it loses the focus.
class SplashWindow : public QDialog {
    Q_OBJECT
public:
    explicit SplashWindow(QWidget* parent = nullptr);
    ~SplashWindow() override;
    QTimer* timer() const { return timer_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent*) override { close(); }
    void mouseDoubleClickEvent(QMouseEvent*) override { close(); }

private:
    QPixmap* background_;
    QTimer* timer_;
    bool hadFocus_ = false;
};

} // namespace qav::shell
