/*
 * Feeds a Qt view with table rows in one of two ways: a counted list holds pages by number, a
 * tested list grows one stream of rows that passed a test in the program. setQuery stores order
 * and filter, and reload then starts the list anew. Reads run here, or on a worker when
 * readsBeside allows it. Worker reads run one at a time and hand results back as calls queued on
 * the model. Each reload raises generation_, so answers to an earlier list are dropped. The record
 * buffers serve as scratch space, so formatting and testing save and restore them.
 */
#include "ui/BrowseModel.h"

#include <QCoreApplication>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "data/DataContext.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "runtime/Picture.h"
#include "ui/FilterScope.h"
#include "ui/WindowWorker.h"

namespace qav::ui {

RowColours salesListColours()
{
    return RowColours{colours::salesRow(), colours::salesAlternateRow(), colours::salesSelectedRow()};
}

namespace {

QIcon drawnCheckIcon(bool on)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colours::iconLine, 1));
    p.setBrush(colours::white);
    // Half coordinates put the one-pixel pen on whole pixels: the frame runs from 2.5 to 13.5 and
    // stays sharp although antialiasing is on.
    p.drawRect(QRectF(2.5, 2.5, 11, 11));
    if (on) {
        p.setPen(QPen(colours::iconTick, 2));
        p.drawPolyline(QPolygonF({QPointF(4.5, 8), QPointF(7, 11), QPointF(12, 4.5)}));
    }
    return QIcon(pm);
}

// Every table's buffer: formatting a page must leave the window's records as they were.
std::vector<std::vector<Value>> saveBuffers(const data::DataContext& ctx)
{
    std::vector<std::vector<Value>> saved;
    saved.reserve(ctx.tables().size());
    for (data::Table* t : ctx.tables())
        saved.push_back(t->snapshot());
    return saved;
}

// Snapshots are matched to tables by position, so this relies on the context listing its tables in
// the same order as when they were saved. If the counts differ, the surplus on either side is left
// alone.
void restoreBuffers(const data::DataContext& ctx, const std::vector<std::vector<Value>>& saved)
{
    for (size_t i = 0; i < saved.size() && i < ctx.tables().size(); ++i)
        ctx.tables()[i]->restore(saved[i]);
}

// Order values compare as the server orders them: NULL first, numbers by value, texts
// without regard to case (a case-sensitive key differs only among equal letters).
int compareOrderValue(const Value& a, const Value& b)
{
    // With at least one NULL the difference of the two flags gives the order: a NULL against a
    // value is 0 - 1 = -1, a value against a NULL is 1, and two NULLs are equal.
    if (a.isNull() || b.isNull())
        return int(!a.isNull()) - int(!b.isNull());
    if (a.isText() && b.isText()) {
        std::string x = upper(clip(a.textRef())), y = upper(clip(b.textRef()));
        return x < y ? -1 : x > y ? 1 : 0;
    }
    // Anything that is not a pair of texts lands here, so a text against a number is compared by
    // the number it converts to.
    double x = a.toReal(), y = b.toReal();
    return x < y ? -1 : x > y ? 1 : 0;
}

} // namespace

QIcon namedIcon(const QString& name)
{
    // Found icons and failures are both kept: a name whose file does not exist stays an empty icon
    // until the program ends, even if the file appears later. The key is in lower case, while the
    // file is looked up in the spelling of the first call.
    static std::map<QString, QIcon> cache;
    QString key = name.toLower();
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    QIcon icon;
    if (key == QLatin1String("~checkon.ico"))
        icon = drawnCheckIcon(true);
    else if (key == QLatin1String("~checkoff.ico"))
        icon = drawnCheckIcon(false);
    else {
        // A leading "~" is not part of the file name: "~abc.ico" is looked up as "abc.ico".
        QString file = name.startsWith(QLatin1Char('~')) ? name.mid(1) : name;
        if (QFile::exists(file))
            icon = QIcon(file);
    }
    cache[key] = icon;
    return icon;
}

// Where the worker hands what it read to the GUI thread: queued calls on the model, made
// only while the model lives (the calls still queued go with it). Counted, so that a quiet
// wait on the GUI thread can take them as they come.
struct BrowseModel::Inbox {
    // Guards model and count. It is held from the check of model until the call is queued, so the
    // destructor cannot clear the pointer in between.
    std::mutex mutex;
    std::condition_variable posted;
    BrowseModel* model = nullptr;
    uint64_t count = 0;

    void post(std::function<void()> call)
    {
        std::lock_guard lock(mutex);
        if (!model)
            return;
        QMetaObject::invokeMethod(model, std::move(call), Qt::QueuedConnection);
        // Raised under the lock so that waitQuietly, which compares the count with the one it
        // noted, recognises a new call and not just a spurious wake-up.
        ++count;
        posted.notify_all();
    }
};

BrowseModel::BrowseModel(data::Table& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table), query_(table), inbox_(std::make_shared<Inbox>())
{
    // The inbox is shared with the worker's jobs and may outlive the model, so jobs reach the
    // model through this pointer and not through one of their own.
    inbox_->model = this;
}

BrowseModel::~BrowseModel()
{
    // Waits for a post in progress. Later posts find no model and drop their call, and Qt discards
    // the calls already queued when the object goes.
    std::lock_guard lock(inbox_->mutex);
    inbox_->model = nullptr;
}

void BrowseModel::setColumns(std::vector<BrowseColumn> columns)
{
    // The rows read so far stay valid, as they hold whole records. Only the formatted cells are
    // dropped, and format() makes them again when a page has fewer cells than rows.
    beginResetModel();
    columns_ = std::move(columns);
    for (auto& p : pages_)
        p.second.cells.clear();
    stream_.cells.clear();
    endResetModel();
}

void BrowseModel::setQuery(int keyIndex, std::vector<std::string> extraOrder, std::string sql, std::vector<Value> params,
                           std::optional<filter::Expression> rowTest, const filter::Scope* rowScope)
{
    // The members keep copies beside query_ because each job on the worker builds a query of its
    // own from them in startWork. Nothing is read here: pages already held show the earlier order
    // until reload() runs. rowScope is kept as a bare pointer and must outlive the row test.
    keyIndex_ = keyIndex;
    extraOrder_ = extraOrder;
    filterSql_ = sql;
    filterParams_ = params;
    query_.setOrder(keyIndex, extraOrder);
    query_.setFilter(std::move(sql), std::move(params));
    rowTest_ = std::move(rowTest);
    rowScope_ = rowScope;
}

