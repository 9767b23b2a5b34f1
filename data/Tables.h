/*
 * Turns the table declarations into one C++ struct per table by giving the declaration macros a
 * meaning and then including the declarations. TABLE opens a struct, the F_ macros and KEY add
 * members to it, and END_TABLE closes it, so members are constructed in the order in which they
 * are declared. The constructors are only declared here; Tables.cpp defines them from the same
 * declarations.
 */
#pragma once
// The typed record structs of every declared table: the table QAVVertreter is
// qav::tables::QAVVertreterTable (named apart from its label, since a field may carry
// the table's name, as Mandant.Mandant does).
#include "data/Table.h"

namespace qav::tables {

// Leaves the struct body open on purpose: the declaration lines that follow fill it until
// END_TABLE.
#define TABLE(L, P, DRV, EXT, OWN, FLAGS)                                                              \
    struct L##Table final : ::qav::data::Table {                                                   \
        explicit L##Table(::qav::data::DataContext& c);                                           \
        static constexpr const char* Label = #L;
// Name variable, options, alias and columns add no member, so their macros expand to nothing here.
#define NAME_VARIABLE(v)
#define OPTIONS(o)
#define ALIAS_OF(l)
#define F_BYTE(n) ::qav::data::ByteField n{this, #n};
#define F_SHORT(n) ::qav::data::ShortField n{this, #n};
#define F_LONG(n) ::qav::data::LongField n{this, #n};
#define F_REAL(n) ::qav::data::NumberField n{this, #n, ::qav::data::FieldType::Real};
#define F_SREAL(n) ::qav::data::NumberField n{this, #n, ::qav::data::FieldType::SReal};
#define F_DECIMAL(n, b, p) ::qav::data::NumberField n{this, #n, ::qav::data::FieldType::Decimal, b, p};
#define F_STRING(n, len) ::qav::data::TextField n{this, #n, ::qav::data::FieldType::String, len};
#define F_CSTRING(n, len) ::qav::data::TextField n{this, #n, ::qav::data::FieldType::CString, len};
#define F_DATE(n) ::qav::data::DateField n{this, #n};
#define F_TIME(n) ::qav::data::TimeField n{this, #n};
#define F_MEMO(n, len) ::qav::data::TextField n{this, #n, ::qav::data::FieldType::Memo, len};
#define F_BLOB(n) ::qav::data::TextField n{this, #n, ::qav::data::FieldType::Blob, 0};
#define F_CSTRING_DIM(n, len, dim)                                                                 \
    ::qav::data::TextArrayField n{this, #n, ::qav::data::FieldType::CString, len, dim};
// One declaration gives two members: F_DATETIME(dErstellt) becomes dErstellt_DATE and
// dErstellt_TIME.
#define F_DATETIME(n)                                                                              \
    ::qav::data::DateField n##_DATE{this, #n "_DATE"};                                             \
    ::qav::data::TimeField n##_TIME{this, #n "_TIME"};
#define COLUMN(c)
#define KEY(L, SQL, COMPS, ATTRS, DESC, FLAGS) ::qav::data::KeyRef L{this};
#define END_TABLE                                                                                  \
    }                                                                                              \
    ;
#include "data/tables/all.tables"
#include "data/tables/undef.h"

} // namespace qav::tables
