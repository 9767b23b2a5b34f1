#pragma once
// Answers the page set-up dialog once it is open: landscape, then OK or Cancel. A window
// other than the dialog is closed, after the test is told the dialog did not come.
#include <QApplication>
#include <QComboBox>
#include <QPageSize>
#include <QObject>
#include <QPageSetupDialog>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

namespace qav::test {

// Answers with the paper `paper` too (when given), chosen in the dialog's list of papers.
inline void answerPageSetUp(QObject& context, std::optional<QPageSize::PageSizeId> paper, bool ok = true)
{
    QTimer::singleShot(0, &context, [paper, ok] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QPageSetupDialog*>(modal);
        auto* landscape = dialog ? dialog->findChild<QRadioButton*>(QStringLiteral("landscape")) : nullptr;
        EXPECT_NE(landscape, nullptr) << "the page set-up dialog with its orientation";
        if (paper && dialog) {
            bool found = false;
            for (QComboBox* papers : dialog->findChildren<QComboBox*>())
                for (int i = 0; i < papers->count() && !found; ++i)
                    if (papers->itemData(i).metaType() == QMetaType::fromType<QPageSize>()
                        && papers->itemData(i).value<QPageSize>().id() == *paper) {
                        papers->setCurrentIndex(i);
                        found = true;
                    }
            EXPECT_TRUE(found) << "the paper in the page set-up dialog's list";
        }
        if (landscape)
            landscape->click();
        if (dialog)
            ok ? dialog->accept() : dialog->reject();
        else if (modal)
            modal->close();
    });
}

inline void answerPageSetUpLandscape(QObject& context, bool ok = true) { answerPageSetUp(context, std::nullopt, ok); }

} // namespace qav::test
