#include "data/Tables.h"

#include "data/TableDecl.h"

namespace qav::tables {

#define TABLE(L, P, DRV, EXT, OWN, FLAGS)                                                              \
    L##Table::L##Table(::qav::data::DataContext& c) : ::qav::data::Table(c, ::qav::data::catalogue().table(#L)) {}
#define NAME_VARIABLE(v)
#define OPTIONS(o)
#define ALIAS_OF(l)
#define F_BYTE(n)
#define F_SHORT(n)
#define F_LONG(n)
#define F_REAL(n)
#define F_SREAL(n)
#define F_DECIMAL(n, b, p)
#define F_STRING(n, len)
#define F_CSTRING(n, len)
#define F_DATE(n)
#define F_TIME(n)
#define F_MEMO(n, len)
#define F_BLOB(n)
#define F_CSTRING_DIM(n, len, dim)
#define F_DATETIME(n)
#define COLUMN(c)
#define KEY(L, SQL, COMPS, ATTRS, DESC, FLAGS)
#define END_TABLE
#include "data/tables/all.tables"
#include "data/tables/undef.h"

} // namespace qav::tables
