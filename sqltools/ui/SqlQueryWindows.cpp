#include "sqltools/ui/SqlQueryWindows.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <optional>

#include "data/DataContext.h"
#include "data/Globals.h"
#include "data/RelationManager.h"
#include "runtime/DateTime.h"
#include "runtime/IniFile.h"
#include "runtime/MessageService.h"
#include "runtime/Picture.h"
#include "sqltools/PeriodConditions.h"
#include "sqltools/ui/ResultRowsModel.h"
#include "sqltools/ui/SavedQueryWindows.h"
#include "sqltools/ui/SqlToolsDialogs.h"

namespace qav::sqltools::ui {

// ---------------------------------------------------------------- ResultWindow

ResultWindow::ResultWindow(std::string procedureName, qav::ui::ContextRef context, int columns, QWidget* parent)
    : qav::ui::Window(std::move(procedureName), context, parent), worker_(this)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Query String:"), this));
    query_ = new QPlainTextEdit(this);
    query_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    query_->setMaximumHeight(110);
    // Tab leaves the box for the next control, as it leaves every other one; a statement
    // needs no tab characters.
    query_->setTabChangesFocus(true);
    layout->addWidget(query_);
    buttons_ = new QWidget(this);
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    layout->addWidget(buttons_);
    model_ = new ResultRowsModel(state_.rows, columns, this);
    view_ = new QTableView(this);
    view_->setModel(model_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->horizontalHeader()->setDefaultSectionSize(110);
    view_->verticalHeader()->setDefaultSectionSize(20);
    layout->addWidget(view_, 1);
    resize(980, 560);
}

ResultWindow::~ResultWindow()
{
    // The list lets go of the rows before they go with this window's members: the dialog's
    // own end, after this, still hides and lays out its controls when it was shown.
    view_->setModel(nullptr);
    delete model_;
    model_ = nullptr;
    unwatchPeriod(periodWatch_);
    // A statement still running is cancelled; its job ends on its own, on its copy.
    worker_.abandon();
}

void ResultWindow::runOnState(std::function<bool(data::DataContext&, ExportState&)> job, std::function<void()> after)
{
    // The job works on a copy: the list goes on showing the rows it has until the new
    // ones are in place.
    auto state = std::make_shared<ExportState>(state_);
    auto keep = std::make_shared<bool>(false);
    worker_.run([job = std::move(job), state, keep](data::DataContext& ctx) { *keep = job(ctx, *state); },
                [this, state, keep, after = std::move(after)] {
                    if (!*keep)
                        return;
                    state_ = std::move(*state);
                    showRows();
                    if (after)
                        after();
                });
}

QPushButton* ResultWindow::addButton(const QString& text, std::function<void()> onClick)
{
    auto* b = new QPushButton(text, buttons_);
    auto* row = static_cast<QHBoxLayout*>(buttons_->layout());
    row->insertWidget(row->count() - 1, b);
    connect(b, &QPushButton::clicked, this, [onClick = std::move(onClick)] { onClick(); });
    return b;
}

bool ResultWindow::init()
{
    ctx().AQRY.relate().open();
    ctx().SQLQBE.relate().open();
    orderTabs();
    return true;
}

void ResultWindow::orderTabs()
{
    // Tab goes as the window reads, from the query box over the period's row and the
    // buttons to the list, which Tab leaves again rather than moving between its cells.
    std::vector<QWidget*> order{query_};
    for (QWidget* row : {periodRow_, buttons_})
        if (row)
            for (int i = 0; i < row->layout()->count(); ++i)
                if (QWidget* w = row->layout()->itemAt(i)->widget(); w && (w->focusPolicy() & Qt::TabFocus))
                    order.push_back(w);
    order.push_back(view_);
    for (size_t i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
    view_->setTabKeyNavigation(false);
}

void ResultWindow::kill()
{
    ctx().SQLQBE.relate().close();
    ctx().AQRY.relate().close();
}

void ResultWindow::showQuery() { query_->setPlainText(QString::fromStdString(state_.query)); }

void ResultWindow::showRows() { model_->refresh(); }

void ResultWindow::applyTitles()
{
    // Only the first run in a window changes the headers: later runs find no "Cnn" left.
    model_->setHeaders(headersWithTitles(model_->headers(), state_.titles));
}

namespace {
// A date changed here changes the period of the whole program, as the period dialog
// does: through the period's writer, so that the toolbar and other windows follow.
void setPeriodDate(bool start, int32_t date)
{
    PeriodBounds p = PeriodBounds::fromGlobals();
    if (date == (start ? p.startDate : p.endDate))
        return;
    (start ? p.startDate : p.endDate) = date;
    writePeriodDates(p.startDate, p.endDate);
}

// Whether the period still has a start and an end, the start not after the end, once one
// of its dates becomes `date`.
bool keepsAPeriod(bool start, int64_t date)
{
    if (date <= 0 || date > INT32_MAX)
        return false;
    const PeriodBounds p = PeriodBounds::fromGlobals();
    return start ? boundsPeriod(int32_t(date), p.endDate) : boundsPeriod(p.startDate, int32_t(date));
}
} // namespace

void ResultWindow::addPeriodControls()
{
    periodRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(periodRow_);
    row->setContentsMargins(0, 0, 0, 0);
    // The entries read a date as every date entry does; one that cannot be read, an empty
    // one and a start after the end are refused with a beep and keep the focus, and the
    // period stays as it is.
    periodBindings_ = new qav::ui::Bindings(this);
    for (bool start : {true, false}) {
        row->addWidget(new QLabel(start ? QStringLiteral("Ab") : QStringLiteral("Bis"), periodRow_));
        auto* entry = new QLineEdit(periodRow_);
        entry->setMaximumWidth(100);
        periodBindings_->entry(entry,
                               qav::ui::Var(
                                   [start] {
                                       PeriodBounds p = PeriodBounds::fromGlobals();
                                       return Value(int64_t(start ? p.startDate : p.endDate));
                                   },
                                   [start](const Value& v) { setPeriodDate(start, int32_t(v.toInt())); })
                                   .admitting([start](const Value& v) { return keepsAPeriod(start, v.toInt()); }),
                               "@D6.");
        row->addWidget(entry);
        dateEntries_.push_back(entry);
        auto* calendar = new QPushButton(QStringLiteral("..."), periodRow_);
        calendar->setToolTip(QStringLiteral("Select date"));
        calendar->setMaximumWidth(30);
        connect(calendar, &QPushButton::clicked, this, [this, calendar, start] {
            auto p = takePeriod();
            if (!p)
                return;
            int32_t date = start ? p->startDate : p->endDate;
            if (runCalendarDialog(*this, date, x() + calendar->x())) {
                if (keepsAPeriod(start, date))
                    setPeriodDate(start, date);
                else
                    Beep();
            }
            refreshPeriod();
        });
        row->addWidget(calendar);
    }
    auto* period = new QPushButton(QStringLiteral("Zeitraum"), periodRow_);
    period->setToolTip(QStringLiteral("Monats- und Jahresauswahl"));
    connect(period, &QPushButton::clicked, this, [this] {
        if (!takePeriod())
            return;
        runPeriodDialog(*this);
        refreshPeriod();
    });
    row->addWidget(period);
    row->addStretch(1);
    static_cast<QVBoxLayout*>(layout())->insertWidget(2, periodRow_);
    refreshPeriod();
    // Told on the thread that set the period; the entries are redisplayed on the window's
    // thread, and not once the window has gone.
    QPointer<ResultWindow> guard(this);
    periodWatch_ = watchPeriod([guard] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard] {
                if (guard)
                    guard->refreshPeriod();
            },
            Qt::AutoConnection);
    });
}

