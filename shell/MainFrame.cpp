#include "shell/MainFrame.h"

#include "data/odbc/Odbc.h"

#include <QTimer>

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include "data/Globals.h"
#include "report/ui/Printing.h"
#include "runtime/IniFile.h"
#include "runtime/MessageService.h"
#include "runtime/Picture.h"
#include "runtime/BesideGuiThread.h"
#include "runtime/Process.h"
#include "runtime/ScreenPlacement.h"
#include "runtime/widgets/FramePlacement.h"
#include "ui/EndOnSignal.h"
#include "ui/FixedColours.h"
#include "ui/Window.h"
#include "shell/Period.h"

namespace qav::shell {

namespace {
// The frame's texts pass through the translator like every window's.
QString translatedText(const std::string& text) { return ui::Window::translated(text); }
} // namespace

MainFrame::MainFrame(data::DataContext& ctx, QWidget* parent)
    : QMainWindow(parent), ctx_(ctx), mdi_(new QMdiArea(this)), host_(mdi_)
{
    setWindowIcon(QIcon(QStringLiteral("QAVProvision.ico")));
    mdi_->setBackground(QBrush(ui::colours::workspace));
    setCentralWidget(mdi_);
    buildMenu();
    buildToolbar();
    for (int i = 0; i < 3; ++i) {
        zones_[i] = new QLabel(this);
        statusBar()->addPermanentWidget(zones_[i]);
    }
    ui::setDefaultMdiHost(this);
    refreshPeriod();
    // The toolbar shows the period in force: whoever sets it, the frame shows it.
    periodListener_ = addPeriodListener([this] {
        QMetaObject::invokeMethod(this, [this] { refreshPeriod(); }, Qt::AutoConnection);
    });
}

MainFrame::~MainFrame()
{
    removePeriodListener(periodListener_);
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
            QMenu* sub = menu->addMenu(translatedText(e.text));
            addEntries(sub, e.children, actions, frame);
            action = sub->menuAction();
        } else {
            action = menu->addAction(translatedText(e.text));
            std::string id = e.id;
            QObject::connect(action, &QAction::triggered, frame, [frame, id] { frame->activate(id); });
        }
        if (!e.tip.empty()) {
            action->setToolTip(translatedText(e.tip));
            action->setStatusTip(translatedText(e.tip));
        }
        if (!e.id.empty())
            actions[e.id] = action;
    }
    menu->setToolTipsVisible(true);
}
} // namespace

void MainFrame::buildMenu()
{
    for (const MenuEntry& m : mainMenu()) {
        QMenu* menu = menuBar()->addMenu(translatedText(m.text));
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
        QAction* action = bar->addAction(icon, translatedText(b.tip));
        ui::ToolbarButton which = b.button;
        connect(action, &QAction::triggered, this, [this, which] {
            emit controlAccepted();
            // The active child acts on the button as if its own toolbar had been pressed.
            toolbarAction(which);
        });
        buttons_[b.button] = action;
    }
    bar->addSeparator();
    bar->addWidget(new QLabel(translatedText("Auswerte-Zeitraum von:") + QLatin1Char(' '), bar));
    periodFrom_ = new QLabel(bar);
    periodFrom_->setObjectName(QStringLiteral("PeriodFrom"));
    bar->addWidget(periodFrom_);
    bar->addWidget(new QLabel(QLatin1Char(' ') + translatedText("bis:") + QLatin1Char(' '), bar));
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
    zones_[0]->setText(translatedText("Server:") + QLatin1Char(' ') + QString::fromStdString(server));
    zones_[1]->setText(translatedText("Datenbank:") + QLatin1Char(' ') + QString::fromStdString(database));
    zones_[2]->setText(translatedText("DB-Version:") + QLatin1Char(' ') + QString::fromStdString(version));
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
            ui::tileInside(mdi_);
        else if (id == "Cascade")
            mdi_->cascadeSubWindows();
        else if (id == "ArrangeIcons")
            arrangeIcons();
        else if (id == "PrintSetup")
            report::printSetup(this); // kept for the later prints of the run
        return;
    }
    if (e->way == StartWay::Program) {
        startViewer();
        return;
    }
    startProcedure(*e);
}

std::string MainFrame::procedureFor(const std::string& id) const
{
    const MenuEntry* entry = findMenuEntry(id);
    if (!entry)
        return {};
    if (entry->id == "Provision15") {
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
            return "src_KalkuliereProvision_incl_GU_RE";
    }
    return entry->procedure;
}

void MainFrame::startProcedure(const MenuEntry& entry)
{
    const ProcedureLauncher* launcher = findProcedure(procedureFor(entry.id));
    if (!launcher)
        return;
    // A window started here refreshes the toolbar's period itself when it sets one.
    (*launcher)(ProcedureCall{entry.argument});
}