// Clears what was read and starts the list anew. `placed` gets the row of the target, or -1
// without a target, without rows or after a failed read. For a list read on the worker, true means
// only that no failure is known yet: the count and the place may still follow after the return.
bool BrowseModel::reload(std::optional<Target> target, Placed placed)
{
    beginResetModel();
    pages_.clear();
    recent_.clear();
    firstOrder_.clear();
    lastOrder_.clear();
    stream_ = Page{};
    streamEnd_ = false;
    streamLast_.clear();
    // A read still running belongs to the list as it was: its statement is cancelled.
    ++generation_;
    wanted_.clear();
    asked_.clear();
    streamWaiters_.clear();
    streamWanted_ = 0;
    streaming_ = false;
    // Dropping the worker also ends its claim on the queue, and startWork makes a new one when
    // next needed. Calls the old one has already queued still arrive, but carry the earlier
    // generation and do nothing.
    if (reading_) {
        loader_.reset();
        reading_ = false;
        loading_ = -1;
    }
    readFailed_ = false;
    readError_ = odbc::Error{};
    const bool beside = readsBeside();
    counting_ = beside && !rowTest_;
    bool ok = true;
    // A tested list has no count beforehand: its row count is the number of rows in the stream, so
    // total_ stays 0.
    if (rowTest_) {
        total_ = 0;
        ok = query_.ready();
    } else if (!beside) {
        total_ = query_.count();
        ok = total_ >= 0;
        if (!ok)
            total_ = 0;
    }
    endResetModel();
    if (!beside) {
        // A tested list shows its first rows at once.
        if (ok && rowTest_)
            fetchMore({});
        if (placed) {
            int64_t row = -1;
            if (ok && target) {
                // rowOfBuffer takes the record it looks for from the table's buffer, so the target
                // is put there for the search and the caller's record is put back before `placed`
                // runs.
                auto saved = table_.snapshot();
                table_.restore(target->record);
                row = rowOfBuffer();
                table_.restore(saved);
            }
            placed(row);
        }
        return ok;
    }
    if (!ok)
        return false;
    const uint64_t generation = generation_;
    // Cleared by the last call of either branch below, which is what the quiet wait at the end
    // looks for.
    placePending_ = true;
    auto* self = const_cast<BrowseModel*>(this);
    if (rowTest_) {
        // Tested rows: pages read on the worker, tested here as they come, until the target's
        // place (or the first rows) is known.
        std::optional<Target> at = target;
        // Without a target the waiter is satisfied by the first rows that pass and answers -1.
        // With one, pages are read on until its place is certain.
        streamThen([self, at](std::optional<int64_t>& row) {
            if (!at)
                return self->streamHasRows(row);
            return self->streamPlaceOf(at->order, &at->record, row);
        }, [self, generation, placed](int64_t row) {
            if (generation != self->generation_)
                return;
            self->placePending_ = false;
            if (placed)
                placed(self->readFailed_ ? -1 : row);
        });
    } else {
        // The count, then the page of the target (or the first page), read on the worker; the
        // place follows once they are here.
        readBeside([self, generation, target, placed, lookup = rowLookup_](TableQuery& q, const Post& post) {
            // The three posts must keep this order: countRead sets total_, pageRead uses it to
            // find the page's last row, and the place is reported when both are in the model.
            const int64_t n = q.count();
            const odbc::Error error = q.lastError();
            post([self, generation, n, error] { self->countRead(generation, n >= 0, n, error); });
            int64_t row = -1;
            if (n > 0) {
                int64_t first = 0;
                if (target) {
                    // The number of rows before the order values is also the index of the first
                    // row not before them. The clamp handles values beyond the end and a failed
                    // count: with 120 rows, 120 becomes 119 and -1 becomes 0.
                    const int64_t before = q.countBefore(target->order);
                    first = std::clamp<int64_t>(before, 0, n - 1);
                    row = first;
                }
                // One read: the page of that row, in which the record itself is found among the
                // rows with equal order values.
                const int64_t number = first / kPageSize;
                std::vector<TableQuery::Row> rows;
                // The last page asks for just the rows that remain. If pages held 50 rows, page 2
                // of 120 rows would ask for 20.
                const int limit = int(std::min<int64_t>(kPageSize, n - number * kPageSize));
                const bool read = q.pageAt(number * kPageSize, limit, rows);
                lookUpBeside(lookup, q, rows);
                // Starts at the first row with the target's order values. An identical record
                // settles the row, while a row with other order values ends the search and leaves
                // the first place as the answer. The same first place stands when the page ends
                // before the record is found.
                if (read && target)
                    for (size_t i = size_t(first - number * kPageSize); i < rows.size(); ++i) {
                        if (rows[i].record == target->record) {
                            row = number * kPageSize + int64_t(i);
                            break;
                        }
                        bool sameKey = true;
                        for (size_t t = 0; t < target->order.size() && t < rows[i].order.size(); ++t)
                            sameKey = sameKey && compareOrderValue(rows[i].order[t], target->order[t]) == 0;
                        if (!sameKey)
                            break;
                    }
                const std::string failure = read ? std::string() : q.lastError().message();
                post([self, generation, number, read, rows = std::move(rows), failure]() mutable {
                    self->pageRead(number, generation, read, std::move(rows), failure);
                });
            }
            // `placed` runs after the page is in the model, so its receiver can use the row at
            // once. A reload in the meantime silences it.
            post([self, generation, row, placed] {
                if (generation != self->generation_)
                    return;
                self->placePending_ = false;
                if (placed)
                    placed(self->readFailed_ ? -1 : row);
            });
        });
    }
    // A server that answers at once gives the list as before: its count, first rows and
    // place are here as the list opens. A slow one follows, the rows showing that they are
    // read, the GUI thread answering.
    inReload_ = true;
    // While inReload_ is set, a failed count or stream read shows no message, as the caller learns
    // of it from the return value. A failure ends the wait too, because the place would then be of
    // no use.
    waitQuietly([this] { return placePending_ && !readFailed_; });
    inReload_ = false;
    return !readFailed_;
}

// Blocks the GUI thread for at most 300 ms while the condition holds. It delivers only calls
// queued on this model, so no key press, paint or timer of the window runs in between and the
// caller's state cannot be changed by user input. After the deadline it returns, whatever is still
// pending.
void BrowseModel::waitQuietly(const std::function<bool()>& pending)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (pending() && std::chrono::steady_clock::now() < deadline) {
        {
            std::unique_lock lock(inbox_->mutex);
            const uint64_t seen = inbox_->count;
            inbox_->posted.wait_until(lock, deadline, [&] { return inbox_->count != seen; });
        }
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
}

