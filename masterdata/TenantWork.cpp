/*
 * Runs SQL on a tenant connection and tracks one transaction around it. A constructor that cannot
 * connect leaves the backend null and the message in error_, so callers check ok() before anything
 * else. open_ is set after a successful begin() and cleared after a successful commit(), which is
 * how the destructor knows whether to roll back.
 */
#include "masterdata/TenantWork.h"

namespace qav::masterdata {

TenantWork::TenantWork(data::DataContext& ctx) : ctx_(ctx)
{
    odbc::Error e;
    backend_ = ctx_.sqlBackend(ctx_.VER, e);
    if (!backend_)
        error_ = e.message();
}

TenantWork::TenantWork(data::DataContext& ctx, const std::string& connectString) : ctx_(ctx)
{
    odbc::Error e;
    odbc::Connection* connection = ctx_.odbcConnection(connectString, e);
    if (!connection) {
        error_ = e.message();
        return;
    }
    own_ = std::make_unique<data::OdbcBackend>(
        *connection, data::Dialect(data::dialectFromConnectString(connectString, data::SqlDialect::SqlServer)));
    backend_ = own_.get();
}

TenantWork::~TenantWork()
{
    if (open_) {
        // The rollback error is dropped, since a destructor has no caller to return it to and may
        // run while an exception is under way.
        odbc::Error e;
        backend_->rollback(e);
    }
}

void TenantWork::begin()
{
    odbc::Error e;
    if (!backend_->begin(e))
        throw data::DatabaseError("BEGIN", e);
    open_ = true;
}

void TenantWork::commit()
{
    odbc::Error e;
    if (!backend_->commit(e))
        throw data::DatabaseError("COMMIT", e);
    open_ = false;
}

std::unique_ptr<data::Query> TenantWork::run(const std::string& sql, const std::vector<odbc::Param>& params)
{
    auto q = std::make_unique<data::Query>(*backend_, sql);
    q->run(params);
    return q;
}

void TenantWork::exec(const std::string& sql, const std::vector<odbc::Param>& params)
{
    auto q = run(sql, params);
    q->close();
}

std::optional<int64_t> TenantWork::integer(const std::string& sql, const std::vector<odbc::Param>& params)
{
    auto q = run(sql, params);
    std::optional<int64_t> out;
    // MAX over an empty table yields one row holding NULL, so this null test is what lets
    // nextNumber() fall back to 0 and return 1.
    if (q->next() && !q->isNull(1))
        out = q->integer(1);
    q->close();
    return out;
}

int32_t TenantWork::nextNumber(std::string_view tableLabel, std::string_view column)
{
    std::string c(column);
    return int32_t(integer("SELECT MAX(" + c + ") FROM " + table(tableLabel)).value_or(0) + 1);
}

std::string failureText(const std::exception& e)
{
    // what() serves both other exceptions and a DatabaseError whose error is empty.
    if (auto* db = dynamic_cast<const data::DatabaseError*>(&e); db && !db->error().empty())
        return db->error().message();
    return e.what();
}

bool outcomeUnknown(const std::exception& e)
{
    auto* db = dynamic_cast<const data::DatabaseError*>(&e);
    return db && db->error().outcomeUnknown();
}

} // namespace qav::masterdata
