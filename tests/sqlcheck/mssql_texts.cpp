// Prints the statement texts the program builds for MS-SQL without a server, one JSON string
// a line: the structure update's statements for every own table it keeps (create, add
// column, fix-ups, keys) and the description column's rebuild.
#include <cstdio>
#include <string>

#include <QJsonArray>
#include <QJsonDocument>

#include "data/StructureUpdate.h"
#include "data/TableDecl.h"

namespace {

void print(const std::string& text, const char* origin)
{
    QJsonArray line{QString::fromUtf8(origin), QString::fromStdString(text)};
    std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
}

} // namespace

int main()
{
    using namespace qav::data;
    const StructureUpdateSettings settings = ownTablesSettings();
    for (const std::string& label : structureUpdateTables()) {
        const TableDecl& table = catalogue().table(label);
        const std::string origin = "structure update: " + table.label;
        for (const RepairStatement& s : planTableRepair(table, SqlDialect::SqlServer, settings).statements)
            print(s.sql, origin.c_str());
    }
    const DescriptionColumnSql description = descriptionColumnSql(SqlDialect::SqlServer, "eazybusiness");
    print(description.widthQuery, "structure update: description column");
    for (const std::string& s : description.rebuild)
        print(s, "structure update: description column");
    return 0;
}
