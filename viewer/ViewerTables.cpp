#include "viewer/ViewerTables.h"

#include "archive/ArchiveTables.h"

namespace qav::viewer {

namespace {
// The archive declaration without its BLOB: the last field and the last column.
data::TableDecl withoutBlob(data::TableDecl decl)
{
    const int blob = decl.fieldIndex("BINARYFILE");
    if (blob >= 0 && size_t(blob) + 1 == decl.fields.size()) {
        decl.fields.pop_back();
        if (!decl.columns.empty() && decl.columns.back().field == blob)
            decl.columns.pop_back();
    }
    return decl;
}
} // namespace

ArchiveData::ArchiveData(const ViewerConnection& connection)
    : titleDecl_(std::make_unique<data::TableDecl>(archive::titleTableDecl(connection.titleTableName))),
      archiveDecl_(std::make_unique<data::TableDecl>(withoutBlob(archive::archiveTableDecl(connection.archiveTableName)))),
      ctx_(std::make_unique<data::DataContext>())
{
    title_ = std::make_unique<KivoTitleTable>(*ctx_, *titleDecl_);
    archive_ = std::make_unique<KivoArchiveTable>(*ctx_, *archiveDecl_);
}

ArchiveData::~ArchiveData()
{
    // The context closes every table registered with it, ours included, and drops its
    // connections; our tables must still exist then, so it goes first.
    ctx_.reset();
}

bool ArchiveData::use(data::Table& table)
{
    int& uses = &table == title_.get() ? titleUses_ : archiveUses_;
    if (uses == 0) {
        table.openDirect();
        if (table.errorCode() != 0)
            return false;
    }
    ++uses;
    return true;
}

void ArchiveData::release(data::Table& table)
{
    int& uses = &table == title_.get() ? titleUses_ : archiveUses_;
    if (uses > 0 && --uses == 0)
        table.closeDirect();
}

int ArchiveData::uses(const data::Table& table) const
{
    return &table == title_.get() ? titleUses_ : archiveUses_;
}

std::string errorPart(const data::Table& table)
{
    if (table.errorCode() == data::FileSystemErr)
        return table.fileError() + " (" + table.fileErrorCode() + ")";
    return table.errorText() + " (" + std::to_string(table.errorCode()) + ")";
}

} // namespace qav::viewer
