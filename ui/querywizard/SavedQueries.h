#pragma once
// The named queries the builder keeps in its local keyed file (GLO:QueryWizardFileName,
// "Query.TPS" in the working folder): per query name ("BERATER", "Kunden") the queries
// by description, each with its condition text. Every call opens the file, does its work
// in one statement with bound values and closes it again.
#include <optional>
#include <string>
#include <vector>

namespace qav::querywizard {

struct SavedQuery {
    std::string description;
    std::string text;
};

class SavedQueries {
public:
    // file: the keyed file; empty takes GLO:QueryWizardFileName.
    explicit SavedQueries(std::string file = {});

    // The queries of a name in order of their descriptions (without regard to case);
    // empty when the file cannot be read (error() tells why).
    std::vector<SavedQuery> list(const std::string& queryName);
    std::optional<SavedQuery> find(const std::string& queryName, const std::string& description);
    // Adds the query or replaces the one of the same description. False on failure.
    bool save(const std::string& queryName, const SavedQuery& query);
    bool remove(const std::string& queryName, const std::string& description);

    const std::string& error() const { return error_; }
    const std::string& file() const { return file_; }

private:
    std::string file_;
    std::string error_;
};

} // namespace qav::querywizard
