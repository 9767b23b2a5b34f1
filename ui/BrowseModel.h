#pragma once
// The lazy model of a browse list over one declared table. Nothing is read before it is
// shown: the model counts the rows under its filter and reads pages of rows when the
// view asks for them: the page after (or before) a page it already knows by a keyset
// query in the order's key, the first and the last page from the ends, a page in the
// middle by its offset. A bounded number of pages stays cached, so a list of 100,000
// rows opens and scrolls to its end at once.
//
// A list of a table on a database server reads its rows beside the GUI thread, on a worker
// with a connection of its own: the count, the pages it shows, the row of a record (after a
// save, a re-sort), a locator's or a search's row. The rows of a page not yet there show that
// they are being read, and the GUI thread answers meanwhile; what waits for a row (the
// highlight after a save) follows when it comes. A count or page that cannot be read gives
// one message and leaves the list empty (no rows without values) until it is read anew.
//
// When the filter cannot be given to the server completely (a name the database has no
// column for, such as a field the row hook looks up; a function without SQL form), every
// row read is tested as well, after its look-ups; the count is then unknown and rows
// arrive page by page as the view scrolls (fetchMore). A server's list reads those pages on
// its worker too and tests their rows on the GUI thread as they come.
#include <QAbstractTableModel>
#include <QColor>

#include "ui/FixedColours.h"
#include <QIcon>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/filter/Expression.h"
#include "ui/TableQuery.h"

namespace qav::ui {
class WindowWorker;
}

namespace qav::filter {
class Scope;
}

namespace qav::ui {

// A column of a list; written with designated initializers:
//   list.addColumn({.caption = "Mandantenname", .field = "MAN:Mandant", .picture = "@s40"});
struct BrowseColumn {
    std::string caption{};
    // "MAN:Mandant": a field of the list's table or of another table of the context
    // (filled by the row hook, e.g. a looked-up customer).
    std::string field{};
    // Display picture ("@s40", "@n-14", "@D6."); empty: the plain value.
    std::string picture{};
    // Width in characters; 0: from the picture.
    int width = 0;
    // A value computed with the row in the record buffer instead of `field`.
    std::function<Value()> value{};
    // The icon of the cell ("~CheckOn.ico"), computed with the row in the buffer.
    std::function<QString()> icon{};
    std::string tip{};
    bool rightAligned = false;
};

// Colours of the rows, each a text colour with its background (ui/FixedColours.h); a pair
// not set leaves the list's own.
struct RowColours {
    ColourPair row;       // every row (but the second ones, when alternate is set)
    ColourPair alternate; // every second row
    ColourPair selected;
};

// The scheme of the sales-organisation lists (colours::salesRow and its kin).
RowColours salesListColours();

// Icons by name: "~CheckOn.ico" and "~CheckOff.ico" are drawn; other names are files
// (a leading "~" is dropped). A missing file gives no icon.
QIcon namedIcon(const QString& name);

class BrowseModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit BrowseModel(data::Table& table, QObject* parent = nullptr);
    ~BrowseModel() override;

    data::Table& table() const { return table_; }
    TableQuery& query() { return query_; }

    void setColumns(std::vector<BrowseColumn> columns);
    const std::vector<BrowseColumn>& columns() const { return columns_; }
    void setColours(const RowColours& colours) { colours_ = colours; }
    const RowColours& colours() const { return colours_; }
    // Called with each row in the record buffer before its cells are formatted (look-ups).
    // A row under test gets it too, so a test may name the looked-up fields.
    void setRowHook(std::function<void()> hook) { rowHook_ = std::move(hook); }
    bool hasRowHook() const { return bool(rowHook_); }
    // A row hook whose look-ups read a server: `lookUp` fills the buffers of `tables` (labels
    // in the list table's context) for the row in the list table's buffer. A server's list
    // runs it on its worker with every page it reads, and the GUI thread takes those buffers
    // with the row, so showing a page never waits on the server here; a list read on the GUI
    // thread runs it as its row hook.
    struct RowLookup {
        std::vector<std::string> tables;
        std::function<void(data::Table& row)> lookUp;
    };
    void setRowLookup(RowLookup lookup);

    // What to read: the order, the server's part of the filter, and (when the server
    // cannot take all of it) the expression every row must pass.
    void setQuery(int keyIndex, std::vector<std::string> extraOrder, std::string sql, std::vector<Value> params,
                  std::optional<filter::Expression> rowTest, const filter::Scope* rowScope);
    // Where a record stands in the list's order: its order values and its snapshot.
    struct Target {
        std::vector<Value> order;
        std::vector<Value> record;
    };
    // What follows a read of a row's place: the row (-1 when there is none).
    using Placed = std::function<void(int64_t row)>;