void BrowseModel::recordThen(int keyIndex, std::vector<Value> record, std::function<void(const RecordRead&)> read)
{
    const uint64_t generation = generation_;
    // On the heap and shared, because the answer may come after the wait has ended and this method
    // has returned. It is set even when the list was reloaded meanwhile and `read` is not called.
    auto answered = std::make_shared<bool>(false);
    auto* self = this;
    readBeside([self, generation, keyIndex, record, read, answered](TableQuery& q, const Post& post) {
        // The worker's own instance of the table, read by the same key as get reads it here.
        data::Table& t = q.table();
        RecordRead r;
        // A table the job had to open itself is closed again after the read, while one already
        // open is left as it was.
        const bool wasOpen = t.isOpen();
        if (!wasOpen)
            t.openDirect();
        if (const data::KeyRef* key = t.key(keyIndex); key && t.errorCode() == 0) {
            // The old record supplies the key values for the get. Afterwards the buffer is what
            // the read left in it, so the error code decides whether the snapshot is of use.
            t.restore(record);
            t.get(*key);
            r.error = t.errorCode();
            r.message = t.fileError().empty() ? t.errorText() : t.fileError();
            r.state = t.fileErrorCode();
            r.record = t.snapshot();
            if (!wasOpen)
                t.closeDirect();
        } else if (!key) {
            r.error = data::FileSystemErr;
            r.message = "Unbekannter Schlüssel";
        } else {
            r.error = t.errorCode();
            r.message = t.fileError().empty() ? t.errorText() : t.fileError();
            r.state = t.fileErrorCode();
        }
        post([self, generation, read, answered, r = std::move(r)] {
            *answered = true;
            if (generation == self->generation_)
                read(r);
        });
    });
    waitQuietly([answered] { return !*answered; });
}

void BrowseModel::setRowLookup(RowLookup lookup)
{
    // Held by a shared pointer to a constant object, so that a job on the worker keeps the look-up
    // it started with when a new one is set. The hook runs the same look-up on the list's own
    // table for rows that were read here.
    rowLookup_ = std::make_shared<const RowLookup>(std::move(lookup));
    rowHook_ = [this, lookup = rowLookup_] { lookup->lookUp(table_); };
}

// Runs on the worker and makes the look-ups there, so that showing the rows later costs the GUI
// thread no read. Each row gets one snapshot per table label, in the order of lookup->tables. An
// unknown label leaves an empty snapshot, which keeps the positions aligned.
void BrowseModel::lookUpBeside(const std::shared_ptr<const RowLookup>& lookup, TableQuery& q,
                               std::vector<TableQuery::Row>& rows)
{
    if (!lookup)
        return;
    data::Table& t = q.table();
    data::DataContext& ctx = t.context();
    auto saved = t.snapshot();
    for (auto& row : rows) {
        t.restore(row.record);
        lookup->lookUp(t);
        row.lookedUp.clear();
        for (const std::string& label : lookup->tables) {
            data::Table* looked = ctx.table(label);
            row.lookedUp.push_back(looked ? looked->snapshot() : std::vector<Value>{});
        }
    }
    t.restore(saved);
}

void BrowseModel::lookUp(const TableQuery::Row& row) const
{
    // Rows from the worker bring their look-ups along, and these are copied into the buffers
    // without a read. A row read here has no snapshots, so the sizes differ and the hook looks the
    // records up.
    if (rowLookup_ && row.lookedUp.size() == rowLookup_->tables.size()) {
        for (size_t i = 0; i < row.lookedUp.size(); ++i)
            if (data::Table* looked = table_.context().table(rowLookup_->tables[i]); looked && !row.lookedUp[i].empty())
                looked->restore(row.lookedUp[i]);
        return;
    }
    if (rowHook_)
        rowHook_();
}

// `read` may run on the worker and must then use just the context it is given, not the list's
// table or any widget. `then` runs on the GUI thread, before the return for a list read here, and
// not at all if the list was reloaded meanwhile.
void BrowseModel::valueThen(std::function<Value(data::DataContext&)> read, std::function<void(const Value&)> then)
{
    if (!readsBeside()) {
        then(read(table_.context()));
        return;
    }
    const uint64_t generation = generation_;
    auto* self = this;
    readBeside([self, generation, read, then](TableQuery& q, const Post& post) {
        Value v = read(q.table().context());
        post([self, generation, then, v] {
            if (generation == self->generation_)
                then(v);
        });
    });
}

const odbc::Error& BrowseModel::readError() const
{
    // A failure on the worker does not show in query_, which belongs to the GUI thread. It is kept
    // in readError_ and takes precedence.
    return readError_.records.empty() ? query_.lastError() : readError_;
}

// Takes the order values and the whole record: the first find the place, the second tells the
// record from others with equal order values.
BrowseModel::Target BrowseModel::targetOfBuffer()
{
    query_.ready();
    return Target{query_.orderValuesOfBuffer(), table_.snapshot()};
}

int BrowseModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // Qt counts rows as int, so a longer list is cut at INT32_MAX.
    int64_t n = rowTest_ ? int64_t(stream_.rows.size()) : total_;
    return int(std::min<int64_t>(n, INT32_MAX));
}

int BrowseModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(columns_.size()); }

int64_t BrowseModel::expectedRows(int64_t number) const
{
    // A full page, the rest on the last page, 0 beyond the end. If pages held 50 rows, a total of
    // 120 would give 50, 50, 20 and then 0.
    return std::clamp<int64_t>(total_ - number * kPageSize, 0, kPageSize);
}

// Picks the cheapest way to reach a page. Known order values of a neighbouring page let the read
// start right there, and the first and last pages can be read from the ends. Just a jump into
// unknown territory has to skip rows by offset. The order values are kept when touch() drops a
// page, so scrolling back still finds a neighbour.
BrowseModel::PagePlan BrowseModel::planPage(int64_t number) const
{
    PagePlan plan;
    plan.number = number;
    // Must be the exact number of rows: a page read backwards from the end would otherwise take in
    // rows of the page before it.
    plan.limit = int(expectedRows(number));
    const int64_t lastPage = (total_ - 1) / kPageSize;
    if (auto prev = lastOrder_.find(number - 1); prev != lastOrder_.end()) {
        plan.from = PagePlan::From::After;
        plan.order = prev->second;
    } else if (auto next = firstOrder_.find(number + 1); next != firstOrder_.end()) {
        plan.from = PagePlan::From::Before;
        plan.order = next->second;
    } else if (number == 0) {
        plan.from = PagePlan::From::Start;
    } else if (number == lastPage) {
        plan.from = PagePlan::From::End;
    } else {
        plan.from = PagePlan::From::Offset;
    }
    return plan;
}

