#pragma once
// The relations between tables and the must-exist rules of fields, as data
// (data/tables/Relations.cpp); the relation manager applies them.
#include <string>
#include <utility>
#include <vector>

namespace qav::data {

enum class RelMode { None, Clear, Restrict, Cascade };

// A one-to-many relation: parent is the table the relation manager works on.
struct RelationDecl {
    std::string parent;
    std::string child;
    RelMode onUpdate = RelMode::None;
    RelMode onDelete = RelMode::None;
    std::string childKey; // label of the child's key ("VERKUND:QAVRelzVerteter")
    std::vector<std::pair<std::string, std::string>> links; // (parent field, child field), labels with prefix
};

// A child's parents (many-to-one): opening the child opens them too.
struct ParentsDecl {
    std::string child;
    std::vector<std::string> parents;
};

// Validating `field` of `table` looks its value up in `otherTable` by `otherKey`.
struct MustExistRule {
    std::string table;
    std::string field;         // "TAU5:kAuftragStornogrund"
    std::string otherTable;    // "tAuftragStornogrund"
    std::string otherKey;      // "TAU6:PK_Verkauf_tAuftragStornogrund"
    std::string messageField;  // the field as the message names it ("tAu5:kAuftragStornogrund")
    std::string messageTable;  // the table as the message names it
};

const std::vector<RelationDecl>& relationDecls();
const std::vector<ParentsDecl>& parentDecls();
const std::vector<MustExistRule>& mustExistRules();

} // namespace qav::data