void MainFrame::arrangeIcons()
{
    // Left to right along the bottom of the area, a new row above when one is full.
    const QSize area = mdi_->viewport()->size();
    int x = 0;
    int bottom = area.height();
    int rowHeight = 0;
    for (QMdiSubWindow* sub : mdi_->subWindowList(QMdiArea::CreationOrder)) {
        if (!sub->isMinimized())
            continue;
        QSize icon = sub->size();
        if (x > 0 && x + icon.width() > area.width()) {
            x = 0;
            bottom -= rowHeight;
            rowHeight = 0;
        }
        sub->move(x, bottom - icon.height());
        x += icon.width();
        rowHeight = std::max(rowHeight, icon.height());
    }
}

QRect MainFrame::placement(const ScreenAreas& areas, const QMargins& margins,
                           const std::optional<IniManager::WindowGeometry>& kept)
{
    if (!kept)
        return placeFrame(areas, margins, QSize(1100, 750), std::nullopt);
    return placeFrame(areas, margins, QSize(kept->width, kept->height), QPoint(kept->x, kept->y));
}

void MainFrame::restorePlacement()
{
    IniManager::WindowGeometry kept;
    std::optional<IniManager::WindowGeometry> place;
    if (AppIni().loadGeometry("Main", kept) && kept.width > 0 && kept.height > 0)
        place = kept;
    if (!placement_)
        placement_ = new FramePlacement(this, {});
    placement_->setRule([place](const ScreenAreas& areas, const QMargins& margins) {
        return placement(areas, margins, place);
    });
    placement_->place();
    if (place && place->maximized)
        setWindowState(Qt::WindowMaximized);
}

void MainFrame::savePlacement() const
{
    IniManager::WindowGeometry saved;
    const QRect g = normalGeometry();
    // The frame's position, as the frame is placed; the frame last seen counts, as the
    // window manager may have taken it away from a frame already closed.
    const QMargins margins = frameMarginsOf(this);
    const QPoint frame = placement_ ? placement_->framePosition() : g.topLeft() - QPoint(margins.left(), margins.top());
    saved.x = frame.x();
    saved.y = frame.y();
    saved.width = g.width();
    saved.height = g.height();
    saved.maximized = isMaximized();
    AppIni().saveGeometry("Main", saved);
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
    // Waited for with the frame painted; when this program is asked to end meanwhile, the
    // viewer is asked too (so that it removes its files), and then this one ends.
    int code = runProcessServingEvents(program, {argument}, &ui::endSignal);
    if (code != 0 && !ui::endSignal())
        Message("Fehler aufgetreten (Code): " + std::to_string(code), "Fehler", Icon::Hand, BtnOk);
}

// A child ending with its own button closes its MDI frame too, which frees the window
// and its data context.
void MainFrame::addChild(ui::Window* window) { host_.addChild(window); }

ui::Window* MainFrame::activeChild() const { return host_.activeChild(); }

void MainFrame::closeEvent(QCloseEvent* event)
{
    mdi_->closeAllSubWindows();
    // A window whose work runs (an import, a calculation) answers its close by stopping the
    // work and stays until the work has ended: wait for that, then close what is left.
    bool stopping = false;
    for (QMdiSubWindow* sub : mdi_->subWindowList())
        if (auto* window = qobject_cast<ui::Window*>(sub->widget()); window && window->workRunning()) {
            window->stopWork();
            stopping = true;
        }
    if (stopping) {
        // The work stopped waits on no server any longer than a moment, whatever it does.
        odbc::ServerWaitsEnding ending(odbc::kEndingServerWait);
        auto working = [this] {
            for (QMdiSubWindow* sub : mdi_->subWindowList())
                if (auto* window = qobject_cast<ui::Window*>(sub->widget()); window && window->workRunning())
                    return true;
            return false;
        };
        keepServingEventsWhile(working);
        // The work's end closes its window (queued after it): served before the rest closes.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        mdi_->closeAllSubWindows();
    }
    if (!mdi_->subWindowList().isEmpty()) {
        event->ignore();
        // A window that closes once the windows over it or a wait have ended: the frame's
        // close follows it then, not dropped.
        for (QMdiSubWindow* sub : mdi_->subWindowList())
            if (auto* window = qobject_cast<ui::Window*>(sub->widget()); window && window->closePending()) {
                QTimer::singleShot(20, this, [this] { close(); });
                break;
            }
        return;
    }
    QMainWindow::closeEvent(event);
    // Closing the frame ends the program, whatever other window (the splash) is open.
    QApplication::quit();
}

} // namespace qav::shell