bool BrowseModel::readPlan(TableQuery& query, const PagePlan& plan, std::vector<TableQuery::Row>& rows)
{
    bool ok = true;
    switch (plan.from) {
    case PagePlan::From::After: ok = query.page(&plan.order, true, plan.limit, rows); break;
    case PagePlan::From::Before:
        // Read backwards from the next page's first row, so the rows arrive last one first and are
        // turned round into list order. The read from the end needs the same.
        ok = query.page(&plan.order, false, plan.limit, rows);
        std::reverse(rows.begin(), rows.end());
        break;
    case PagePlan::From::Start: ok = query.page(nullptr, true, plan.limit, rows); break;
    case PagePlan::From::End:
        ok = query.page(nullptr, false, plan.limit, rows);
        std::reverse(rows.begin(), rows.end());
        break;
    case PagePlan::From::Offset: ok = query.pageAt(plan.number * kPageSize, plan.limit, rows); break;
    }
    return ok;
}

void BrowseModel::notePage(int64_t number, const std::vector<TableQuery::Row>& rows) const
{
    ++pagesRead_;
    if (!rows.empty()) {
        // The rows must be in list order by now, as planPage continues forwards from the last one
        // and backwards from the first.
        firstOrder_[number] = rows.front().order;
        lastOrder_[number] = rows.back().order;
    }
}

bool BrowseModel::loadPage(int64_t number, Page& out) const
{
    if (expectedRows(number) <= 0)
        return true;
    const bool ok = readPlan(query_, planPage(number), out.rows);
    notePage(number, out.rows);
    return ok;
}

bool BrowseModel::readsBeside() const
{
    // The worker's context has the declared tables on the program's connection: a table
    // named by a variable, or one of a declaration of its own (the viewer's), is read here.
    if (!query_.onServer() || !table_.decl().nameVariable.empty())
        return false;
    // The worker finds its table by label, so the catalogue must hold this very declaration, not
    // another with the same label. A table maker removes that need by building the table in the
    // worker's context.
    return tableMaker_ || data::catalogue().find(table_.decl().label) == &table_.decl();
}

QString BrowseModel::loadingText() { return QStringLiteral("Wird gelesen …"); }

void BrowseModel::requestPage(int64_t number) const
{
    if (readFailed_ || loading_ == number)
        return;
    // A page asked for again moves to the end, where startNext takes its next one: wishes 3, 4, 3
    // become 4, 3 and page 3 is read first. So a quick scroll shows the rows in sight before those
    // passed over.
    std::erase(wanted_, number);
    wanted_.push_back(number);
    if (!reading_)
        startNext();
}

void BrowseModel::readBeside(Work work) const
{
    // Unlike page wishes, these are answered in the order asked, and none is dropped as long as
    // the list is not reloaded.
    asked_.push_back(std::move(work));
    if (!reading_)
        startNext();
}

void BrowseModel::startNext() const
{
    // Questions go before pages, since a caller waits for their answer. The -1 marks a read that
    // is not for a page, so requestPage does not mistake it for one.
    if (!asked_.empty()) {
        Work work = std::move(asked_.front());
        asked_.pop_front();
        startWork(std::move(work), -1);
        return;
    }
    // The newest wish that is still missing is read next.
    while (!wanted_.empty() && !readFailed_) {
        const int64_t next = wanted_.back();
        wanted_.pop_back();
        // The wish may be out of date: the page can have come with another read, or the list can
        // have become shorter.
        if (!pages_.count(next) && expectedRows(next) > 0) {
            startWork(pageWork(next), next);
            return;
        }
    }
}

BrowseModel::Work BrowseModel::pageWork(int64_t number) const
{
    // The plan is made now on the GUI thread from the stored order values. On the worker `self` is
    // only passed on to the posted call, as the model's members belong to the GUI thread.
    const PagePlan plan = planPage(number);
    const uint64_t generation = generation_;
    auto* self = const_cast<BrowseModel*>(this);
    return [self, plan, number, generation, lookup = rowLookup_](TableQuery& q, const Post& post) {
        std::vector<TableQuery::Row> rows;
        const bool ok = plan.limit <= 0 || readPlan(q, plan, rows);
        lookUpBeside(lookup, q, rows);
        const std::string error = ok ? std::string() : q.lastError().message();
        post([self, number, generation, ok, rows = std::move(rows), error]() mutable {
            self->pageRead(number, generation, ok, std::move(rows), error);
        });
    };
}

void BrowseModel::startWork(Work work, int64_t page) const
{
    if (!loader_)
        loader_ = std::make_unique<WindowWorker>(nullptr);
    // The worker reads with copies of what it needs: the list may go while it reads.
    auto job = [work = std::move(work), inbox = inbox_, label = table_.decl().label, maker = tableMaker_,
                keyIndex = keyIndex_, extra = extraOrder_, sql = filterSql_,
                params = filterParams_](data::DataContext& ctx) {
        Post post = [inbox](std::function<void()> call) { inbox->post(std::move(call)); };
        // Declared before the query, which refers to the table and must go first when the job
        // ends.
        std::unique_ptr<data::Table> own = maker ? maker(ctx) : nullptr;
        data::Table* table = own ? own.get() : ctx.table(label);
        if (!table) {
            std::string error = "Die Tabelle " + label + " ist unbekannt.";
            post([inbox, error] {
                if (inbox->model)
                    inbox->model->readFailed(error, false);
            });
            return;
        }
        TableQuery query(*table);
        query.setOrder(keyIndex, extra);
        query.setFilter(sql, params);
        work(query, post);
    };
    auto* self = const_cast<BrowseModel*>(this);
    reading_ = true;
    loading_ = page;
    // readEnded starts the next read, which keeps the reads one after another. If the worker takes
    // no more jobs the flags are put back, and the queued reads stay where they are.
    if (!loader_->run(job, [self] { self->readEnded(); })) {
        reading_ = false; // the program is ending
        loading_ = -1;
    }
}

