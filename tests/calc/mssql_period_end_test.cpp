// What the runs, their counters and the bonus window's count send to an MS-SQL server for
// the end of a period: every end is "before the next day's beginning", so that a document
// in the last second of the period (23:59:59.003 .. .997 as a datetime, up to .9999999 as
// a datetime2) is read by the run of its day and counted by its counter.
#include <regex>

#include <gmock/gmock.h>

#include "calc/BonusRuns.h"
#include "calc/Documents.h"
#include "calc/RunSqlHelpers.h"
#include "calc/Trace.h"
#include "calc/VariantProfile.h"
#include "data/SqlBackend.h"
#include "runtime/DateTime.h"

namespace qav::calc {
namespace {

// An MS-SQL backend that answers every statement with no rows and keeps what it was sent.
class RecordingBackend : public data::SqlBackend {
public:
    struct Sent {
        std::string sql;
        std::vector<odbc::Param> params;
    };
    std::vector<Sent> sent;

    std::unique_ptr<data::SqlCursor> prepare(std::string_view sql, odbc::Error&) override
    {
        return std::make_unique<Cursor>(*this, std::string(sql));
    }
    bool begin(odbc::Error&) override { return true; }
    bool commit(odbc::Error&) override { return true; }
    bool rollback(odbc::Error&) override { return true; }
    bool inTransaction() const override { return false; }
    const data::Dialect& dialect() const override { return dialect_; }

private:
    class Cursor : public data::SqlCursor {
    public:
        Cursor(RecordingBackend& owner, std::string sql) : owner_(owner), sql_(std::move(sql)) {}
        bool execute(const std::vector<odbc::Param>& params, odbc::Error&) override
        {
            owner_.sent.push_back({sql_, params});
            return true;
        }
        int fetch(odbc::Error&) override { return 0; }
        bool get(int, odbc::ColumnKind, Value&, odbc::Error&) override { return false; }
        int columnCount() override { return 0; }
        void close() override {}

    private:
        RecordingBackend& owner_;
        std::string sql_;
    };
    data::Dialect dialect_{data::SqlDialect::SqlServer};
};

// Every comparison of a date column with a period's end in `sql`: "<column> <op> <bound>".
std::vector<std::string> endComparisons(const std::string& sql)
{
    static const std::regex end(R"(([A-Za-z_.+]*(dDatum|dErstellt))\s*(<=|<)\s*('[^']*'|\?))");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(sql.begin(), sql.end(), end); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[3].str() + " " + (*it)[4].str());
    return out;
}

TEST(MsSqlPeriodEnd, EveryPeriodEndOfTheRunsAndCountsIsBeforeTheNextDay)
{
    const int32_t first = makeDate(2026, 3, 1), last = makeDate(2026, 3, 31);
    // The period as the period dialog sets it (24:00), as the start-up sets it (no time)
    // and ending at the last second.
    for (int32_t endTime : {kTimeMidnightEnd, 0, makeTime(23, 59, 59)}) {
        SCOPED_TRACE("end time " + std::to_string(endTime));
        CalcSettings settings;
        settings.period = Period{first, makeTime(0, 0, 0), last, endTime};
        settings.gutschrift = true;
        const Trace trace(false, false);
        const data::Dialect mssql(data::SqlDialect::SqlServer);

        // The counters of every variant and of the bonus window, written as text.
        struct Count {
            std::string name, sql;
        };
        std::vector<Count> counts{{"Bonus: Aufträge des Zeitraums", bonuscount::ordersOfPeriod(mssql, settings.period)}};
        const std::pair<const char*, const VariantProfile& (*)()> variants[] = {
            {"1.6", referenceRun},   {"Object", objectRun},   {"OneProcess", oneProcessRun},
            {"Marke", manufacturerRun}, {"FiveProcess", fiveProcessRun}, {"RE", allInvoicesRun}};
        for (bool allInvoices : {false, true}) {
            settings.alleRechnungen = allInvoices;
            for (const auto& [name, profile] : variants) {
                RecordingBackend backend;
                std::unique_ptr<DocumentSource> source = profile().makeSource(backend, settings, trace);
                const DocumentSource::CountStatements s = source->countStatements(settings);
                for (const std::string* sql : {&s.orders, &s.payments, &s.invoices, &s.creditNotes})
                    counts.push_back({std::string(name) + " Zähler", *sql});
            }
        }
        int ends = 0;
        for (const Count& c : counts)
            for (const std::string& e : endComparisons(c.sql)) {
                ++ends;
                EXPECT_EQ(e, "< '2026-04-01T00:00:00'") << c.name << ": " << c.sql;
            }
        EXPECT_GE(ends, 20);

        // The phases' own statements, with their bounds as parameters.
        int phases = 0;
        for (bool allInvoices : {false, true}) {
            settings.alleRechnungen = allInvoices;
            for (const auto& [name, profile] : variants) {
                RecordingBackend backend;
                std::unique_ptr<DocumentSource> source = profile().makeSource(backend, settings, trace);
                for (Phase phase : {Phase::Payments, Phase::Invoices, Phase::CreditNotes}) {
                    source->openPhase(phase, settings.period);
                    Document d;
                    while (source->next(d) != Fetch::End) {
                    }
                }
                for (const RecordingBackend::Sent& s : backend.sent) {
                    const std::vector<std::string> found = endComparisons(s.sql);
                    if (found.empty())
                        continue;
                    ++phases;
                    ASSERT_EQ(found, std::vector<std::string>{"< ?"}) << name << ": " << s.sql;
                    ASSERT_GE(s.params.size(), 2u) << s.sql;
                    EXPECT_EQ(s.params[0].value.toText(), "2026-03-01 00:00:00") << name << ": " << s.sql;
                    EXPECT_EQ(s.params[1].value.toText(), "2026-04-01 00:00:00") << name << ": " << s.sql;
                    EXPECT_EQ(s.params[1].kind, odbc::ParamKind::Timestamp);
                }
            }
        }
        // Payments of every variant, invoices of the period where the run reads them so,
        // credit notes of every variant.
        EXPECT_GE(phases, 18);
    }
}

} // namespace
} // namespace qav::calc
