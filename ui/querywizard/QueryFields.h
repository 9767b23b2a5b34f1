#pragma once
// The fields a caller offers the query builder, read from its field-description text:
// entries separated by "«" (the text ends with one), the ten parts of an entry separated
// by "¦": display label, "0", field label ("VER:cName"), display picture, size in bytes,
// type code (1 text, 2 number, 4 date, 5 time), input kind (1 entry, 2 check box,
// 3 drop list), an empty part, the check-box caption or the drop-list choices joined by
// "|", an empty part. The separators are taken as written in UTF-8.
#include <string>
#include <string_view>
#include <vector>

namespace qav::querywizard {

enum class FieldType { Text = 1, Number = 2, Date = 4, Time = 5 };
enum class InputKind { Entry = 1, CheckBox = 2, DropList = 3 };

struct QueryField {
    std::string display;  // what the builder shows
    std::string label;    // the field label the condition names
    std::string picture;  // how a typed value is read and a value shown
    int size = 0;
    FieldType type = FieldType::Text;
    InputKind input = InputKind::Entry;
    std::string checkText;            // check box: its caption
    std::vector<std::string> choices; // drop list
};

// Error codes of reading a description text (0: read).
enum FieldsError {
    FieldsOk = 0,
    FieldsEmpty = 1,        // no entry at all
    FieldsMalformed = 2,    // an entry without its ten parts, or without a field label
    FieldsUnknownType = 3,  // a type code or input kind the builder does not know
};

class FieldCatalogue {
public:
    // Replaces the fields by those of the text; returns an error code, the catalogue
    // is left empty on an error.
    int load(std::string_view description);
    void clear() { fields_.clear(); }

    const std::vector<QueryField>& fields() const { return fields_; }
    bool empty() const { return fields_.empty(); }
    // The field of this label (compared without regard to case), or nullptr.
    const QueryField* find(std::string_view label) const;

private:
    std::vector<QueryField> fields_;
};

// Builds one entry of a description text (for callers that assemble theirs from a table).
std::string fieldEntry(const std::string& display, const std::string& label, const std::string& picture, int size,
                       FieldType type, InputKind input = InputKind::Entry, const std::string& choices = {});

} // namespace qav::querywizard
