/*
 * Defines the constructor of each declared table struct by expanding the declarations a second
 * time, binding it to its catalogue entry by label.
 */
#include "data/Tables.h"

#include "data/TableDecl.h"

namespace qav::tables {

#define TABLE(L, P, DRV, EXT, OWN, FLAGS)                                                              \
    L##Table::L##Table(::qav::data::DataContext& c) : ::qav::data::Table(c, ::qav::data::catalogue().table(#L)) {}
#include "data/tables/ignore_fields.h"
#include "data/tables/all.tables"
#include "data/tables/undef.h"

} // namespace qav::tables
