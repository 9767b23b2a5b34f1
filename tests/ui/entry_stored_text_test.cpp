// An entry whose picture shows fewer characters than its field holds: the stored text stays
// whole while the entry is left as it shows it, so saving another field of the form never
// cuts it; a text the user types replaces it.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "data/Field.h"
#include "data/Record.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "ui/Bindings.h"
#include "tests/ui/UiTestSupport.h"

namespace qav::ui {
namespace {

struct Script : data::Record {
    data::TextField description{this, "DESCRIPTION", data::FieldType::String, 1000};
};

TEST(EntryStoredText, AnUneditedEntryKeepsTheWholeStoredText)
{
    test::app();
    ScopedMessageRecorder messages;
    const std::string longText = std::string(300, 'a') + "Ende";
    struct Case {
        const char* name;
        std::string stored;
        const char* typed; // nullptr: left as shown
        std::string after;
    };
    const Case cases[] = {
        {"longer than the picture, left as shown", longText, nullptr, longText},
        {"longer than the picture, typed over", longText, "neu", "neu"},
        {"within the picture, left as shown", "kurz", nullptr, "kurz"},
        {"within the picture, typed over", "kurz", "länger", "länger"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script rec;
        rec.description = c.stored;
        Bindings bindings;
        QLineEdit entry;
        bindings.entry(&entry, rec.description, "@s255");
        ASSERT_EQ(entry.text().size(), std::min<qsizetype>(255, qsizetype(c.stored.size())));
        if (c.typed) {
            entry.selectAll();
            test::typeText(&entry, QString::fromUtf8(c.typed));
        }
        ASSERT_TRUE(bindings.takeAll());
        EXPECT_EQ(clip(rec.description.str()), c.after);
    }
}

} // namespace
} // namespace qav::ui
