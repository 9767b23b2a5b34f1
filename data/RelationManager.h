#pragma once
// The relation manager of one table instance: opens the table with its related tables,
// and inserts, updates and deletes through the relations (restrict, clear, cascade)
// in one transaction.
#include <vector>

#include "data/Relations.h"
#include "data/Table.h"

namespace qav::data {

class RelationManager {
public:
    explicit RelationManager(Table& table);

    Table& table() const { return table_; }
    int open();
    int close();
    void setQuickScan(bool on);
    int insert();
    int update();
    // The same, after checking inside the transaction that the stored record is still
    // the one read (FileManager::checkUnchanged): another user's change is never
    // overwritten.
    int update(const std::vector<Value>& asRead);
    int deleteRecord(bool ask);
    // The one-to-many relations where this table is the parent, and its parents.
    const std::vector<const RelationDecl*>& childRelations();
    const std::vector<std::string>& relatedTables();

private:
    void buildRelations();
    int updateImpl(const std::vector<Value>* asRead);
    // A write's transaction: false when the tenant refused its begin or its commit, which
    // is reported (a refused commit rolled back first).
    bool beginWrite();
    bool commitWrite();
    // Applies the delete rules below the current record; false when a restrict refused.
    bool deleteChildren(Table& parent, int& level);
    Table* tableByLabel(const std::string& label) const;

    Table& table_;
    bool built_ = false;
    int openCount_ = 0;
    std::vector<const RelationDecl*> children_;
    std::vector<std::string> related_;
    std::vector<Value> linkValuesAtRead_; // linking fields as last read, for update rules
};

} // namespace qav::data
