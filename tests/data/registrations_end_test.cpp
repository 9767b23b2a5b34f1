// Objects that register with another leave it as they go, whichever of the two goes first:
// a table with its data context, a view with its table, a statement with its connection, a
// message service with the process. Each pair is made, used, and destroyed in both orders;
// what remains then still works (and, under AddressSanitizer, nothing reads freed memory).
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <functional>
#include <memory>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "data/View.h"
#include "data/odbc/Odbc.h"
#include "runtime/MessageService.h"
#include "tests/support/TenantTest.h"

using namespace qav;
using namespace qav::data;

namespace {

enum class Goes { OwnerFirst, MemberFirst };

class RegistrationEnd;

struct PairCase {
    const char* name;
    // Makes the pair, uses it, and destroys it in the order given.
    std::function<void(RegistrationEnd&, Goes)> run;
};
// Printed by its name: gtest would print its bytes, padding included.
void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class RegistrationEnd : public test::TenantTest, public ::testing::WithParamInterface<std::tuple<PairCase, Goes>> {
public:
    void SetUp() override
    {
        ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreter (ID, cVertreterNr, cName) VALUES (7, 'B7', 'Müller')"));
    }
    bool registered(const DataContext& c, const Table* t) const
    {
        return std::find(c.tables().begin(), c.tables().end(), t) != c.tables().end();
    }
    const std::string& tenantConnectString() const { return tenant.connectString(); }
};

TEST_P(RegistrationEnd, EitherMayGoFirst)
{
    if (HasFatalFailure())
        return;
    const auto& [pair, goes] = GetParam();
    pair.run(*this, goes);
}

// A table made on a context as the viewer's lists make theirs on a worker's context: read
// through, then freed before the context ends (or the context first).
void tableOnContext(RegistrationEnd& t, Goes goes)
{
    auto ctx = std::make_unique<DataContext>();
    auto table = std::make_unique<tables::QAVVertreterTable>(*ctx);
    ASSERT_TRUE(t.registered(*ctx, table.get()));
    ASSERT_EQ(table->access().open(), LevelBenign);
    table->ID = 7;
    table->get(table->QAVVertreter_PK);
    ASSERT_EQ(table->errorCode(), 0) << table->errorText();
    if (goes == Goes::MemberFirst) {
        const Table* gone = table.get();
        table.reset();
        EXPECT_FALSE(t.registered(*ctx, gone)) << "the context still knows the freed table";
        // The context's own tables still read.
        ASSERT_EQ(ctx->VER.access().open(), LevelBenign);
        ctx->VER.ID = 7;
        ctx->VER.get(ctx->VER.QAVVertreter_PK);
        EXPECT_EQ(ctx->VER.cName.str(), "Müller");
        ctx.reset();
    } else {
        ctx.reset();
        table.reset();
    }
}

// A view over a table of a context, opened and read.
void viewOnTable(RegistrationEnd&, Goes goes)
{
    auto ctx = std::make_unique<DataContext>();
    auto table = std::make_unique<tables::QAVVertreterTable>(*ctx);
    auto view = std::make_unique<View>(*table, &table->QAVVertreter_PK);
    ASSERT_EQ(view->open(), 0);
    ASSERT_EQ(view->next(), 0);
    EXPECT_EQ(table->cName.str(), "Müller");
    if (goes == Goes::MemberFirst) {
        view.reset();
        EXPECT_EQ(table->access().openCount(), 0) << "the view left its table open";
        table.reset();
    } else {
        table.reset();
        // A view whose table went reads nothing and closes quietly.
        EXPECT_NE(view->next(), 0);
        EXPECT_NE(view->errorCode(), 0);
        view->close();
        view.reset();
    }
    ctx.reset();
}

// A statement with an open cursor on its connection.
void statementOnConnection(RegistrationEnd& t, Goes goes)
{
    auto connection = std::make_unique<odbc::Connection>();
    odbc::Error error;
    ASSERT_TRUE(connection->connect(t.tenantConnectString(), error)) << error.message();
    auto statement = std::make_unique<odbc::Statement>(*connection);
    ASSERT_TRUE(statement->execDirect("SELECT cName FROM QAVVertreter", {}, error)) << error.message();
    ASSERT_EQ(statement->fetch(error), 1);
    if (goes == Goes::MemberFirst) {
        statement.reset();
        odbc::Statement again(*connection);
        EXPECT_TRUE(again.execDirect("SELECT COUNT(*) FROM QAVVertreter", {}, error)) << error.message();
        again.fetch(error);
        connection.reset();
    } else {
        connection.reset();
        Value v;
        EXPECT_FALSE(statement->get(1, odbc::ColumnKind::Text, v, error)) << "read through a freed connection";
        statement.reset();
    }
}

// A message service installed for the process, and the process's next message.
void installedMessageService(RegistrationEnd&, Goes goes)
{
    MessageService& before = messageService();
    auto service = std::make_unique<RecordingMessageService>();
    setMessageService(service.get());
    Message("eins");
    ASSERT_EQ(service->texts().size(), 1u);
    if (goes == Goes::MemberFirst) {
        service.reset();
        // The console's service answers now, not the freed one.
        EXPECT_EQ(Message("zwei", {}, Icon::None, BtnOk), unsigned(BtnOk));
    } else {
        setMessageService(&before);
        service.reset();
        EXPECT_EQ(&messageService(), &before);
    }
    setMessageService(&before);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, RegistrationEnd,
    ::testing::Combine(::testing::Values(PairCase{"TableOnItsContext", tableOnContext},
                                         PairCase{"ViewOnItsTable", viewOnTable},
                                         PairCase{"StatementOnItsConnection", statementOnConnection},
                                         PairCase{"InstalledMessageService", installedMessageService}),
                       ::testing::Values(Goes::OwnerFirst, Goes::MemberFirst)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name)
               + (std::get<1>(info.param) == Goes::OwnerFirst ? "_OwnerFirst" : "_MemberFirst");
    });

} // namespace
