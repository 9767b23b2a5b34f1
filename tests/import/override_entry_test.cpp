// The override dialog as a user meets it: what is typed as it opens goes into "Feld
// überschreiben" and replaces the current override; OK never returns the old one unseen.
#include "tests/import/ImportFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include "import/ui/ImportWindows.h"
#include "tests/ui/UiTestSupport.h"

namespace {

class OverrideEntryTest : public qav::import::test::ImportTest {
protected:
    void SetUp() override { qav::test::app(); }
};

TEST_F(OverrideEntryTest, TypingAsTheDialogOpensReplacesTheOverride)
{
    std::string typedInto;
    qav::test::later([&] {
        QWidget* dialog = qav::test::activeModal();
        ASSERT_NE(dialog, nullptr);
        dialog->activateWindow();
        qav::test::waitFor([&] { return QApplication::activeWindow() == dialog; }, 3000);
        // The keys go where the focus is, as they do for a user.
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        qav::test::typeText(focused, QStringLiteral("5"));
        if (auto* entry = qobject_cast<QLineEdit*>(focused))
            typedInto = entry->text().toStdString();
        dialog->findChild<QPushButton*>(QStringLiteral("OK"))->click();
    });
    EXPECT_EQ(qav::import::ui::UpdOverride("PROVISIONSPROZENTSATZ (DIREKTG", "1,5", nullptr),
              std::optional<std::string>("5"));
    EXPECT_EQ(typedInto, "5") << "typed into the override";
}

} // namespace
