// The agents' list and the agent form on an MS-SQL tenant through FreeTDS: the list shows
// every agent, and a change made in the form is stored on the server.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>

#include "masterdata/ui/EditBerater.h"
#include "masterdata/ui/ListBerater.h"
#include "runtime/IniFile.h"
#include "tests/mssql/TdsTenantFixture.h"
#include "tests/ui/UiTestSupport.h"

namespace qav {
namespace {

using Fixture = test::TdsTenantFixture;
using masterdata::ui::EditBeraterWindow;
using masterdata::ui::ListBeraterWindow;

TEST_F(Fixture, TheAgentsListShowsEveryAgentAndItsFormStoresAChange)
{
    serveDemoTenant();
    if (IsSkipped())
        return;
    needApplication();
    test::ScopedIni ini(dir.file("QAVAddOn.INI"));
    const std::string agents = scalar("SELECT COUNT(*) FROM dbo.QAVVertreter");
    bool formOpened = false;
    {
        ListBeraterWindow w(ui::ContextRef::fresh());
        w.resize(1280, 800);
        test::later([&] {
            auto& list = w.list();
            EXPECT_EQ(std::to_string(list.rowCount()), agents);
            list.selectRow(1);
            test::later([&] {
                auto* form = qobject_cast<EditBeraterWindow*>(test::activeModal());
                ASSERT_NE(form, nullptr);
                formOpened = true;
                auto* name = qobject_cast<QLineEdit*>(form->control("VER:cName"));
                ASSERT_NE(name, nullptr);
                name->setFocus();
                name->selectAll();
                test::typeText(name, QStringLiteral("Neumann"));
                emit name->editingFinished();
                QCoreApplication::processEvents();
                EXPECT_TRUE(form->save());
            });
            EXPECT_EQ(list.perform(ui::BrowseAction::Change), ui::Response::Completed);
            w.finish(ui::Response::Completed);
        });
        w.run();
    }
    EXPECT_TRUE(formOpened);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM dbo.QAVVertreter WHERE cName = 'Neumann'"), "1");
    EXPECT_TRUE(server->received("UPDATE dbo.QAVVertreter SET"));
    EXPECT_TRUE(messages.recorder.texts().empty());
}

} // namespace
} // namespace qav