void ResultWindow::refreshPeriod()
{
    // While the entries are taken one after the other, the first one's change must not
    // show the period again over the second one's typed date.
    if (!periodBindings_ || takingPeriod_)
        return;
    // A date that cannot be read stays for the user to correct; the other entry follows.
    for (QLineEdit* entry : dateEntries_)
        if (!periodBindings_->holdsRefused(entry))
            periodBindings_->display(entry);
}

std::optional<PeriodBounds> ResultWindow::takePeriod()
{
    if (periodBindings_) {
        takingPeriod_ = true;
        const bool taken = qav::ui::takeEntries(*periodBindings_);
        takingPeriod_ = false;
        refreshPeriod();
        if (!taken)
            return std::nullopt;
    }
    // Nothing runs on a period without a start or an end, or ending before it begins.
    const PeriodBounds p = PeriodBounds::fromGlobals();
    if (!boundsPeriod(p.startDate, p.endDate)) {
        Beep();
        if (!dateEntries_.empty())
            qav::ui::showControl(dateEntries_[p.startDate > 0 && p.endDate <= 0 ? 1 : 0]);
        return std::nullopt;
    }
    return p;
}

bool ResultWindow::event(QEvent* event)
{
    // Other windows may change the period meanwhile.
    if (event->type() == QEvent::WindowActivate)
        refreshPeriod();
    return qav::ui::Window::event(event);
}

// ---------------------------------------------------------------- SQLQueryResult

SQLQueryResultWindow::SQLQueryResultWindow(qav::ui::ContextRef context, QWidget* parent)
    : ResultWindow("SQLQueryResult", context, kResultColumns, parent)
{
    setWindowTitle(QStringLiteral("SQL-Query-Result"));
    addButton(QStringLiteral("Einlesen"), [this] { einlesen(); });
    addButton(QStringLiteral("Ausführen"), [this] { ausfuehren(); });
    resultView()->setColumnWidth(28, 200);
}

