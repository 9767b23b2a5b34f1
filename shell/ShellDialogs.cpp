#include "shell/ShellDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

#include "data/Globals.h"
#include "data/ProgramServices.h"
#include "data/StructureUpdate.h"
#include "ui/BrowseList.h"
#include "ui/FixedColours.h"
#include "ui/LostWindows.h"
#include "ui/QtMessageService.h"
#include "ui/QtTranslations.h"
#include "shell/ActionsPerformed.h"
#include "shell/MainFrame.h"
#include "shell/SearchDialog.h"

namespace qav::shell {

void installShellDialogs()
{
    ui::installQtGermanTexts();
    ui::watchForLostWindows();
    ui::installQtMessageService();
    ui::setSearchDialog([](const std::string& spec, std::string& lastField, std::string& lastValue, int& findNext) {
        return vsFind(spec, lastField, lastValue, findNext);
    });
    data::setStructureResultViewer([](const data::StructureUpdateReport& report) { showActionsPerformed(report); });
    // The archive library, which has its own copy of the layers, shows and waits as we do.
    data::lendProgramServices();
}

SplashWindow::SplashWindow(QWidget* parent)
    : QDialog(parent), background_(new QPixmap(QStringLiteral("wizBck05.jpg"))), timer_(new QTimer(this))
{
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_DeleteOnClose);
    // Its texts stand on its own light ground (the picture or the plain colour).
    ui::setPair(this, ui::colours::splash());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    QPixmap image(QStringLiteral("QAV01.bmp"));
    if (!image.isNull()) {
        auto* picture = new QLabel(this);
        picture->setPixmap(image);
        layout->addWidget(picture);
    }
    auto* title = new QLabel(QStringLiteral("QAVAddOn50 für JTL-WAWI"), this);
    QFont f = title->font();
    f.setPointSize(f.pointSize() + 6);
    f.setBold(true);
    title->setFont(f);
    layout->addWidget(title);
    layout->addWidget(new QLabel(QStringLiteral("Application"), this));
    std::string info;
    {
        std::lock_guard lock(globalsMutex());
        info = GLO().INFO;
    }
    layout->addWidget(new QLabel(QString::fromStdString(info), this));
    timer_->setSingleShot(true);
    timer_->setInterval(10000);
    connect(timer_, &QTimer::timeout, this, &QDialog::close);
}

SplashWindow::~SplashWindow() { delete background_; }

void SplashWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    timer_->start();
}

void SplashWindow::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    // It closes when it loses the focus it had.
    if (isActiveWindow())
        hadFocus_ = true;
    else if (hadFocus_)
        close();
}

void SplashWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The background picture fills the window; without the file a plain light colour.
    if (!background_->isNull())
        painter.drawPixmap(rect(), *background_);
    else
        painter.fillRect(rect(), ui::colours::splash().background());
    painter.setPen(ui::colours::splashBorder);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

SplashWindow* MySplashLogin()
{
    auto* splash = new SplashWindow;
    // Shown once the control that started it is done (a menu that chose "Info" has
    // closed and given the focus back), and given the focus itself.
    QTimer::singleShot(0, splash, [splash] {
        splash->show();
        splash->raise();
        splash->activateWindow();
    });
    return splash;
}

} // namespace qav::shell
