// The program's fixed colours: each is a text colour with its background, and both read
// on each other; nothing outside their one place fixes a colour; the focused entry keeps
// its text legible under a dark desktop palette.
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTextStream>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "tests/ui/UiTestSupport.h"
#include "ui/FixedColours.h"
#include "ui/FocusHighlightClass.h"

namespace qav::ui {
namespace {

TEST(FixedColours, EveryPairIsWholeAndReads)
{
    for (const auto& [name, pair] : colours::allPairs()) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(pair.isSet());
        // The focus indicator is a symbol beside its entry, which asks less of it.
        const double least = std::string_view(name) == "focusIndicator" ? 3.0 : 4.5;
        EXPECT_GE(contrastRatio(pair.text(), pair.background()), least);
    }
}

TEST(FixedColours, TheContrastRatioRunsFromOneToTwentyOne)
{
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(QColor(53, 53, 53), QColor(53, 53, 53)), 1.0, 1e-9);
    // The unreadable pairs of a dark desktop: white on light yellow, dark purple on dark grey.
    EXPECT_LT(contrastRatio(Qt::white, QColor(255, 255, 128)), 1.2);
    EXPECT_LT(contrastRatio(QColor(64, 0, 64), QColor(42, 42, 42)), 1.5);
}

// The program's sources (not the tests'), each with its text.
std::vector<std::pair<QString, QString>> programSources()
{
    std::vector<std::pair<QString, QString>> files;
    const QString root = QStringLiteral(QAV_SOURCE_DIR);
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    static const QRegularExpression skipped(QStringLiteral("^(tests|bench|build[^/]*|\\.[^/]*)/"));
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(root.size() + 1);
        if (skipped.match(relative).hasMatch())
            continue;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            files.emplace_back(relative, QString::fromUtf8(f.readAll()));
    }
    return files;
}

TEST(FixedColours, NoSourceFixesAColourOutsideTheirOnePlace)
{
    // A colour written down anywhere else would escape the pairing rule.
    static const QRegularExpression literal(
        QStringLiteral("QColor\\s*[({]\\s*(\\d|0x)|Qt::(white|black|red|green|blue|cyan|magenta|yellow|gray|"
                       "darkGray|lightGray|dark[A-Z]\\w*)\\b|setStyleSheet\\s*\\(|\\brgba?\\s*\\("));
    const auto files = programSources();
    ASSERT_GT(files.size(), 100u) << QAV_SOURCE_DIR;
    for (const auto& [name, text] : files) {
        if (name == QStringLiteral("ui/FixedColours.h"))
            continue;
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            const QString code = lines[i].section(QStringLiteral("//"), 0, 0);
            EXPECT_FALSE(literal.match(code).hasMatch())
                << name.toStdString() << ":" << i + 1 << ": " << lines[i].trimmed().toStdString();
        }
    }
}

TEST(FixedColours, EverySourceSetsABackgroundTogetherWithItsText)
{
    // A palette role or an item colour set alone leaves its partner to the desktop.
    struct Partners {
        const char* one;
        const char* other;
    };
    const Partners partners[] = {
        {"QPalette::Base", "QPalette::Text"},
        {"QPalette::Window", "QPalette::WindowText"},
        {"QPalette::Button", "QPalette::ButtonText"},
        {"QPalette::Highlight", "QPalette::HighlightedText"},
        {"setForeground(", "setBackground("},
    };
    // A palette role counts where a setColor names it; an item colour where it is called,
    // but for the surfaces without text (the frame's workspace).
    auto sets = [](const QString& text, const char* what) {
        const QString escaped = QRegularExpression::escape(QString::fromLatin1(what));
        const QRegularExpression pattern(
            QString::fromLatin1(what).endsWith(QLatin1Char('('))
                ? escaped + QStringLiteral("(?![^;]*colours::(workspace|previewSurround|focusBox))")
                : QStringLiteral("setColor\\s*\\([^;]*") + escaped + QStringLiteral("\\b"));
        return pattern.match(text).hasMatch();
    };
    for (const auto& [name, text] : programSources()) {
        if (name == QStringLiteral("ui/FixedColours.h"))
            continue;
        for (const Partners& p : partners) {
            EXPECT_EQ(sets(text, p.one), sets(text, p.other))
                << name.toStdString() << " sets only one of " << p.one << " and " << p.other;
        }
    }
}

TEST(FixedColours, TheFocusedEntryReadsUnderADarkPalette)
{
    test::app();
    test::ScopedDarkPalette dark;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new QLineEdit(QStringLiteral("2024"), &window);
    auto* second = new QLineEdit(QStringLiteral("2025"), &window);
    layout->addWidget(first);
    layout->addWidget(second);
    window.show();
    auto* highlight = new FocusHighlightClass(&window);
    highlight->init(FocusHighlightClass::standard());
    for (QLineEdit* entry : {first, second}) {
        entry->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        ASSERT_EQ(highlight->control(), entry);
        const QPalette p = entry->palette();
        EXPECT_EQ(p.color(QPalette::Base), QColor(255, 255, 128));
        EXPECT_GE(contrastRatio(p.color(QPalette::Text), p.color(QPalette::Base)), 4.5);
        const QPalette mark = highlight->indicatorWidget()->palette();
        EXPECT_GE(contrastRatio(mark.color(QPalette::WindowText), mark.color(QPalette::Window)), 3.0);
    }
    // The entry left behind has the dark palette's own pair again.
    EXPECT_EQ(first->palette().color(QPalette::Text), QColor(Qt::white));
    EXPECT_EQ(first->palette().color(QPalette::Base), QColor(42, 42, 42));
}

} // namespace
} // namespace qav::ui
