#pragma once
// The table catalogue of the field picker: every table of the dictionary by label, and
// for one table its keys and fields with their display pictures. Built from the
// declarations alone; nothing is opened.
#include <string>
#include <string_view>
#include <vector>

namespace qav::sqltools {

struct CatalogueRow {
    std::string FIELD;   // key or field name, at most 32 characters
    std::string PICTURE; // empty for a key
    std::string TYPE;    // "Key" or the field's type name ("CSTRING", "DATE" ...)
    bool isKey() const { return TYPE == "Key"; }
};

// Every table label, sorted ascending (byte order).
std::vector<std::string> catalogueTables();
// The rows of the table with exactly this label (trailing blanks do not count): its
// keys, then its MEMO fields, its other fields and its BLOB fields. Empty for no table.
std::vector<CatalogueRow> fieldCatalogue(std::string_view label);
// The display picture a field of a table declares.
std::string fieldPicture(std::string_view table, std::string_view field);

} // namespace qav::sqltools