void BrowseModel::readEnded() const
{
    reading_ = false;
    loading_ = -1;
    startNext();
}

void BrowseModel::readFailed(const std::string& error, bool quiet)
{
    // The first cause is kept: countRead stores the full error before calling this, and a bare
    // text is wrapped in a record only when nothing is there yet.
    if (readError_.records.empty())
        readError_.records.push_back(odbc::DiagRecord{"HY000", 0, error});
    // No rows without values: the list is empty until it is read anew, and says why once.
    readFailed_ = true;
    wanted_.clear();
    beginResetModel();
    pages_.clear();
    recent_.clear();
    firstOrder_.clear();
    lastOrder_.clear();
    total_ = 0;
    endResetModel();
    emit pageArrived();
    if (!quiet)
        Message("Die Zeilen der Liste können nicht gelesen werden.||" + error, table_.name(), Icon::Exclamation);
}

void BrowseModel::countRead(uint64_t generation, bool ok, int64_t count, const odbc::Error& error)
{
    if (generation != generation_)
        return;
    if (!ok) {
        // Within reload()'s quiet wait its caller reports the failure.
        readError_ = error;
        readFailed(error.message(), inReload_);
        return;
    }
    // In a list read on the worker total_ still held the count from before the reload, so the rows
    // may become more or fewer. A model reset makes the views ask for everything again.
    beginResetModel();
    total_ = count;
    counting_ = false;
    endResetModel();
    emit pageArrived();
}

void BrowseModel::pageRead(int64_t number, uint64_t generation, bool ok, std::vector<TableQuery::Row> rows,
                           const std::string& error)
{
    // readFailed does not raise the generation, so a page still queued after a failure has to be
    // turned away by the flag.
    if (generation != generation_ || readFailed_)
        return;
    if (!ok) {
        readFailed(error, false);
        return;
    }
    notePage(number, rows);
    Page page;
    page.rows = std::move(rows);
    format(page);
    pages_[number] = std::move(page);
    touch(number);
    // The page's last row, cut at the end of the list. Announcing the change for this page alone
    // replaces its loading text without disturbing the highlight or the scroll position, as a
    // reset would.
    const int64_t last = std::min<int64_t>(total_, (number + 1) * kPageSize) - 1;
    if (last >= number * kPageSize && !columns_.empty())
        emit dataChanged(index(int(number * kPageSize), 0), index(int(last), int(columns_.size()) - 1));
    emit pageArrived();
}

void BrowseModel::format(Page& page) const
{
    // Rows formatted before keep their cells (a tested list grows at its end).
    if (page.cells.size() > page.rows.size())
        page.cells.clear();
    page.cells.reserve(page.rows.size());
    const data::DataContext& ctx = table_.context();
    auto saved = saveBuffers(ctx);
    // The columns' fields are resolved once for all rows. A null entry marks a column without a
    // field name, which shows text only if it has a value function.
    std::vector<data::Field*> fields;
    for (auto& c : columns_)
        fields.push_back(c.field.empty() ? nullptr : contextField(ctx, c.field));
    for (size_t r = page.cells.size(); r < page.rows.size(); ++r) {
        table_.restore(page.rows[r].record);
        // Must follow the restore and precede the cells: the look-up reads its keys from the row's
        // record, and columns may show fields of the tables it fills.
        lookUp(page.rows[r]);
        std::vector<Cell> cells;
        cells.reserve(columns_.size());
        for (size_t i = 0; i < columns_.size(); ++i) {
            const BrowseColumn& c = columns_[i];
            Cell cell;
            if (c.value || fields[i]) {
                // A column's value function takes precedence over its field. Both read the current
                // buffers, so the row has to be in place.
                Value v = c.value ? c.value() : fields[i]->get();
                std::string text = c.picture.empty() ? v.toText() : formatPicture(v, c.picture);
                cell.text = QString::fromStdString(clip(text));
            }
            if (c.icon)
                cell.icon = c.icon();
            cells.push_back(std::move(cell));
        }
        page.cells.push_back(std::move(cells));
    }
    restoreBuffers(ctx, saved);
}

void BrowseModel::touch(int64_t number) const
{
    // Keeps the pages in order of use, the newest in front, and drops those used longest ago.
    // References to a dropped page's rows become invalid, while its order values stay for
    // planPage.
    recent_.remove(number);
    recent_.push_front(number);
    while (recent_.size() > kMaxPages) {
        pages_.erase(recent_.back());
        recent_.pop_back();
    }
}

BrowseModel::Page* BrowseModel::page(int64_t number) const
{
    // A tested list has a single page, the whole stream, under number 0.
    if (rowTest_)
        return number == 0 ? &stream_ : nullptr;
    auto it = pages_.find(number);
    if (it == pages_.end()) {
        Page p;
        loadPage(number, p);
        format(p);
        it = pages_.emplace(number, std::move(p)).first;
    } else if (it->second.cells.size() < it->second.rows.size()) {
        format(it->second);
    }
    touch(number);
    return &it->second;
}

QVariant BrowseModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.column()) >= columns_.size())
        return {};
    int64_t r = index.row();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::DecorationRole: {
        // A page not here yet is asked for and the cell returns at once. The loading text stands
        // in the first column alone, and pageRead announces the change when the rows have come.
        if (!rowTest_ && !pages_.count(r / kPageSize) && readsBeside()) {
            requestPage(r / kPageSize);
            return role == Qt::DisplayRole && index.column() == 0 ? QVariant(loadingText()) : QVariant();
        }
        Page* p = rowTest_ ? &stream_ : page(r / kPageSize);
        size_t i = rowTest_ ? size_t(r) : size_t(r % kPageSize);
        // Rows added to the stream since the last paint are formatted here, when the view first
        // asks for them.
        if (rowTest_ && p->cells.size() < p->rows.size())
            format(*p);
        if (!p || i >= p->cells.size())
            return {};
        const Cell& cell = p->cells[i][size_t(index.column())];
        if (role == Qt::DisplayRole)
            return cell.text;
        if (cell.icon.isEmpty())
            return {};
        return namedIcon(cell.icon);
    }
    case Qt::ForegroundRole:
    case Qt::BackgroundRole: {
        // Every second row is shaded; a row's text and background are one pair.
        const ColourPair& pair = r % 2 == 1 && colours_.alternate.isSet() ? colours_.alternate : colours_.row;
        if (!pair.isSet())
            return {};
        return role == Qt::ForegroundRole ? pair.text() : pair.background();
    }
    case Qt::TextAlignmentRole:
        if (columns_[size_t(index.column())].rightAligned)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default: return {};
    }
}