void SQLQueryResultWindow::einlesen()
{
    auto chosen = ListeSQL_QBE(ctx(), "", this);
    // Closed without a choice: the typed statement stays as it is.
    if (!chosen)
        return;
    state_.rows.clear();
    data::Dialect dialect(data::dialectFromConnectString(GLO().ConnectString, data::SqlDialect::SqlServer));
    state_.query = withPeriod(*chosen, invoiceDateCondition(dialect, PeriodBounds::fromGlobals()));
    showQuery();
    showRows();
}

void SQLQueryResultWindow::ausfuehren()
{
    if (busy())
        return;
    // The whole text of the box is run, however long.
    state_.query = queryEdit()->toPlainText().toStdString();
    state_.rows.clear();
    showRows();
    runOnState(
        [](data::DataContext& ctx, ExportState& state) {
            state.complete = state.rows.run(ctx, state.query, kResultColumns);
            return true;
        },
        {});
}

// ---------------------------------------------------------------- ExportBuchhaltung

ExportBuchhaltungWindow::ExportBuchhaltungWindow(qav::ui::ContextRef context, QWidget* parent)
    : ResultWindow("ExportBuchhaltung", context, kExportColumns, parent)
{
    setWindowTitle(QStringLiteral("Provisions-Export für Buchhaltung"));
    addButton(QStringLiteral("Provisionen"), [this] { provisionen(); });
    addPeriodControls();
    auto* row = static_cast<QHBoxLayout*>(periodRow_->layout());
    row->insertWidget(row->count() - 1, new QLabel(QStringLiteral("Konto:"), periodRow_));
    konto_ = new QLineEdit(periodRow_);
    konto_->setMaxLength(39);
    konto_->setToolTip(QStringLiteral("Buchhaltungskonto"));
    row->insertWidget(row->count() - 1, konto_);
    addButton(QStringLiteral("Export"), [this] { exportieren(); });
    konto_->setText(QString::fromStdString(AppIni().fetch("ExportBuchhaltung_PreservedVars", "LOC:Konto")));
}

void ExportBuchhaltungWindow::kill()
{
    AppIni().update("ExportBuchhaltung_PreservedVars", "LOC:Konto", konto_->text().toStdString());
    ResultWindow::kill();
}

void ExportBuchhaltungWindow::provisionen()
{
    const auto period = takePeriod();
    if (!period)
        return;
    runOnState(
        [account = konto_->text().toStdString(), period = *period](data::DataContext& ctx, ExportState& state) {
            runAccountingQueries(ctx, state, account, period);
            return true;
        },
        [this] {
            applyTitles();
            showQuery();
        });
}

void ExportBuchhaltungWindow::exportieren()
{
    worker_.run([state = state_](data::DataContext&) { exportRows(state, exportFilePath("PROVISION_")); });
}

// ---------------------------------------------------------------- ExportAuswertung

ExportAuswertungWindow::ExportAuswertungWindow(qav::ui::ContextRef context, QWidget* parent)
    : ResultWindow("ExportAuswertung", context, kExportColumns, parent)
{
    setWindowTitle(QStringLiteral("SQL-Query-Result"));
    addButton(QStringLiteral("Verkaufsleiter"), [this] { load(Level::SalesManager); });
    addButton(QStringLiteral("Teamleiter"), [this] { load(Level::TeamLeader); });
    addButton(QStringLiteral("Berater"), [this] { load(Level::Agent); });
    addButton(QStringLiteral("Export"), [this] { exportieren(); });
    addPeriodControls();
}

void ExportAuswertungWindow::load(Level level)
{
    const auto period = takePeriod();
    if (!period)
        return;
    runOnState(
        [level, period = *period](data::DataContext& ctx, ExportState& state) {
            return runEvaluationQuery(ctx, state, level, period);
        },
        [this] {
            applyTitles();
            showQuery();
        });
}

void ExportAuswertungWindow::exportieren()
{
    Message(state_.query);
    fileName_ = evaluationFilePath(state_.query, fileName_);
    worker_.run([state = state_, path = fileName_](data::DataContext&) { exportRows(state, path); });
}

void SQLQueryResult(data::DataContext& ctx, QWidget* parent)
{
    SQLQueryResultWindow window(ctx, parent);
    window.run();
}

bool ExportBuchhaltung(qav::ui::MdiHost* host)
{
    return (new ExportBuchhaltungWindow(qav::ui::ContextRef::fresh()))->start(host);
}

bool ExportAuswertung(qav::ui::MdiHost* host)
{
    return (new ExportAuswertungWindow(qav::ui::ContextRef::fresh()))->start(host);
}

} // namespace qav::sqltools::ui
