#pragma once
// The viewer's own instances of the archive library's two tables, KIVOTitle and
// KIVOArchive, under the SQL names the library chose for the connection. The fields and
// keys are the library's declarations; the viewer leaves out the archive's BLOB column
// (the zipped pages), which it never reads: a deleted row takes its BLOB with it.
#include <memory>
#include <string>

#include "data/DataContext.h"
#include "data/Table.h"

namespace qav::viewer {

struct KivoTitleTable final : data::Table {
    KivoTitleTable(data::DataContext& ctx, const data::TableDecl& decl) : data::Table(ctx, decl) {}
    data::LongField SYSID{this, "SYSID"};
    data::TextField REPORTCODE{this, "REPORTCODE", data::FieldType::CString, 11};
    data::TextField TITLETEXT{this, "TITLETEXT", data::FieldType::CString, 101};
    data::TextField APPLICATION{this, "APPLICATION", data::FieldType::CString, 31};
    // Keys in the library's order.
    data::KeyRef KeySysId{this};      // PKQAVKIVOTSysID
    data::KeyRef KeyTitleText{this};  // KeyQAVKIVOTTitleText
    data::KeyRef KeyReportCode{this}; // KeyQAVKIVOTReportcode
};

struct KivoArchiveTable final : data::Table {
    KivoArchiveTable(data::DataContext& ctx, const data::TableDecl& decl) : data::Table(ctx, decl) {}
    data::LongField SYSID{this, "SYSID"};
    data::LongField TITLE_SYSID{this, "TITLE_SYSID"};
    data::LongField RUNDATE{this, "RUNDATE"}; // day number
    data::LongField RUNTIME{this, "RUNTIME"}; // time of day
    data::LongField PAGES{this, "PAGES"};
    data::TextField NUMMER{this, "NUMMER", data::FieldType::CString, 21};
    data::TextField TEXT{this, "TEXT", data::FieldType::CString, 41};
    data::TextField USER{this, "USER", data::FieldType::CString, 31};
    data::KeyRef KeySysId{this};        // PKQAVKIVOASysID
    data::KeyRef KeyTitleDateTime{this}; // KeyQAVKIVOATitleDateTime
    data::KeyRef KeyDateTimeTitle{this}; // KeyQAVKIVOADateTimeTitle
    data::KeyRef KeyCheckReport{this};   // KeyQAVKIVOACheckReport
};

// The connection data of the viewer's process: the tenant's connection string and the
// two tables' SQL names.
struct ViewerConnection {
    std::string connectString;
    std::string titleTableName;   // "dbo.QAVKIVOTitel" ("QAVKIVOTitel" on Firebird)
    std::string archiveTableName; // "dbo.QAVKIVOArchiv" ("QAVKIVOArchiv" on Firebird)
};

// The viewer's data context with the two tables, and a use counter per table: a table is
// opened when its counter leaves 0 and closed when it returns to 0.
class ArchiveData {
public:
    explicit ArchiveData(const ViewerConnection& connection);
    ~ArchiveData();
    ArchiveData(const ArchiveData&) = delete;
    ArchiveData& operator=(const ArchiveData&) = delete;

    data::DataContext& ctx() { return *ctx_; }
    KivoTitleTable& title() { return *title_; }
    KivoArchiveTable& archive() { return *archive_; }

    // Counts the table's use up, opening it at the first use; false (the counter
    // unchanged) when it cannot be opened: the table's error code tells why.
    bool use(data::Table& table);
    // Counts the use down and closes the table at 0.
    void release(data::Table& table);
    int uses(const data::Table& table) const;

private:
    // Declarations first: the tables refer to them.
    std::unique_ptr<data::TableDecl> titleDecl_, archiveDecl_;
    std::unique_ptr<data::DataContext> ctx_;
    std::unique_ptr<KivoTitleTable> title_;
    std::unique_ptr<KivoArchiveTable> archive_;
    int titleUses_ = 0, archiveUses_ = 0;
};

// A table's error for the viewer's messages: the runtime's text and its number in
// parentheses, or for a driver error the driver's message and the driver's code.
std::string errorPart(const data::Table& table);

} // namespace qav::viewer