QVariant BrowseModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || size_t(section) >= columns_.size())
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromStdString(columns_[size_t(section)].caption);
    if (role == Qt::ToolTipRole && !columns_[size_t(section)].tip.empty())
        return QString::fromStdString(columns_[size_t(section)].tip);
    return {};
}

bool BrowseModel::canFetchMore(const QModelIndex& parent) const
{
    // A counted list reports its full length from the start and loads pages as they are shown, so
    // only a tested list grows this way.
    return !parent.isValid() && rowTest_ && !streamEnd_;
}

// Leaves the row and its look-ups in the buffers. Callers put a save and a restore around their
// whole loop, which spares doing it for each row.
bool BrowseModel::passesRowTest(const TableQuery::Row& row) const
{
    // The row's values in the table's buffer and its look-ups made, as the filter reads them;
    // a filter that cannot be evaluated for the row leaves it out.
    table_.restore(row.record);
    lookUp(row);
    try {
        return rowTest_->test(*rowScope_);
    } catch (const filter::EvaluationError&) {
        return false;
    }
}

// Each page read is tested to its end, so `out` may receive more rows than wanted. A failed read
// ends the stream as the last page does.
bool BrowseModel::fetchStreaming(int wanted, std::vector<TableQuery::Row>& out) const
{
    // Reads pages until `wanted` rows passed the test or the table ends.
    std::vector<TableQuery::Row> rows;
    auto saved = saveBuffers(table_.context());
    bool ok = true;
    while (int(out.size()) < wanted && !streamEnd_) {
        ok = query_.page(streamLast_.empty() ? nullptr : &streamLast_, true, kPageSize, rows);
        ++pagesRead_;
        if (!ok || rows.size() < size_t(kPageSize))
            streamEnd_ = true;
        // Taken from the rows read, not from those that passed, and before the loop moves rows
        // away. Otherwise a page without a match would be read again and again.
        if (!rows.empty())
            streamLast_ = rows.back().order;
        for (auto& row : rows)
            if (passesRowTest(row))
                out.push_back(std::move(row));
    }
    restoreBuffers(table_.context(), saved);
    return ok;
}

void BrowseModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    if (readsBeside()) {
        // The next rows are read on the worker and come with pageArrived.
        streamWanted_ = std::max(streamWanted_, stream_.rows.size() + size_t(kPageSize));
        streamMore();
        return;
    }
    std::vector<TableQuery::Row> added;
    fetchStreaming(kPageSize, added);
    if (added.empty())
        return;
    int first = int(stream_.rows.size());
    // The view has to be told the exact range before the stream changes. Rows that failed the test
    // were never counted, so the new ones follow directly on the last index.
    beginInsertRows({}, first, first + int(added.size()) - 1);
    for (auto& r : added)
        stream_.rows.push_back(std::move(r));
    endInsertRows();
}

// The pointer leads into the page or the stream and holds until the next read, which may drop the
// page or move the rows. Copy what is needed beyond that. In a list read here this call may itself
// read, for a tested one as many pages as it takes.
const TableQuery::Row* BrowseModel::row(int64_t index)
{
    if (index < 0)
        return nullptr;
    if (rowTest_) {
        if (readsBeside()) {
            // The rows come from the worker: one not here yet is asked for, not waited for.
            if (size_t(index) >= stream_.rows.size() && canFetchMore({})) {
                streamWanted_ = std::max(streamWanted_, size_t(index) + 1);
                streamMore();
            }
            return cachedRow(index);
        }
        while (size_t(index) >= stream_.rows.size() && canFetchMore({}))
            fetchMore({});
        return size_t(index) < stream_.rows.size() ? &stream_.rows[size_t(index)] : nullptr;
    }
    if (index >= total_)
        return nullptr;
    Page* p = page(index / kPageSize);
    size_t i = size_t(index % kPageSize);
    return p && i < p->rows.size() ? &p->rows[i] : nullptr;
}

bool BrowseModel::restoreRow(int64_t index)
{
    // A row of a page being read beside the GUI thread is not there yet: it follows when its
    // page arrives (pageArrived).
    if (index >= 0 && !rowTest_ && !pages_.count(index / kPageSize) && readsBeside()) {
        requestPage(index / kPageSize);
        return false;
    }
    const TableQuery::Row* r = row(index);
    if (!r)
        return false;
    // Here the buffers are meant to stay changed: the caller wants the row and its look-ups in
    // them, so nothing is saved or put back.
    table_.restore(r->record);
    lookUp(*r);
    return true;
}

int64_t BrowseModel::locate(const std::vector<Value>& values)
{
    int64_t n = rowTest_ ? int64_t(stream_.rows.size()) : total_;
    if (!rowTest_) {
        if (n == 0)
            return -1;
        // The count of rows before the values is the index wanted. A failed count gives the first
        // row, and values after the whole list give the last: 120 of 120 rows becomes row 119.
        int64_t before = query_.countBefore(values);
        if (before < 0)
            return 0;
        return std::min(before, n - 1);
    }
    // Tested rows: walk the rows in order until one is at or after the values.
    size_t terms = std::min(values.size(), query_.termCount());
    for (int64_t i = 0;; ++i) {
        const TableQuery::Row* r = row(i);
        // The rows ended before the values were reached: the last row is the nearest, and an empty
        // list gives -1.
        if (!r)
            return i == 0 ? -1 : i - 1;
        bool atOrAfter = true;
        // The first unequal term decides. For the values ("B", 5) the row ("B", 3) is still
        // before, while ("C", 1) is after whatever its second term. If all compared terms are
        // equal the row counts as reached, so a shorter list of values finds the first row that
        // begins with them.
        for (size_t t = 0; t < terms; ++t) {
            int c = compareOrderValue(r->order[t], values[t]);
            if (c != 0) {
                atOrAfter = c > 0;
                break;
            }
        }
        if (atOrAfter)
            return i;
    }
}

