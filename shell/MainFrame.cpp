#include "shell/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include "data/Globals.h"
#include "runtime/MessageService.h"
#include "runtime/Picture.h"
#include "runtime/Process.h"
#include "ui/Window.h"

namespace qav::shell {

MainFrame::MainFrame(data::DataContext& ctx, QWidget* parent) : QMainWindow(parent), ctx_(ctx), mdi_(new QMdiArea(this))
{
    setWindowIcon(QIcon(QStringLiteral("QAVProvision.ico")));
    mdi_->setBackground(QBrush(QColor(0x80, 0x80, 0x80)));
    setCentralWidget(mdi_);
    buildMenu();
    buildToolbar();
    for (int i = 0; i < 3; ++i) {
        zones_[i] = new QLabel(this);
        statusBar()->addPermanentWidget(zones_[i]);
    }
    ui::setDefaultMdiHost(this);
    refreshPeriod();
}

MainFrame::~MainFrame()
{
    if (ui::defaultMdiHost() == this)
        ui::setDefaultMdiHost(nullptr);
}

namespace {
void addEntries(QMenu* menu, const std::vector<MenuEntry>& entries, std::map<std::string, QAction*>& actions,
                MainFrame* frame)
{
    for (const MenuEntry& e : entries) {
        QAction* action;
        if (e.separator) {
            action = menu->addSeparator();
        } else if (!e.children.empty()) {
            QMenu* sub = menu->addMenu(QString::fromStdString(e.text));
            addEntries(sub, e.children, actions, frame);
            action = sub->menuAction();
        } else {
            action = menu->addAction(QString::fromStdString(e.text));
            std::string id = e.id;
            QObject::connect(action, &QAction::triggered, frame, [frame, id] { frame->activate(id); });
        }
        if (!e.id.empty())
            actions[e.id] = action;
    }
}
} // namespace

void MainFrame::buildMenu()
{
    for (const MenuEntry& m : mainMenu()) {
        QMenu* menu = menuBar()->addMenu(QString::fromStdString(m.text));
        addEntries(menu, m.children, actions_, this);
        actions_[m.id] = menu->menuAction();
    }
}

void MainFrame::buildToolbar()
{
    QToolBar* bar = addToolBar(QStringLiteral("Navigation"));
    bar->setObjectName(QStringLiteral("Navigation"));
    bar->setMovable(false);
    struct Button {
        ui::ToolbarButton button;
        const char* tip;
        const char* iconFile;
        QStyle::StandardPixmap fallback;
    } const buttons[] = {
        {ui::ToolbarButton::Insert, "Einfügen", "wizIns.ico", QStyle::SP_FileDialogNewFolder},
        {ui::ToolbarButton::Change, "Ändern", "wizEdit.ico", QStyle::SP_FileDialogDetailedView},
        {ui::ToolbarButton::Delete, "Löschen", "wizDel.ico", QStyle::SP_TrashIcon},
        {ui::ToolbarButton::First, "Erster", "wizFirst.ico", QStyle::SP_MediaSkipBackward},
        {ui::ToolbarButton::PageUp, "Seite zurück", "wizPgUp.ico", QStyle::SP_MediaSeekBackward},
        {ui::ToolbarButton::Up, "Zurück", "wizUp.ico", QStyle::SP_ArrowUp},
        {ui::ToolbarButton::Locate, "Suchen", "wizFind.ico", QStyle::SP_FileDialogContentsView},
        {ui::ToolbarButton::Down, "Weiter", "wizDown.ico", QStyle::SP_ArrowDown},
        {ui::ToolbarButton::PageDown, "Seite vor", "wizPgDn.ico", QStyle::SP_MediaSeekForward},
        {ui::ToolbarButton::Last, "Letzter", "wizLast.ico", QStyle::SP_MediaSkipForward},
        {ui::ToolbarButton::History, "Wiederholen", "wizDitto.ico", QStyle::SP_BrowserReload},
        {ui::ToolbarButton::Help, "Hilfe", "wizHelp.ico", QStyle::SP_DialogHelpButton},
    };
    for (const Button& b : buttons) {
        QIcon icon(QString::fromLatin1(b.iconFile));
        if (icon.availableSizes().isEmpty())
            icon = style()->standardIcon(b.fallback);
        QAction* action = bar->addAction(icon, QString::fromUtf8(b.tip));
        ui::ToolbarButton which = b.button;
        connect(action, &QAction::triggered, this, [this, which] {
            emit controlAccepted();
            // The active child acts on the button as if its own toolbar had been pressed.
            toolbarAction(which);
        });
        buttons_[b.button] = action;
    }
    bar->addSeparator();
    bar->addWidget(new QLabel(QStringLiteral("Auswerte-Zeitraum von: "), bar));
    periodFrom_ = new QLabel(bar);
    periodFrom_->setObjectName(QStringLiteral("PeriodFrom"));
    bar->addWidget(periodFrom_);
    bar->addWidget(new QLabel(QStringLiteral(" bis: "), bar));
    periodTo_ = new QLabel(bar);
    periodTo_->setObjectName(QStringLiteral("PeriodTo"));
    bar->addWidget(periodTo_);
    auto* choose = new QToolButton(bar);
    choose->setText(QStringLiteral("..."));
    choose->setObjectName(QStringLiteral("PeriodButton"));
    connect(choose, &QToolButton::clicked, this, [this] { activate("Zeitraum"); });
    bar->addWidget(choose);
}

QAction* MainFrame::action(const std::string& id) const
{
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

QAction* MainFrame::toolbarButton(ui::ToolbarButton button) const
{
    auto it = buttons_.find(button);
    return it == buttons_.end() ? nullptr : it->second;
}

void MainFrame::applyMenuVisibility(const MenuSettings& settings)
{
    MenuVisibility v = menuVisibility(settings);
    for (auto& [id, action] : actions_)
        if (v.hidden.count(id) || v.shown.count(id))
            action->setVisible(!v.isHidden(id));
    if (v.unknownVersion)
        Message("JTL-Version unbekannt", "Version", Icon::Exclamation);
}

void MainFrame::updateEnabledEntries()
{
    for (const MenuEntry* e : allMenuEntries()) {
        QAction* a = action(e->id);
        if (!a || e->separator || !e->children.empty())
            continue;
        bool enabled = false;
        switch (e->way) {
        case StartWay::Start:
        case StartWay::Direct:
        case StartWay::Program: enabled = findProcedure(e->procedure) != nullptr; break;
        case StartWay::Frame: enabled = e->id == "Exit" || e->id == "PrintSetup" || e->id == "Tile"
                                        || e->id == "Cascade" || e->id == "ArrangeIcons";
            break;
        case StartWay::None: enabled = false; break;
        }
        a->setEnabled(enabled);
    }
}

void MainFrame::setStatus(const std::string& server, const std::string& database, const std::string& version)
{
    zones_[0]->setText(QString::fromStdString("Server: " + server));
    zones_[1]->setText(QString::fromStdString("Datenbank: " + database));
    zones_[2]->setText(QString::fromStdString("DB-Version: " + version));
}

QString MainFrame::statusText(int zone) const
{
    return zone >= 2 && zone <= 4 ? zones_[zone - 2]->text() : QString();
}

void MainFrame::refreshPeriod()
{
    int32_t from, to;
    {
        std::lock_guard lock(globalsMutex());
        from = GLO().AbDatum__Date;
        to = GLO().BisDatum__Date;
    }
    periodFrom_->setText(QString::fromStdString(formatPicture(Value(from), "@D6.")));
    periodTo_->setText(QString::fromStdString(formatPicture(Value(to), "@D6.")));
}

void MainFrame::activate(const std::string& id)
{
    emit controlAccepted();
    const MenuEntry* e = findMenuEntry(id);
    if (!e)
        return;
    if (e->way == StartWay::Frame) {
        if (id == "Exit")
            close();
        else if (id == "Tile")
            mdi_->tileSubWindows();
        else if (id == "Cascade" || id == "ArrangeIcons")
            mdi_->cascadeSubWindows();
        else if (id == "PrintSetup") {
            QPrinter printer;
            QPageSetupDialog(&printer, this).exec();
        }
        return;
    }
    if (e->way == StartWay::Program) {
        startViewer();
        return;
    }
    startProcedure(*e);
}

void MainFrame::startProcedure(const MenuEntry& entry)
{
    std::string procedure = entry.procedure;
    if (entry.id == "Provision15") {
        // The all-invoices variant serves one installation only.
        int alle;
        {
            std::lock_guard lock(globalsMutex());
            alle = GLO().AlleRechnungen;
        }
        std::string firm = customerFirm_;
        firm.resize(50, ' ');
        std::string wanted = "Morvane-Halde GmbH";
        wanted.resize(50, ' ');
        if (alle == 1 && firm == wanted)
            procedure = "src_KalkuliereProvision_incl_GU_RE";
    }
    const ProcedureLauncher* launcher = findProcedure(procedure);
    if (!launcher)
        return;
    (*launcher)(ProcedureCall{entry.argument});
    refreshPeriod();
}

void MainFrame::startViewer()
{
    std::string command = viewerCommand(tenantNumber_);
    // "KIVLVIEW.EXE  <number>": the viewer program beside this one, or on the search path.
    std::string argument = command.size() > 14 ? command.substr(14) : std::string();
    std::string folder;
    {
        std::lock_guard lock(globalsMutex());
        folder = GLO().ExePath;
    }
    std::string program = folder.empty() ? "kivlview" : folder + "/kivlview";
    int code = runProcess(program, {argument});
    if (code != 0)
        Message("Fehler aufgetreten (Code): " + std::to_string(code), "Fehler", Icon::Hand, BtnOk);
}

void MainFrame::addChild(ui::Window* window)
{
    QMdiSubWindow* sub = mdi_->addSubWindow(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

ui::Window* MainFrame::activeChild() const
{
    QMdiSubWindow* sub = mdi_->activeSubWindow();
    return sub ? qobject_cast<ui::Window*>(sub->widget()) : nullptr;
}

void MainFrame::closeEvent(QCloseEvent* event)
{
    mdi_->closeAllSubWindows();
    if (!mdi_->subWindowList().isEmpty()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    // Closing the frame ends the program, whatever other window (the splash) is open.
    QApplication::quit();
}

} // namespace qav::shell