    // Reads the count anew; the view then asks for the rows it shows. `placed` follows with
    // the row of `target` (where it would stand; -1 without a target or rows) once the count
    // is known: at once for a list read on the GUI thread, after its read beside it for a
    // server's (within a short quiet wait when the server answers at once). False when the
    // table cannot be read (readError() tells why); a failure beside the GUI thread found
    // after the quiet wait gives its own message.
    bool reload(std::optional<Target> target = std::nullopt, Placed placed = {});
    bool counted() const { return !rowTest_; }
    // The failure of the last read of the count.
    const odbc::Error& readError() const;
    // Whether a read since the last reload failed (the list then shows no rows).
    bool failedToRead() const { return readFailed_; }
    // Whether the count of a server's list is being read beside the GUI thread (it comes
    // with pageArrived; rowCount() is the old one meanwhile).
    bool counting() const { return counting_; }
    // Whether the rows are read beside the GUI thread (a server's table).
    bool readsBeside() const;
    // The record in the buffer as a target (the query must be ready).
    Target targetOfBuffer();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // The record of a row (loading its page when needed); nullptr when there is none. A
    // server's list of tested rows asks for a row not read yet and gives nullptr meanwhile.
    const TableQuery::Row* row(int64_t index);
    // Puts a row into the record buffer (and runs the row hook). False when missing.
    bool restoreRow(int64_t index);
    // The row at which values (leading order terms) would stand: the first row at or
    // after them; the last row when all are before them. -1 when the list is empty.
    int64_t locate(const std::vector<Value>& values);
    // The row of the record in the buffer (after an insert or change), or the row where
    // it would stand; -1 when the list is empty.
    int64_t rowOfBuffer();
    // The first row at or after `from` that passes the test expression; -1 when none.
    int64_t find(const filter::Expression& test, const filter::Scope& scope, int64_t from);

    // The same answers for a list that may read beside the GUI thread: `placed` follows with
    // the row (at once when the list reads on the GUI thread). A newer reload drops them.
    void locateThen(const std::vector<Value>& values, Placed placed);
    // The first row at or after `from` meeting an SQL condition on the table's columns.
    void firstMatchThen(int64_t from, const std::string& cond, const std::vector<Value>& params, Placed placed);
    void findThen(const filter::Expression& test, const filter::Scope& scope, int64_t from, Placed placed);
    // What reading a record anew by a unique key found: the table's error code (0, 33 when it
    // is gone, 90 with the server's message) and the record as stored now.
    struct RecordRead {
        int error = 0;
        std::string message, state;
        std::vector<Value> record;
    };
    // Reads the record whose key values stand in `record` anew by the key, on the worker of a
    // server's list (within a short quiet wait when the server answers at once); `read`
    // follows with what was found. A newer reload drops it.
    void recordThen(int keyIndex, std::vector<Value> record, std::function<void(const RecordRead&)> read);
    // Reads a value on the list's worker, through the worker's context and its connection (on
    // the GUI thread's context for a list read here); `then` follows on the GUI thread with it.
    // A newer reload drops it.
    void valueThen(std::function<Value(data::DataContext&)> read, std::function<void(const Value&)> then);
    // The row of a page already read; nullptr when its page is not here.
    const TableQuery::Row* cachedRow(int64_t index) const;

