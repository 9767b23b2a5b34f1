/*
 * Reads the text description of the offered fields into a catalogue and looks fields up by label.
 * load() splits the text into entries and each entry into parts, checks them and stores the fields
 * in the order given. fieldEntry() writes one entry in the same layout, so a change to the part
 * order must be made in both.
 */
#include "ui/querywizard/QueryFields.h"

#include <cstdlib>

#include "runtime/filter/Scope.h"

namespace qav::querywizard {

namespace {

constexpr std::string_view EntryEnd = "«";
constexpr std::string_view PartSeparator = "¦";

std::vector<std::string> split(std::string_view text, std::string_view separator)
{
    std::vector<std::string> parts;
    size_t from = 0;
    while (true) {
        size_t at = text.find(separator, from);
        // The rest after the last separator is added even when empty: "a|b|" gives "a", "b" and
        // "".
        if (at == std::string_view::npos) {
            parts.emplace_back(text.substr(from));
            return parts;
        }
        parts.emplace_back(text.substr(from, at - from));
        from = at + separator.size();
    }
}

std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    size_t start = s.find_first_not_of(" \r\n");
    return start == std::string::npos ? std::string() : s.substr(start);
}

} // namespace

int FieldCatalogue::load(std::string_view description)
{
    fields_.clear();
    // Fields collect here and move to fields_ only when every entry is good. After an error the
    // catalogue is therefore empty, never half filled.
    std::vector<QueryField> read;
    for (const std::string& rawEntry : split(description, EntryEnd)) {
        std::string entry = trimmed(rawEntry);
        if (entry.empty())
            continue; // the text ends with a separator
        std::vector<std::string> parts = split(entry, PartSeparator);
        // Parts 1 and 7 are not read, but they count towards the nine.
        if (parts.size() < 9)
            return FieldsMalformed;
        QueryField f;
        f.display = trimmed(parts[0]);
        f.label = trimmed(parts[2]);
        f.picture = trimmed(parts[3]);
        f.size = std::atoi(parts[4].c_str());
        const int type = std::atoi(parts[5].c_str());
        const int input = std::atoi(parts[6].c_str());
        if (f.label.empty() || f.label.find(':') == std::string::npos)
            return FieldsMalformed;
        // atoi gives 0 for text that is no number, so this check and the next refuse that too,
        // before the casts to the enums.
        if (type != 1 && type != 2 && type != 4 && type != 5)
            return FieldsUnknownType;
        if (input < 1 || input > 3)
            return FieldsUnknownType;
        f.type = FieldType(type);
        f.input = InputKind(input);
        if (f.display.empty())
            f.display = f.label;
        const std::string extra = parts[8];
        if (f.input == InputKind::CheckBox)
            f.checkText = extra;
        else if (f.input == InputKind::DropList)
            for (std::string& choice : split(extra, "|"))
                if (!trimmed(choice).empty())
                    f.choices.push_back(trimmed(choice));
        read.push_back(std::move(f));
    }
    if (read.empty())
        return FieldsEmpty;
    fields_ = std::move(read);
    return FieldsOk;
}

const QueryField* FieldCatalogue::find(std::string_view label) const
{
    // If two fields share a label the first one wins. The pointer leads into fields_ and does not
    // outlast the next load().
    for (const QueryField& f : fields_)
        if (filter::sameName(f.label, label))
            return &f;
    return nullptr;
}

std::string fieldEntry(const std::string& display, const std::string& label, const std::string& picture, int size,
                       FieldType type, InputKind input, const std::string& choices)
{
    // The separator after choices makes a tenth, empty part, which load() ignores.
    const std::string s(PartSeparator);
    return display + s + "0" + s + label + s + picture + s + std::to_string(size) + s + std::to_string(int(type)) + s
           + std::to_string(int(input)) + s + s + choices + s + std::string(EntryEnd);
}

} // namespace qav::querywizard
