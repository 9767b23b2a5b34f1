#include "viewer/BrowseReports.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QToolBar>

#include "archive/Kivofunc.h"
#include "runtime/MessageService.h"
#include "runtime/Picture.h"
#include "runtime/filter/Expression.h"
#include "ui/TableQuery.h"
#include "ui/querywizard/ListQuery.h"
#include "viewer/ArchiveDeletion.h"
#include "viewer/ViewerTables.h"

namespace qav::viewer {

namespace {

// Dialog units of the window's font in pixels.
struct DialogUnits {
    double x, y;
    explicit DialogUnits(const QWidget& w)
        : x(w.fontMetrics().averageCharWidth() / 4.0), y(w.fontMetrics().height() / 8.0)
    {
    }
    int h(double units) const { return int(units * x + 0.5); }
    int v(double units) const { return int(units * y + 0.5); }
};

// The name of the query's filter on both lists.
constexpr const char* kQueryFilter = "6 Query";

QPushButton* button(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setAutoDefault(false);
    return b;
}

} // namespace

std::string archiveQueryFields()
{
    using querywizard::FieldType;
    struct F {
        const char* display;
        const char* label;
        const char* picture;
        int size;
        FieldType type;
    };
    const F fields[] = {
        {"RunDate", "KIVOArchive:RunDate", "@D17B", 4, FieldType::Number},
        {"RunTime", "KIVOArchive:RunTime", "@T4B", 4, FieldType::Number},
        {"Pages", "KIVOArchive:Pages", "@n-14", 4, FieldType::Number},
        {"Nummer", "KIVOArchive:Nummer", "@s20", 21, FieldType::Text},
        {"Text", "KIVOArchive:Text", "@s40", 41, FieldType::Text},
        {"User", "KIVOArchive:User", "@s30", 31, FieldType::Text},
        {"ReportCode", "KIVOTitle:ReportCode", "@s10", 11, FieldType::Text},
        {"TitleText", "KIVOTitle:TitleText", "@s100", 101, FieldType::Text},
        {"Application", "KIVOTitle:Application", "@s30", 31, FieldType::Text},
    };
    std::string text;
    for (const F& f : fields)
        text += querywizard::fieldEntry(f.display, f.label, f.picture, f.size, f.type);
    return text;
}

BrowseReportsWindow::BrowseReportsWindow(ArchiveData& data, QWidget* parent)
    : ui::Window("BROWSEREPORTS", ui::ContextRef(data.ctx()), parent), data_(data)
{
    setKeepsGeometry(false);
    setWindowTitle(QStringLiteral("Browse Report Archive (Local)"));
    setSizeGripEnabled(true);

    toolbar_ = new QToolBar(this);
    toolbar_->setMovable(false);
    caption_ = new QLabel(QStringLiteral("Druckarchiv"), toolbar_);
    QFont bold = caption_->font();
    bold.setBold(true);
    caption_->setFont(bold);
    toolbar_->addWidget(caption_);

    const ui::RowColours colours = ui::salesListColours();

    titles_ = new ui::BrowseList(data_.title(), this);
    titles_->addSortOrder({.key = "KEYREPORTCODE", .locator = ui::LocatorKind::Step, .locatorField = "REPORTCODE"});
    titles_->addColumn({.caption = "Report Code", .field = "KIVOTITLE:REPORTCODE", .picture = "@s10"});
    titles_->addColumn({.caption = "Title Text", .field = "KIVOTITLE:TITLETEXT", .picture = "@s20"});
    titles_->addColumn({.caption = "Application", .field = "KIVOTITLE:APPLICATION", .picture = "@s30"});
    titles_->setColours(colours);

    runs_ = new ui::BrowseList(data_.archive(), this);
    runs_->addSortOrder({.key = "KEYTITLEDATETIME"});
    runs_->setRange("KIVOARCHIVE:TITLE_SYSID", [this] { return Value(runsTitleId_); });
    runs_->addColumn({.caption = "Run Date", .field = "KIVOARCHIVE:RUNDATE", .picture = "@d17"});
    runs_->addColumn({.caption = "Run Time", .field = "KIVOARCHIVE:RUNTIME", .picture = "@T4"});
    // Shown left-aligned like every column of this list, hence formatted here; six digits, as
    // a year's statements have tens of thousands of pages (an archive holds at most 999,999).
    runs_->addColumn({.caption = "Pages", .width = 6, .value = [this] {
                          return Value(formatPicture(Value(int64_t(data_.archive().PAGES)), "@n_6"));
                      }});
    runs_->addColumn({.caption = "Nummer", .field = "KIVOARCHIVE:NUMMER", .picture = "@s20"});
    runs_->addColumn({.caption = "Text", .field = "KIVOARCHIVE:TEXT", .picture = "@s100"});
    runs_->addColumn({.caption = "User", .field = "KIVOARCHIVE:USER", .picture = "@s30"});
    runs_->setColours(colours);
    // On a server both lists read their pages beside the GUI thread, on tables of the same
    // declarations made on the worker's context.
    auto titleDecl = std::make_shared<const data::TableDecl>(data_.title().decl());
    titles_->model().readBesideWith(
        [titleDecl](data::DataContext& ctx) { return std::make_unique<KivoTitleTable>(ctx, *titleDecl); });
    auto archiveDecl = std::make_shared<const data::TableDecl>(data_.archive().decl());
    runs_->model().readBesideWith(
        [archiveDecl](data::DataContext& ctx) { return std::make_unique<KivoArchiveTable>(ctx, *archiveDecl); });

    for (ui::BrowseList* list : {titles_, runs_}) {
        list->setBufferFollowsSelection(true);
        list->setStandardPopupItems(false);
        list->view()->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
        list->view()->setAlternatingRowColors(false);
        // Typed characters reach this window first (filters run last-installed first).
        list->view()->installEventFilter(this);
        connect(list, &ui::BrowseList::listReset, this, [this, list] { clearBufferWhenEmpty(*list); });
    }
    // The lists delete through the record procedures; they have no other request.
    titles_->setUpdateProcedure([this](const ui::UpdateCall& call) {
        return call.request == ui::Request::Delete ? UpdateKIVOTitle(data_) : ui::Response::Cancelled;
    });
    runs_->setUpdateProcedure([this](const ui::UpdateCall& call) {
        return call.request == ui::Request::Delete ? UpdateKIVOArchive(data_) : ui::Response::Cancelled;
    });
    runs_->addPopupItem(QStringLiteral("&Delete"), [this] { runs_->perform(ui::BrowseAction::Delete); },
                        [this] { return runs_->currentRow() >= 0; });
    connect(titles_, &ui::BrowseList::rowChanged, this, &BrowseReportsWindow::followTitle);
    // A list read anew highlights its row again (rowChanged); an empty one highlights none.
    connect(titles_, &ui::BrowseList::listReset, this, [this] {
        if (titles_->rowCount() == 0)
            followTitle();
    });

    deleteTitle_ = button(QStringLiteral("&Delete"), this);
    query_ = button(QStringLiteral("&Query"), this);
    reset_ = button(QStringLiteral("&Reset"), this);
    deleteRun_ = button(QStringLiteral("&Delete"), this);
    view_ = button(QStringLiteral("&View"), this);
    close_ = button(QStringLiteral("Close"), this);
    titles_->bindButton(deleteTitle_, ui::BrowseAction::Delete);
    runs_->bindButton(deleteRun_, ui::BrowseAction::Delete);
    connect(deleteTitle_, &QPushButton::clicked, this, [this] { titles_->view()->setFocus(); });
    connect(deleteRun_, &QPushButton::clicked, this, [this] { runs_->view()->setFocus(); });
    // The query restricts the runs (over the run's and its title's fields) and the titles
    // to those with a run that meets it. Without fields both buttons stay disabled.
    listQuery_ = new querywizard::ListQuery(*runs_, archiveQueryFields(), "BROWSEREPORTS", this);
    query_->setEnabled(listQuery_->ready());
    reset_->setEnabled(false);
    connect(query_, &QPushButton::clicked, this, &BrowseReportsWindow::runQuery);
    connect(reset_, &QPushButton::clicked, this, &BrowseReportsWindow::resetQuery);
    connect(view_, &QPushButton::clicked, this, &BrowseReportsWindow::viewRun);
    connect(close_, &QPushButton::clicked, this, [this] { finish(ui::Response::Completed); });

    previewer_ = [](uint32_t sysId) { ARCHIVEPREVIEWER(sysId); };

    // Column widths in dialog units, but never narrower than a date, a time or the caption.
    const DialogUnits du(*this);
    auto setWidths = [&du](ui::BrowseList& list, std::initializer_list<std::pair<int, const char*>> widths) {
        QTableView* view = list.view();
        int c = 0;
        for (auto [units, sample] : widths) {
            const QString caption = list.model().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            const int text = std::max(view->fontMetrics().horizontalAdvance(QString::fromLatin1(sample)),
                                      view->horizontalHeader()->fontMetrics().horizontalAdvance(caption));
            view->setColumnWidth(c++, std::max(du.h(units), text + 16));
        }
    };
    setWidths(*titles_, {{53, ""}, {77, ""}, {120, ""}});
    setWidths(*runs_, {{50, "88.88.8888"}, {38, "88:88:88"}, {26, "8888"}, {80, ""}, {160, ""}, {120, ""}});
    resize(du.h(444), du.v(286) + toolbar_->sizeHint().height());
    setMinimumSize(du.h(300), du.v(200) + toolbar_->sizeHint().height());
    placeControls();
}

void BrowseReportsWindow::placeControls()
{
    // Positions in dialog units below the toolbar; the runs list takes what the window
    // grows by, the buttons keep to the right-hand edge.
    const DialogUnits du(*this);
    const int top = toolbar_->sizeHint().height();
    toolbar_->setGeometry(0, 0, width(), top);
    const int buttonsX = width() - du.h(444 - 391);
    auto place = [&](QWidget* w, double x, double y, double wd, double ht) {
        w->setGeometry(du.h(x), top + du.v(y), du.h(wd), du.v(ht));
    };
    auto placeButton = [&](QWidget* w, double y) {
        w->setGeometry(buttonsX, top + du.v(y), du.h(45), du.v(14));
    };
    place(titles_, 5, 5, 259, 76);
    placeButton(deleteTitle_, 68);
    placeButton(query_, 169);
    placeButton(reset_, 189);
    runs_->setGeometry(du.h(5), top + du.v(88), std::max(du.h(100), buttonsX - du.h(10)),
                       std::max(du.v(40), height() - top - du.v(88 + 27)));
    placeButton(deleteRun_, 207 + (height() - top - du.v(286)) / du.y);
    placeButton(view_, 227 + (height() - top - du.v(286)) / du.y);
    placeButton(close_, 245 + (height() - top - du.v(286)) / du.y);

}

void BrowseReportsWindow::resizeEvent(QResizeEvent* event)
{
    ui::Window::resizeEvent(event);
    if (titles_)
        placeControls();
}

bool BrowseReportsWindow::init()
{
    for (data::Table* table : {static_cast<data::Table*>(&data_.archive()), static_cast<data::Table*>(&data_.title())}) {
        if (!data_.use(*table)) {
            Message("File (" + table->name() + ") could not be opened.  Error: " + errorPart(*table) + ".",
                    "File Access Error", Icon::Exclamation);
            kill();
            return false;
        }
        (table == &data_.title() ? titlesInUse_ : runsInUse_) = true;
    }
    // The runs list follows the first title (also when the titles cannot be read).
    titles_->open();
    followTitle();
    titles_->view()->setFocus();
    return true;
}

void BrowseReportsWindow::kill()
{
    if (runsInUse_)
        data_.release(data_.archive());
    if (titlesInUse_)
        data_.release(data_.title());
    runsInUse_ = titlesInUse_ = false;
}

void BrowseReportsWindow::clearBufferWhenEmpty(ui::BrowseList& list)
{
    if (list.rowCount() == 0)
        list.table().clear();
}

void BrowseReportsWindow::followTitle()
{
    const int64_t title = titles_->currentRow() >= 0 ? int64_t(data_.title().SYSID) : 0;
    if (title == runsTitleId_)
        return;
    runsTitleId_ = title;
    // A new title's runs start at its first run.
    if (!runs_->open())
        data_.archive().clear();
    clearBufferWhenEmpty(*runs_);
}

void BrowseReportsWindow::viewRun()
{
    // With an empty runs list the buffer is clear and the id 0, which shows nothing.
    if (runs_->currentRow() >= 0)
        runs_->loadSelected();
    else
        data_.archive().clear();
    const uint32_t id = uint32_t(int64_t(data_.archive().SYSID));
    if (previewer_)
        previewer_(id);
    activateWindow();
    // Whatever changed meanwhile shows now.
    titles_->reset();
    runs_->reset();
}

void BrowseReportsWindow::runQuery()
{
    const int32_t response = listQuery_->query(this);
    if (response == querywizard::Cancelled)
        return;
    // A cleared query (-2) leaves "&Reset" enabled until it is pressed.
    reset_->setEnabled(true);
    restrictTitles();
}

void BrowseReportsWindow::resetQuery()
{
    reset_->setEnabled(false);
    listQuery_->reset();
    restrictTitles();
}

namespace {

// Whether the archive holds a run of the title in the title buffer that meets the
// condition (which names the run's fields and, as values, the title's). The condition
// reaches the database only as rendered SQL with its values as parameters; a part the
// server cannot evaluate is tested row by row. A failed read counts as a match, so that
// the title stays listed and its runs list reports the error.
bool titleHasMatchingRun(KivoArchiveTable& archive, const filter::Expression& condition)
{
    ui::TableQuery runs(archive);
    const filter::SqlRenderer* renderer = runs.ready() ? ui::rendererFor(runs.dialect()) : nullptr;
    if (!renderer)
        return true;
    const ui::TableScope scope(archive, nullptr, &runs);
    const filter::SqlFilter sql = condition.toSql(scope, *renderer);
    runs.setFilter(sql.sql, sql.params);
    constexpr int kBatch = 50;
    std::vector<ui::TableQuery::Row> rows;
    std::vector<Value> last;
    for (;;) {
        rows.clear();
        if (!runs.page(last.empty() ? nullptr : &last, true, kBatch, rows))
            return true;
        for (const auto& row : rows) {
            if (sql.complete)
                return true;
            archive.restore(row.record);
            try {
                if (condition.test(scope))
                    return true;
            } catch (const std::exception&) {
                return true;
            }
        }
        if (int(rows.size()) < kBatch)
            return false;
        last = rows.back().order;
    }
}

} // namespace

void BrowseReportsWindow::restrictTitles()
{
    std::string titleFilter;
    const std::string condition = listQuery_->filter();
    if (!condition.empty()) {
        // The runs of one title: the title's id is a bound value of the title buffer.
        const filter::Expression expr =
            filter::Expression::parse("KIVOARCHIVE:TITLE_SYSID = KIVOTITLE:SYSID AND (" + condition + ")");
        KivoTitleTable& title = data_.title();
        KivoArchiveTable& archive = data_.archive();
        const auto savedTitle = title.snapshot();
        const auto savedRun = archive.snapshot();
        std::vector<int64_t> matching;
        ui::TableQuery titles(title);
        std::vector<ui::TableQuery::Row> rows;
        std::vector<Value> last;
        bool readAll = expr.valid() && titles.ready();
        constexpr int kBatch = 100;
        while (readAll) {
            rows.clear();
            if (!titles.page(last.empty() ? nullptr : &last, true, kBatch, rows)) {
                readAll = false;
                break;
            }
            for (const auto& row : rows) {
                title.restore(row.record);
                if (titleHasMatchingRun(archive, expr))
                    matching.push_back(int64_t(title.SYSID));
            }
            if (int(rows.size()) < kBatch)
                break;
            last = rows.back().order;
        }
        title.restore(savedTitle);
        archive.restore(savedRun);
        // Ids the program read itself; a failed read leaves the titles unrestricted.
        if (readAll) {
            for (int64_t id : matching)
                titleFilter += (titleFilter.empty() ? "KIVOTITLE:SYSID = " : " OR KIVOTITLE:SYSID = ") +
                               std::to_string(id);
            if (titleFilter.empty())
                titleFilter = "KIVOTITLE:SYSID = 0 AND KIVOTITLE:SYSID = 1";
        }
    }
    titles_->setFilter(titleFilter, kQueryFilter);
    titles_->reset();
    // The runs list starts again at the (possibly new) highlighted title's first run.
    runsTitleId_ = -1;
    followTitle();
}

bool BrowseReportsWindow::typedInTitles(const QString& text)
{
    // The same first letter again moves one row down; another one locates.
    const QString code = QString::fromStdString(data_.title().REPORTCODE.str()).trimmed();
    if (titles_->currentRow() >= 0 && !code.isEmpty() && code.at(0).toUpper() == text.at(0).toUpper()) {
        titles_->selectRow(std::min(titles_->currentRow() + 1, titles_->rowCount() - 1));
        return true;
    }
    titles_->locate(text.left(1));
    return true;
}

bool BrowseReportsWindow::typedInRuns(const QString& text)
{
    // The runs are located by their day number: the first digit of the highlighted run's
    // day moves one row down; anything else goes back to the title's first run.
    const std::string day = std::to_string(int64_t(data_.archive().RUNDATE));
    if (runs_->currentRow() >= 0 && text.at(0).toLatin1() == day.front()) {
        runs_->selectRow(std::min(runs_->currentRow() + 1, runs_->rowCount() - 1));
        return true;
    }
    if (runs_->rowCount() > 0)
        runs_->selectRow(0);
    return true;
}

bool BrowseReportsWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && (watched == titles_->view() || watched == runs_->view())) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (plain && !text.isEmpty() && text.at(0).isPrint() && !text.at(0).isSpace())
            return watched == titles_->view() ? typedInTitles(text) : typedInRuns(text);
    }
    return ui::Window::eventFilter(watched, event);
}

void BROWSEREPORTS(ArchiveData& data)
{
    BrowseReportsWindow window(data);
    window.run();
}

} // namespace qav::viewer