int64_t BrowseModel::rowOfBuffer()
{
    query_.ready();
    std::vector<Value> key = query_.orderValuesOfBuffer();
    std::vector<Value> wanted = table_.snapshot();
    int64_t start = locate(key);
    if (start < 0)
        return -1;
    // Rows with equal order values: find the record itself among the next few.
    for (int64_t i = start; i < start + kPageSize; ++i) {
        // Looks at no more than a page's length of rows from the first with these order values. If
        // the record is not among them, for instance because it was changed or deleted, that first
        // row is the answer.
        const TableQuery::Row* r = row(i);
        if (!r)
            break;
        if (r->record == wanted)
            return i;
        bool sameKey = true;
        for (size_t t = 0; t < key.size() && t < r->order.size(); ++t)
            sameKey = sameKey && compareOrderValue(r->order[t], key[t]) == 0;
        if (!sameKey)
            break;
    }
    return start;
}

// Returns what is already in memory and starts no read, so it can be called where waiting is not
// allowed.
const TableQuery::Row* BrowseModel::cachedRow(int64_t index) const
{
    if (index < 0)
        return nullptr;
    if (rowTest_)
        return size_t(index) < stream_.rows.size() ? &stream_.rows[size_t(index)] : nullptr;
    auto it = pages_.find(index / kPageSize);
    if (it == pages_.end())
        return nullptr;
    const size_t i = size_t(index % kPageSize);
    return i < it->second.rows.size() ? &it->second.rows[i] : nullptr;
}

void BrowseModel::locateThen(const std::vector<Value>& values, Placed placed)
{
    if (!readsBeside()) {
        placed(locate(values));
        return;
    }
    // Tested rows have no number on the server, so the place has to be found in the stream, which
    // is read on as far as needed.
    if (rowTest_) {
        const uint64_t generation = generation_;
        streamThen([this, values](std::optional<int64_t>& row) { return streamPlaceOf(values, nullptr, row); },
                   [this, generation, placed](int64_t row) {
                       if (generation == generation_)
                           placed(row);
                   });
        return;
    }
    const int64_t n = total_;
    if (n == 0) {
        placed(-1);
        return;
    }
    const uint64_t generation = generation_;
    readBeside([this, generation, values, n, placed](TableQuery& q, const Post& post) {
        const int64_t before = q.countBefore(values);
        post([this, generation, before, n, placed] {
            // The same edge cases as in locate(): a failed count gives row 0, and values past the
            // end give the last row.
            if (generation == generation_)
                placed(before < 0 ? 0 : std::min(before, n - 1));
        });
    });
}

void BrowseModel::firstMatchThen(int64_t from, const std::string& cond, const std::vector<Value>& params,
                                 Placed placed)
{
    const uint64_t generation = generation_;
    // The order values of the row to start at, when it is here already.
    std::optional<std::vector<Value>> start;
    // A row already here spares a read by offset. From row 0 no order values are needed, as the
    // search then begins at the start of the list.
    if (from > 0)
        if (const TableQuery::Row* r = cachedRow(from))
            start = r->order;
    auto work = [this, generation, from, start, cond, params, placed](TableQuery& q, const Post& post) {
        int64_t row = -1;
        std::optional<std::vector<Value>> at = start;
        std::vector<TableQuery::Row> rows;
        bool go = true;
        if (from > 0 && !at) {
            go = q.pageAt(from, 1, rows) && !rows.empty();
            if (go)
                at = rows.front().order;
        }
        TableQuery::Row match;
        bool found = false;
        // The match comes as a record without its number, so the rows before its order values are
        // counted to get one. Without a match, or after a failed read, the answer stays -1.
        if (go && q.firstMatch(at ? &*at : nullptr, cond, params, match, found) && found)
            row = q.countBefore(match.order);
        post([this, generation, row, placed] {
            if (generation == generation_)
                placed(row);
        });
    };
    if (!readsBeside()) {
        // Read here, as every other read of a list that is not on a server.
        work(query_, [](std::function<void()> call) { call(); });
        return;
    }
    readBeside(std::move(work));
}

// The expression is copied into the waiting calls, but the scope is kept by address, so it must
// live until `placed` has run or the list has been reloaded. A row for which the test cannot be
// evaluated counts as no match.
void BrowseModel::findThen(const filter::Expression& test, const filter::Scope& scope, int64_t from, Placed placed)
{
    if (!readsBeside()) {
        placed(find(test, scope, from));
        return;
    }
    from = std::max<int64_t>(from, 0);
    if (rowTest_) {
        // The tested rows as they come from the worker, each tested once.
        const uint64_t generation = generation_;
        // Shared by all calls of the answer function, which is asked again with each page that
        // arrives: it goes on where it stopped instead of testing the earlier rows again.
        auto next = std::make_shared<int64_t>(from);
        streamThen(
            [this, test, scopeOf = &scope, next](std::optional<int64_t>& row) {
                auto saved = saveBuffers(table_.context());
                for (; size_t(*next) < stream_.rows.size() && !row; ++*next) {
                    table_.restore(stream_.rows[size_t(*next)].record);
                    lookUp(stream_.rows[size_t(*next)]);
                    try {
                        if (test.test(*scopeOf))
                            row = *next;
                    } catch (const filter::EvaluationError&) {
                    }
                }
                restoreBuffers(table_.context(), saved);
                if (row)
                    return true;
                // No match so far and no more rows to come: -1 ends the wait. Otherwise `row`
                // stays empty and the next page is read.
                if (streamEnd_ || readFailed_)
                    row = -1;
                return row.has_value();
            },
            [this, generation, placed](int64_t row) {
                if (generation == generation_)
                    placed(row);
            });
        return;
    }
    // Page by page from `from`: each read beside the GUI thread, its rows tested here after
    // their look-ups.
    if (from >= total_) {
        placed(-1);
        return;
    }
    const uint64_t generation = generation_;
    readBeside([this, generation, test, scopeOf = &scope, from, placed, lookup = rowLookup_](TableQuery& q,
                                                                                           const Post& post) {
        std::vector<TableQuery::Row> rows;
        const bool ok = q.pageAt(from, kPageSize, rows);
        lookUpBeside(lookup, q, rows);
        post([this, generation, test, scopeOf, from, placed, ok, rows = std::move(rows)] {
            if (generation != generation_)
                return;
            if (!ok) {
                placed(-1);
                return;
            }
            auto saved = saveBuffers(table_.context());
            int64_t found = -1;
            for (size_t i = 0; i < rows.size() && found < 0; ++i) {
                table_.restore(rows[i].record);
                // Uses the snapshots the worker took, so the tests run on the GUI thread without a
                // read of their own.
                lookUp(rows[i]);
                try {
                    if (test.test(*scopeOf))
                        found = from + int64_t(i);
                } catch (const filter::EvaluationError&) {
                }
            }
            restoreBuffers(table_.context(), saved);
            // A short page is the end of the table, so its result is final even if it is -1. After
            // a full page without a match the search asks for the next one, and between the two
            // the GUI thread is free.
            if (found >= 0 || rows.size() < size_t(kPageSize))
                placed(found);
            else
                findThen(test, *scopeOf, from + kPageSize, placed);
        });
    });
}

