#pragma once
// Opens a table for one piece of work and closes it again when the work is left, on every
// path; a table that did not open is not closed.
#include "data/FileManager.h"
#include "data/Table.h"

namespace qav::masterdata {

class OpenedTable {
public:
    explicit OpenedTable(data::Table& t) : t_(t), ok_(t.access().open() == data::LevelBenign) {}
    ~OpenedTable()
    {
        if (ok_)
            t_.access().close();
    }
    OpenedTable(const OpenedTable&) = delete;
    OpenedTable& operator=(const OpenedTable&) = delete;
    bool ok() const { return ok_; }

private:
    data::Table& t_;
    bool ok_;
};

} // namespace qav::masterdata
