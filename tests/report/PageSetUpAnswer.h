#pragma once
// Answers the page set-up dialog once it is open: landscape, then OK or Cancel. A window
// other than the dialog is closed, after the test is told the dialog did not come.
#include <QApplication>
#include <QObject>
#include <QPageSetupDialog>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace qav::test {

inline void answerPageSetUpLandscape(QObject& context, bool ok = true)
{
    QTimer::singleShot(0, &context, [ok] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QPageSetupDialog*>(modal);
        auto* landscape = dialog ? dialog->findChild<QRadioButton*>(QStringLiteral("landscape")) : nullptr;
        EXPECT_NE(landscape, nullptr) << "the page set-up dialog with its orientation";
        if (landscape)
            landscape->click();
        if (dialog)
            ok ? dialog->accept() : dialog->reject();
        else if (modal)
            modal->close();
    });
}

} // namespace qav::test