void BrowseModel::streamMore() const
{
    // One page of the stream is read at a time: each continues after the last row of the one
    // before, which is not known until that has come.
    if (streaming_ || streamEnd_ || readFailed_)
        return;
    streaming_ = true;
    const uint64_t generation = generation_;
    std::optional<std::vector<Value>> after;
    if (!streamLast_.empty())
        after = streamLast_;
    auto* self = const_cast<BrowseModel*>(this);
    readBeside([self, generation, after, lookup = rowLookup_](TableQuery& q, const Post& post) {
        std::vector<TableQuery::Row> rows;
        const bool ok = q.page(after ? &*after : nullptr, true, kPageSize, rows);
        lookUpBeside(lookup, q, rows);
        const std::string error = ok ? std::string() : q.lastError().message();
        post([self, generation, ok, rows = std::move(rows), error]() mutable {
            self->streamRead(generation, ok, std::move(rows), error);
        });
    });
}

void BrowseModel::streamRead(uint64_t generation, bool ok, std::vector<TableQuery::Row> rows, const std::string& error)
{
    if (generation != generation_)
        return;
    streaming_ = false;
    if (!ok) {
        streamEnd_ = true;
        readFailed(error, inReload_);
        // The stream counts as ended now, so this releases the waiters, with -1 where no place was
        // found. Otherwise their callers would wait for an answer that cannot come.
        answerStreamWaiters();
        return;
    }
    ++pagesRead_;
    if (rows.size() < size_t(kPageSize))
        streamEnd_ = true;
    if (!rows.empty())
        streamLast_ = rows.back().order;
    // The rows are tested here, after their look-ups, as every tested row is.
    std::vector<TableQuery::Row> passed;
    auto saved = saveBuffers(table_.context());
    for (auto& row : rows)
        if (passesRowTest(row))
            passed.push_back(std::move(row));
    restoreBuffers(table_.context(), saved);
    if (!passed.empty()) {
        const int first = int(stream_.rows.size());
        beginInsertRows({}, first, first + int(passed.size()) - 1);
        for (auto& r : passed)
            stream_.rows.push_back(std::move(r));
        endInsertRows();
    }
    // Answered before deciding whether to read on, because a waiter served by these rows no longer
    // needs another page.
    answerStreamWaiters();
    if (!streamEnd_ && (stream_.rows.size() < streamWanted_ || !streamWaiters_.empty()))
        streamMore();
    emit pageArrived();
}

void BrowseModel::streamThen(std::function<bool(std::optional<int64_t>&)> answer, Placed placed)
{
    streamWaiters_.push_back(StreamWaiter{std::move(answer), std::move(placed)});
    // The rows already here may be enough. In that case `placed` runs before this method returns,
    // and no read is started.
    answerStreamWaiters();
    if (!streamWaiters_.empty())
        streamMore();
}

void BrowseModel::answerStreamWaiters()
{
    // Answered waiters go before their calls run: a call may ask again.
    std::vector<std::pair<Placed, int64_t>> ready;
    for (auto it = streamWaiters_.begin(); it != streamWaiters_.end();) {
        std::optional<int64_t> row;
        // The answer function is asked even when the stream has ended, so that it can name a last
        // row or the nearest place. If it gives none, -1 is reported.
        if (it->answer(row) || streamEnd_ || readFailed_) {
            ready.emplace_back(std::move(it->placed), row.value_or(-1));
            it = streamWaiters_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [placed, row] : ready)
        if (placed)
            placed(row);
}

// The answer for a caller that only waits until there is something to show: it names no row, so -1
// stands for "no place".
bool BrowseModel::streamHasRows(std::optional<int64_t>& row) const
{
    if (!stream_.rows.empty() || streamEnd_ || readFailed_) {
        row = -1;
        return true;
    }
    return false;
}

bool BrowseModel::streamPlaceOf(const std::vector<Value>& values, const std::vector<Value>* record,
                                std::optional<int64_t>& row) const
{
    // The first row at or after the values; among rows of equal order values the record itself.
    const size_t terms = std::min(values.size(), query_.termCount());
    int64_t start = -1;
    for (size_t i = 0; i < stream_.rows.size(); ++i) {
        const TableQuery::Row& r = stream_.rows[i];
        int c = 0;
        for (size_t t = 0; t < terms && c == 0; ++t)
            c = compareOrderValue(r.order[t], values[t]);
        if (start < 0 && c >= 0)
            start = int64_t(i);
        if (start < 0)
            continue;
        // Without a record the first row reached is the answer. With one the walk goes on through
        // the equal rows: for the order values A, B, B, C and a record that is the second B, start
        // is 1 and the answer 2. If neither B is the record, C ends the walk and the answer is 1.
        if (!record || c > 0 || r.record == *record) {
            row = record && c == 0 && r.record == *record ? int64_t(i) : start;
            return true;
        }
    }
    // The rows so far do not settle the place, as the values or an equal record may still follow.
    // The waiter stays in the queue until the next page.
    if (!streamEnd_ && !readFailed_)
        return false;
    // At the end of the stream the first row with equal values is the answer, or the last row if
    // all rows come before the values. An empty stream gives -1.
    row = start >= 0 ? start : int64_t(stream_.rows.size()) - 1;
    return true;
}

int64_t BrowseModel::find(const filter::Expression& test, const filter::Scope& scope, int64_t from)
{
    auto saved = saveBuffers(table_.context());
    int64_t found = -1;
    // The walk goes through row(), so in a list read here it loads pages and lets a tested list
    // grow until a match or the end. Buffers are saved once around the whole walk, since each step
    // overwrites them.
    for (int64_t i = std::max<int64_t>(from, 0);; ++i) {
        const TableQuery::Row* r = row(i);
        if (!r)
            break;
        table_.restore(r->record);
        lookUp(*r);
        bool pass = false;
        try {
            pass = test.test(scope);
        } catch (const filter::EvaluationError&) {
        }
        if (pass) {
            found = i;
            break;
        }
    }
    restoreBuffers(table_.context(), saved);
    return found;
}

} // namespace qav::ui
