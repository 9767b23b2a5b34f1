#pragma once
// A small demo tenant for the sales-organisation tests: generated afresh for every test
// (agents, team leaders, customers, assignments and settings as the demo writes them),
// reached through the ODBC driver manager; the working folder and the process-wide
// values are put back afterwards. Arranging and checking go to the SQLite files directly.
#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "data/odbc/Odbc.h"
#include "demo/DemoTenant.h"
#include "runtime/DateTime.h"
#include "runtime/MessageService.h"
#include "ui/Window.h"
#include "tests/demo/DemoTestDb.h"
#include "tests/support/DemoTenantFixture.h"
#include "tests/support/TestTenant.h"
#include "tests/ui/UiTestSupport.h"

namespace qav::masterdata::test {

using Row = std::map<std::string, std::string>;

inline std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

class DemoTenantTest : public qav::test::DemoTenantFixture<> {
protected:
    void SetUp() override
    {
        enterDemoTenant(40);
        if (HasFatalFailure())
            return;
        std::lock_guard lock(globalsMutex());
        GLO().ProvArt = "ProvArt3";
        GLO().ProvBasis = "ProvNetto";
    }

    void TearDown() override
    {
        odbc::failNthCall(0);
        DemoTenantFixture::TearDown();
    }

    void setGlobal(const std::function<void(Globals&)>& change)
    {
        std::lock_guard lock(globalsMutex());
        change(GLO());
    }

    // Runs statements on the tenant's files (schemas attached).
    void exec(const std::string& sql)
    {
        sqlite3* db = nullptr;
        sqlite3_open(tenant.databasePath.c_str(), &db);
        for (const std::string& schema : demo::tenantSchemas())
            sqlite3_exec(db,
                         ("ATTACH DATABASE '" + demo::schemaFilePath(tenant.databasePath, schema) + "' AS " + schema)
                             .c_str(),
                         nullptr, nullptr, nullptr);
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
            ADD_FAILURE() << (error ? error : "?") << " in " << sql;
        sqlite3_free(error);
        sqlite3_close(db);
    }
    std::string text(const std::string& sql) { return demo::test::TenantDb(tenant.databasePath).text(sql); }
    int64_t integer(const std::string& sql) { return demo::test::TenantDb(tenant.databasePath).integer(sql); }
    double real(const std::string& sql) { return demo::test::TenantDb(tenant.databasePath).real(sql); }
    uint64_t checksum() { return demo::test::tenantChecksum(tenant.databasePath); }

    // Rows of a query as maps column -> text.
    std::vector<Row> rows(const std::string& sql)
    {
        demo::test::TenantDb db(tenant.databasePath);
        std::vector<Row> out;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(db.handle()) << " in " << sql;
            return out;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            Row r;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const unsigned char* t = sqlite3_column_text(st, i);
                r[sqlite3_column_name(st, i)] = t ? reinterpret_cast<const char*>(t) : "";
            }
            out.push_back(std::move(r));
        }
        sqlite3_finalize(st);
        return out;
    }

    // Loads an agent into the context's buffer as the agent list does before it opens the
    // form; the table stays open as the list keeps it (the context closes it).
    void loadAgent(data::DataContext& ctx, int64_t id)
    {
        auto& V = ctx.VER;
        ASSERT_EQ(V.access().open(), data::LevelBenign);
        V.ID = id;
        ASSERT_EQ(V.access().fetch(V.QAVVertreter_PK), data::LevelBenign);
    }

    // Runs a modal form; `inside` acts while it is open, `close` ends it if still open.
    template <class Form>
    qav::ui::Response runWhileOpen(Form& form, const std::function<void(Form&)>& inside,
                                   const std::function<void(Form&)>& close)
    {
        qav::test::WhenModalOpen opened(form, [&] {
            inside(form);
            if (form.isVisible())
                close(form);
        });
        qav::ui::Response r = form.run();
        EXPECT_TRUE(opened.acted()) << "the form did not open";
        return r;
    }

    // Makes the window the active one, so that the focus and the keys go where a user's
    // would.
    static void activate(QWidget& w)
    {
        w.activateWindow();
        qav::test::waitFor([&w] { return QApplication::activeWindow() == w.window(); }, 3000);
    }

    // Types into a line entry and leaves it, so that the form takes the value (the
    // offscreen window has no focus to lose).
    void type(QWidget* w, const QString& text)
    {
        auto* e = qobject_cast<QLineEdit*>(w);
        ASSERT_NE(e, nullptr);
        e->setFocus();
        e->selectAll();
        qav::test::typeText(e, text);
        emit e->editingFinished();
        QCoreApplication::processEvents();
    }

    // A commission row of an agent; returns its ID.
    int64_t commissionRow(int64_t agent, const std::string& period, const std::string& order, double net,
                          double commission, const std::string& status = "bezahlt",
                          const std::string& paid = "2026-03-10 00:00:00", const std::string& invoiced = "2026-03-01 00:00:00")
    {
        int64_t id = integer("SELECT COALESCE(MAX(ID), 0) + 1 FROM QAVVertreterUmsatz");
        exec("INSERT INTO QAVVertreterUmsatz (ID, ID_REL, CZeitraum, cAuftragsNr, cKundenNr, cKunde, nAnzahl, fNetto, "
             "fBrutto, fDB, fProvision, Status, DSTyp, dRechDat, dZahlDat, dErstellt, dAuftrag, cWaehrung, fFaktor, "
             "cHersteller) VALUES ("
             + std::to_string(id) + "," + std::to_string(agent) + "," + quoted(period) + "," + quoted(order)
             + ",'K1','Kunde 1',1," + std::to_string(net) + "," + std::to_string(net * 1.19) + ","
             + std::to_string(net / 2) + "," + std::to_string(commission) + "," + quoted(status) + ",'A',"
             + (invoiced.empty() ? "NULL" : quoted(invoiced)) + "," + (paid.empty() ? "NULL" : quoted(paid)) + ","
             + quoted(invoiced.empty() ? "2026-03-01 00:00:00" : invoiced) + ",'2026-02-20 00:00:00','EUR',1,'Hersteller A')");
        return id;
    }
};

} // namespace qav::masterdata::test
