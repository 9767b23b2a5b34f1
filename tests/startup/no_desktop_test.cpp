// Both programs started without a graphical desktop: a German message naming what is
// missing, and exit code 1, instead of Qt's abort with its English advice to reinstall.
#include <QProcess>
#include <QTemporaryDir>
#include <gmock/gmock.h>

#include "ui/DesktopRequired.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(NoDesktop, EachProgramSaysItNeedsAGraphicalDesktopAndEndsWithOne)
{
    struct Case {
        const char* program;
        const char* path;
        const char* display; // nullptr: DISPLAY not set
    };
    const Case cases[] = {
        {"qavaddon50", QAVADDON50, nullptr},
        {"qavaddon50", QAVADDON50, ":9876"}, // a DISPLAY without an X server
        {"kivlview", KIVLVIEW, nullptr},
        {"kivlview", KIVLVIEW, ":9876"},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " DISPLAY=" + (c.display ? c.display : "(none)"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME"})
            env.remove(QString::fromLatin1(name));
        if (c.display)
            env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(folder.path());
        program.start(QString::fromLatin1(c.path), {QStringLiteral("1")});
        ASSERT_TRUE(program.waitForFinished(60000));
        const std::string err = program.readAllStandardError().toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err;
        EXPECT_EQ(program.exitCode(), 1) << err;
        EXPECT_THAT(err, HasSubstr(qav::ui::NoDesktopText));
        EXPECT_THAT(err, Not(HasSubstr("Reinstalling")));
    }
}

} // namespace
