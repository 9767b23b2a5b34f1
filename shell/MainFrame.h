#pragma once
// The main frame: an MDI frame with the menu of MainMenu.h, the toolbar with the
// navigation buttons and the evaluation period, and the status bar. It hosts the windows
// started "on a new thread" and hands its navigation buttons to the active one.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <QMainWindow>

#include "runtime/IniFile.h"
#include "runtime/ScreenPlacement.h"

#include "ui/Mdi.h"
#include "shell/MainMenu.h"

class QAction;
class QLabel;
class QMdiArea;

namespace qav {
class FramePlacement;
}
namespace qav::data {
class DataContext;
}

namespace qav::shell {

class MainFrame : public QMainWindow, public ui::MdiHost {
    Q_OBJECT
public:
    explicit MainFrame(data::DataContext& ctx, QWidget* parent = nullptr);
    ~MainFrame() override;

    data::DataContext& ctx() const { return ctx_; }
    QMdiArea* mdiArea() const { return mdi_; }

    // The menu action of an entry id (MainMenu.h), nullptr when there is none.
    QAction* action(const std::string& id) const;
    QAction* toolbarButton(ui::ToolbarButton button) const;
    // Hides and shows the entries by the rules; shows "JTL-Version unbekannt" when due.
    void applyMenuVisibility(const MenuSettings& settings);
    // Enables the entries whose procedures are registered, disables the others.
    void updateEnabledEntries();
    // The status bar's zones 2, 3 and 4.
    void setStatus(const std::string& server, const std::string& database, const std::string& version);
    QString statusText(int zone) const;
    // Shows the current evaluation period in the toolbar.
    void refreshPeriod();
    // Acts on a menu entry as its way says (what choosing it from the menu does).
    void activate(const std::string& id);
    // The tenant number the archive viewer is started with.
    void setTenantNumber(std::string number) { tenantNumber_ = std::move(number); }
    // The installation's customer-firm name (decides the 1.5 calculation variant); the
    // start-up sets it from the firm data.
    void setCustomerFirm(std::string name) { customerFirm_ = std::move(name); }
    const std::string& customerFirm() const { return customerFirm_; }
    // The procedure a menu entry starts now (the 1.5 run depends on the settings and the
    // customer firm); empty for entries without one.
    std::string procedureFor(const std::string& id) const;
    // "&Arrange Icons": the minimised windows' icons in a row along the bottom.
    void arrangeIcons();
    // Where the frame opens: its place kept under "Main" in the INI (the frame's position
    // and the inside's size) on the monitor that holds it, the first time 1100 × 750 in the
    // middle of the screen; the whole frame, title bar included, always within one screen's
    // available area, whatever was kept, and placed so once more when the window manager has
    // framed it.
    void restorePlacement();
    // Keeps the frame's place (its frame's position, its inside's size, whether it is
    // maximised).
    void savePlacement() const;
    // The frame's rectangle (title bar and borders included) for that place on the screens'
    // available `areas`, with `margins` of frame around the inside.
    static QRect placement(const ScreenAreas& areas, const QMargins& margins,
                           const std::optional<IniManager::WindowGeometry>& kept);

    void addChild(ui::Window* window) override;
    ui::Window* activeChild() const override;

signals:
    // The first control the user accepts (the splash window closes on it).
    void controlAccepted();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenu();
    void buildToolbar();
    void startProcedure(const MenuEntry& entry);
    void startViewer();

    data::DataContext& ctx_;
    QMdiArea* mdi_;
    std::map<std::string, QAction*> actions_;
    std::map<ui::ToolbarButton, QAction*> buttons_;
    QLabel* periodFrom_ = nullptr;
    QLabel* periodTo_ = nullptr;
    ui::MdiAreaHost host_;
    QLabel* zones_[3] = {nullptr, nullptr, nullptr};
    int periodListener_ = 0;
    std::string tenantNumber_;
    std::string customerFirm_;
    FramePlacement* placement_ = nullptr;
};

// Called with the frame once its event loop runs (tests drive the frame through it).
void setFrameOpenedHook(std::function<void(MainFrame&)> hook);

// The frame's procedure: connects to the tenant (steps of the start-up), shows the frame
// and runs its event loop. Returns the program's exit code (99: unsupported ERP version).
int Main();

class SplashWindow;
// The splash and info window (ShellDialogs.h), shown at once.
SplashWindow* MySplashLogin();

// The command-line parameter `name` ("Test=EIN", "/MAND=x"), empty when not given.
std::string commandParameter(const std::string& name);

} // namespace qav::shell
