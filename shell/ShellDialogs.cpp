#include "shell/ShellDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

#include "data/Globals.h"
#include "data/StructureUpdate.h"
#include "ui/BrowseList.h"
#include "ui/LostWindows.h"
#include "ui/QtMessageService.h"
#include "ui/QtTranslations.h"
#include "shell/ActionsPerformed.h"
#include "shell/MainFrame.h"
#include "shell/vsFind.h"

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
}

SplashWindow::SplashWindow(QWidget* parent)
    : QDialog(parent), background_(new QPixmap(QStringLiteral("wizBck05.jpg")))
{
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_DeleteOnClose);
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
    QTimer::singleShot(10000, this, &QDialog::close);
}

SplashWindow::~SplashWindow() { delete background_; }

void SplashWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The background picture fills the window; without the file a plain light colour.
    if (!background_->isNull())
        painter.drawPixmap(rect(), *background_);
    else
        painter.fillRect(rect(), QColor(0xdf, 0xe7, 0xf1));
    painter.setPen(QColor(0x6b, 0x7b, 0x93));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void MySplashLogin()
{
    auto* splash = new SplashWindow;
    // The frame's next accepted control closes the splash (the frame need not be active).
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* frame = qobject_cast<MainFrame*>(w))
            QObject::connect(frame, &MainFrame::controlAccepted, splash, &QDialog::close);
    splash->show();
}

} // namespace qav::shell
