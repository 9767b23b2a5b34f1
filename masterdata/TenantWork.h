#pragma once
// One piece of work on the tenant's own tables, on a data context's tenant connection:
// statements with bound values (data::Query) and one transaction around them. The
// context's table instances use the same connection, so rows written through them
// belong to the same transaction. Leaving the scope without commit() rolls back.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/DataContext.h"
#include "data/SqlQuery.h"

namespace qav::masterdata {

class TenantWork {
public:
    // Connects (when needed); ok() is false with error() set when the tenant cannot be reached.
    explicit TenantWork(data::DataContext& ctx);
    // The same on the context's connection for another connect string (one with other
    // driver settings), which has transactions of its own.
    TenantWork(data::DataContext& ctx, const std::string& connectString);
    ~TenantWork();
    TenantWork(const TenantWork&) = delete;
    TenantWork& operator=(const TenantWork&) = delete;

    bool ok() const { return backend_ != nullptr; }
    const std::string& error() const { return error_; }
    data::DataContext& ctx() const { return ctx_; }
    const data::Dialect& dialect() const { return backend_->dialect(); }
    // The name a statement uses for a declared table ("QAVVertreter").
    std::string table(std::string_view label) const { return data::tableName(dialect(), label); }

    // Begins the transaction. Throws data::DatabaseError when the server refuses.
    void begin();
    // Commits; throws data::DatabaseError when the server refuses (the destructor then rolls back).
    void commit();
    // What the work stores, told the next start when its commit is never confirmed.
    void proveCommitBy(data::CommitProof proof) { backend_->proveCommitBy(std::move(proof)); }
    bool inTransaction() const { return open_; }

    // A statement run once; its rows through next().
    std::unique_ptr<data::Query> run(const std::string& sql, const std::vector<odbc::Param>& params = {});
    // Runs a statement without rows.
    void exec(const std::string& sql, const std::vector<odbc::Param>& params = {});
    // The first column of the first row as a number; nullopt when there is no row.
    std::optional<int64_t> integer(const std::string& sql, const std::vector<odbc::Param>& params = {});
    // One more than the highest value of a numbered column (1 in an empty table).
    int32_t nextNumber(std::string_view tableLabel, std::string_view column);

private:
    data::DataContext& ctx_;
    data::SqlBackend* backend_ = nullptr;
    std::unique_ptr<data::SqlBackend> own_;
    std::string error_;
    bool open_ = false;
};

// Text of a failure for the user: the server's message, or what the program found.
std::string failureText(const std::exception& e);
// Whether the failure is a commit the server never confirmed: the work may be stored.
bool outcomeUnknown(const std::exception& e);

} // namespace qav::masterdata