    // Pages read so far (for tests and the benchmark).
    int pagesRead() const { return pagesRead_; }
    static constexpr int kPageSize = 100;
    // A list of a table of its own declaration (not the catalogue's) reads beside the GUI
    // thread through a table this makes on the worker's context, of the same declaration.
    using TableMaker = std::function<std::unique_ptr<data::Table>(data::DataContext&)>;
    void readBesideWith(TableMaker maker) { tableMaker_ = std::move(maker); }
    // Whether a page is being read beside the GUI thread now.
    bool loading() const { return loading_ >= 0; }
    // The text the cells of a row being read show.
    static QString loadingText();

signals:
    // A page read beside the GUI thread has arrived (or its read failed).
    void pageArrived();

private:
    struct Cell {
        QString text;
        QString icon;
    };
    struct Page {
        std::vector<TableQuery::Row> rows;
        std::vector<std::vector<Cell>> cells;
    };
    // How a page is read: after or before a known neighbour, from an end, or at its offset.
    struct PagePlan {
        int64_t number = 0;
        int limit = 0;
        enum class From { After, Before, Start, End, Offset } from = From::Start;
        std::vector<Value> order; // the neighbour's order values (After, Before)
    };
    PagePlan planPage(int64_t number) const;
    static bool readPlan(TableQuery& query, const PagePlan& plan, std::vector<TableQuery::Row>& rows);
    void notePage(int64_t number, const std::vector<TableQuery::Row>& rows) const;
    Page* page(int64_t number) const;
    bool loadPage(int64_t number, Page& out) const;
    // Asks for a page read beside the GUI thread (one at a time; the newest wish next).
    void requestPage(int64_t number) const;
    // Reads beside the GUI thread: `work` runs on the worker with a query of the list's
    // table in the list's order and filter, and hands what it found to the GUI thread by
    // `post`, in order. One read at a time: the reads asked for, then the pages wished.
    using Post = std::function<void(std::function<void()>)>;
    using Work = std::function<void(TableQuery&, const Post&)>;
    void readBeside(Work work) const;
    void startNext() const;
    void startWork(Work work, int64_t page) const;
    Work pageWork(int64_t number) const;
    void readEnded() const;
    void pageRead(int64_t number, uint64_t generation, bool ok, std::vector<TableQuery::Row> rows,
                  const std::string& error);
    void countRead(uint64_t generation, bool ok, int64_t count, const odbc::Error& error);
    void readFailed(const std::string& error, bool quiet);
    struct Inbox;
    // Takes the worker's answers for a short while, without serving any other event, while
    // `pending` holds: a server that answers at once gives what it read as if read here.
    void waitQuietly(const std::function<bool()>& pending);
    void format(Page& page) const;
    void touch(int64_t number) const;
    // Whether a row read from the server passes the filter the program tests itself.
    bool passesRowTest(const TableQuery::Row& row) const;
    bool fetchStreaming(int wanted, std::vector<TableQuery::Row>& out) const;
    int64_t expectedRows(int64_t page) const;
    // Tested rows of a server's list: pages read on the worker one after the other, their
    // rows tested on the GUI thread as they come. A waiter's answer sets the row and says
    // true once it is known; at the end of the rows every waiter is answered.
    void streamMore() const;
    void streamRead(uint64_t generation, bool ok, std::vector<TableQuery::Row> rows, const std::string& error);
    void streamThen(std::function<bool(std::optional<int64_t>&)> answer, Placed placed);
    void answerStreamWaiters();
    bool streamHasRows(std::optional<int64_t>& row) const;
    bool streamPlaceOf(const std::vector<Value>& values, const std::vector<Value>* record,
                       std::optional<int64_t>& row) const;
    std::vector<data::Table*> touchedTables() const;

    data::Table& table_;
    mutable TableQuery query_;
    std::vector<BrowseColumn> columns_;
    RowColours colours_;
    std::function<void()> rowHook_;
    std::shared_ptr<const RowLookup> rowLookup_; // shared with the worker's reads
    // The look-ups of rows read on the worker, made there (nothing without a RowLookup).
    static void lookUpBeside(const std::shared_ptr<const RowLookup>& lookup, TableQuery& q,
                             std::vector<TableQuery::Row>& rows);
    // The row's look-ups in the buffers here: those made on the worker, else the row hook's.
    void lookUp(const TableQuery::Row& row) const;
    std::optional<filter::Expression> rowTest_;
    const filter::Scope* rowScope_ = nullptr;

    // Counted mode.
    int64_t total_ = 0;
    mutable std::map<int64_t, Page> pages_;
    mutable std::list<int64_t> recent_; // page numbers, most recent first
    mutable std::map<int64_t, std::vector<Value>> firstOrder_, lastOrder_;
    // Streaming mode (rows tested one by one).
    mutable Page stream_;
    mutable bool streamEnd_ = false;
    mutable std::vector<Value> streamLast_;
    struct StreamWaiter {
        std::function<bool(std::optional<int64_t>&)> answer;
        Placed placed;
    };
    std::list<StreamWaiter> streamWaiters_;
    mutable size_t streamWanted_ = 0; // rows asked for (fetchMore) beside the GUI thread
    mutable bool streaming_ = false;  // a page of tested rows is being read

    mutable int pagesRead_ = 0;
    static constexpr size_t kMaxPages = 40;

    // Reading beside the GUI thread (a server's table).
    int keyIndex_ = -1;
    std::vector<std::string> extraOrder_;
    std::string filterSql_;
    std::vector<Value> filterParams_;
    TableMaker tableMaker_;
    mutable std::unique_ptr<WindowWorker> loader_;
    std::shared_ptr<Inbox> inbox_;
    mutable bool reading_ = false;        // a read beside the GUI thread runs
    mutable int64_t loading_ = -1;        // the page being read
    mutable std::list<Work> asked_;       // reads asked for meanwhile, in order
    mutable std::vector<int64_t> wanted_; // pages asked for meanwhile, newest last
    mutable uint64_t generation_ = 0;     // reload() counts up: older reads are dropped
    mutable bool readFailed_ = false;
    bool inReload_ = false;               // a failed count is reported by reload()'s caller
    bool counting_ = false;
    bool placePending_ = false;           // the count (and place) of the last reload not here yet
    odbc::Error readError_;
};

} // namespace qav::ui
