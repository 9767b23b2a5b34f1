// The Qt message service: "|" breaks lines, buttons map both ways, and a worker thread's
// message is shown on the GUI thread while the worker waits for the answer.
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "ui/QtMessageService.h"
#include "tests/ui/UiTestSupport.h"

namespace qav::ui {
namespace {

class QtMessageServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::app();
        previous = &messageService();
        service = &installQtMessageService();
    }
    void TearDown() override
    {
        service->setBoxHook({});
        setMessageService(previous);
    }
    // Answers every box with the button of this text and records what it showed.
    void answerWith(const QString& buttonText)
    {
        service->setBoxHook([this, buttonText](QMessageBox& box) {
            shownText = box.text();
            shownTitle = box.windowTitle();
            shownIcon = box.icon();
            shownThread = QThread::currentThread();
            for (QAbstractButton* b : box.buttons())
                buttons << b->text();
            QTimer::singleShot(0, &box, [&box, buttonText] {
                for (QAbstractButton* b : box.buttons())
                    if (b->text() == buttonText)
                        b->click();
            });
        });
    }

    MessageService* previous = nullptr;
    QtMessageService* service = nullptr;
    QString shownText, shownTitle;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    QStringList buttons;
    QThread* shownThread = nullptr;
};

TEST_F(QtMessageServiceTest, BarsBreakLinesAndTheChosenButtonIsAnswered)
{
    answerWith(QStringLiteral("&Nein"));
    unsigned answer = Message("Erste Zeile|Zweite Zeile", "Frage", Icon::Question, BtnYes | BtnNo, BtnYes);
    EXPECT_EQ(answer, unsigned(BtnNo));
    EXPECT_EQ(shownText, QStringLiteral("Erste Zeile\nZweite Zeile"));
    EXPECT_EQ(shownTitle, QStringLiteral("Frage"));
    EXPECT_EQ(shownIcon, QMessageBox::Question);
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("&Ja"), QStringLiteral("&Nein")}));
}

TEST_F(QtMessageServiceTest, AWorkerThreadsMessageIsShownOnTheGuiThread)
{
    answerWith(QStringLiteral("OK"));
    std::atomic<unsigned> answer{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        answer = Message("Vom Worker", "Lauf", Icon::Exclamation);
        done = true;
    });
    EXPECT_TRUE(test::waitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(answer.load(), unsigned(BtnOk));
    EXPECT_EQ(shownThread, qApp->thread());
    EXPECT_EQ(shownText, QStringLiteral("Vom Worker"));
    EXPECT_EQ(shownIcon, QMessageBox::Warning);
}

// The program ending on a signal declines every message. A worker waiting on its message is
// let go with the declining answer while its box is still open and the GUI thread, under the
// box, waits for the worker to end (as the frame's close waits for running work); what the
// box then answers counts for nothing. A message asked after that is not shown at all.
TEST_F(QtMessageServiceTest, DecliningAllMessagesLetsAWorkerGoWhoseBoxIsStillOpen)
{
    struct Undecline {
        ~Undecline() { declineAllMessages(false); }
    } undecline;
    struct Case {
        const char* buttons;
        unsigned offered, defaultButton, declined;
    } const cases[] = {
        {"Yes/No/Cancel", BtnYes | BtnNo | BtnCancel, BtnYes, BtnCancel},
        {"Yes/No", BtnYes | BtnNo, BtnYes, BtnNo},
        {"OK", BtnOk, 0, BtnOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        declineAllMessages(false);
        std::atomic<bool> done{false};
        std::atomic<unsigned> answer{0};
        bool endedUnderTheBox = false;
        service->setBoxHook([&](QMessageBox& box) {
            QTimer::singleShot(0, &box, [&] {
                declineAllMessages();
                endedUnderTheBox = test::waitFor([&] { return done.load(); }, 30000);
                box.defaultButton() ? box.defaultButton()->click() : box.accept();
            });
        });
        std::thread worker([&] {
            answer = Message("Vom Worker", "Lauf", Icon::Question, c.offered, c.defaultButton);
            done = true;
        });
        EXPECT_TRUE(test::waitFor([&] { return done.load(); }, 60000));
        worker.join();
        EXPECT_TRUE(endedUnderTheBox) << "the worker waited for the box";
        EXPECT_EQ(answer.load(), c.declined);

        bool shown = false;
        service->setBoxHook([&shown](QMessageBox& box) {
            shown = true;
            QTimer::singleShot(0, &box, [&box] { box.accept(); });
        });
        EXPECT_EQ(Message("Danach", "Lauf", Icon::Question, c.offered, c.defaultButton), c.declined);
        EXPECT_FALSE(shown);
    }
}

TEST_F(QtMessageServiceTest, AKeyHeldDownFromBeforeDoesNotAnswerTheBox)
{
    // A held key reaches the box as repeats only; a key pressed on the box answers it.
    bool openAfterRepeats = false;
    service->setBoxHook([&openAfterRepeats](QMessageBox& box) {
        QTimer::singleShot(0, &box, [&box, &openAfterRepeats] {
            QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : box.defaultButton();
            for (QWidget* target : {focus, static_cast<QWidget*>(box.defaultButton()), static_cast<QWidget*>(&box)})
                for (int key : {int(Qt::Key_Return), int(Qt::Key_Escape), int(Qt::Key_Space)}) {
                    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
                    QApplication::sendEvent(target, &press);
                    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(), true);
                    QApplication::sendEvent(target, &release);
                }
            // A repeat whose mark is missing: its release and press come at the same moment.
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
            release.setTimestamp(1000);
            QApplication::sendEvent(focus, &release);
            QKeyEvent unmarked(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            unmarked.setTimestamp(1000);
            QApplication::sendEvent(focus, &unmarked);
            openAfterRepeats = box.isVisible();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            press.setTimestamp(1400);
            QApplication::sendEvent(box.defaultButton(), &press);
        });
    });
    const unsigned answer = Message("Gehalten", "Report.INI Error", Icon::Hand, BtnYes | BtnNo, BtnNo);
    EXPECT_TRUE(openAfterRepeats);
    EXPECT_EQ(answer, unsigned(BtnNo));
}

} // namespace
} // namespace qav::ui
