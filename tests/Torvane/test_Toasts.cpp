/*
 * Checks two singleton popups, a tip dialog that hides by timer and a message label that fades by
 * animation, against real clocks. The fixtures release the singleton after each test, so the next
 * test creates it anew and settles its parent or calling thread. The tests wait through
 * QTest::qWait and qWaitFor, which run the event loop, since timers, animations and calls queued
 * from a worker thread advance only there.
 */
#include "CTipDlg.h"
#include "FancyMessageBox.h"

#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <thread>

namespace {

struct TipFixture : ::testing::Test {
    void TearDown() override { CTipDlg::release(); }
};

struct FancyFixture : ::testing::Test {
    void TearDown() override { FancyMessageBox::release(); }
};

} // namespace

TEST_F(TipFixture, InstanceIsMadeOnceWhicheverFormComesFirst)
{
    CTipDlg* bare = CTipDlg::instance();
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->parentWidget(), nullptr);
    QWidget window;
    // The parent counts only in the call that creates the tip; a later call gets the existing
    // object unchanged.
    EXPECT_EQ(CTipDlg::instance(&window), bare);
    EXPECT_EQ(bare->parentWidget(), nullptr);
    EXPECT_TRUE(bare->isHidden());
    EXPECT_EQ(bare->tipText(), "Frequent operations, please try again later");
    EXPECT_TRUE(bare->windowFlags() & Qt::WindowStaysOnTopHint);
    CTipDlg::release();
    EXPECT_EQ(CTipDlg::instance(&window)->parentWidget(), &window);
}

TEST_F(TipFixture, ParentTakingTheTipAlongLeavesNoDanglingInstance)
{
    auto* window = new QWidget;
    CTipDlg* tip = CTipDlg::instance(window);
    ASSERT_EQ(tip->parentWidget(), window);
    // Deleting a QWidget deletes its children, so tip must not be used from here on and instance()
    // has to make a new object.
    delete window;
    CTipDlg* fresh = CTipDlg::instance();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->parentWidget(), nullptr);
    fresh->setTipText("still works");
    EXPECT_EQ(fresh->tipText(), "still works");
}

// A second showTip while shown only swaps the text: the tip still hides
// 1500 ms after it was first shown; after hiding it shows again in full.
TEST_F(TipFixture, HideTimerRunsFromTheFirstShow)
{
    QWidget window;
    window.show();
    CTipDlg* tip = CTipDlg::instance(&window);
    auto* timer = tip->findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isSingleShot());

    QElapsedTimer clock;
    clock.start();
    tip->setTipText("first");
    tip->showTip();
    const qint64 shown = clock.elapsed();
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(timer->interval(), 1500);

    QTest::qWait(1000);
    tip->setTipText("second");
    tip->showTip();
    EXPECT_EQ(tip->findChild<QLabel*>("label_Tip")->text(), "second");
    EXPECT_TRUE(tip->isVisible());
    // The second call did not restart the timer.
    EXPECT_LT(timer->remainingTime(), 1000);

    EXPECT_TRUE(QTest::qWaitFor([&] { return tip->isHidden(); }, 3000));
    EXPECT_GE(clock.elapsed(), 1400); // coarse timers may fire 5% early
    EXPECT_LT(clock.elapsed(), shown + 1500 + 1200);

    tip->showTip();
    EXPECT_TRUE(tip->isVisible());
    EXPECT_TRUE(timer->isActive());
    EXPECT_GT(timer->remainingTime(), 1400);
}

TEST_F(FancyFixture, LabelWidthFollowsTheText)
{
    FancyMessageBox::showText(QString());
    FancyMessageBox* box = FancyMessageBox::instance();
    EXPECT_EQ(box->size(), QSize(20, 50));
    FancyMessageBox::showText("Exported 12 files");
    // 20 pixels is the width without text, so the text itself must add more than 50; the exact
    // figure depends on the font.
    EXPECT_GT(box->width(), 20 + 50);
    EXPECT_EQ(box->height(), 50);
    EXPECT_TRUE(box->isVisible());
}

TEST_F(FancyFixture, NewTextRestartsTheFadeFromTransparent)
{
    FancyMessageBox* box = FancyMessageBox::instance();
    FancyMessageBox::showText("one");
    QTest::qWait(300);
    EXPECT_GT(box->opacity(), 0.0);
    // The wait lets the fade get under way, so that a restart shows as a smaller currentTime().
    const int before = box->animation()->currentTime();
    EXPECT_GT(before, 0);
    FancyMessageBox::showText("two");
    EXPECT_LT(box->animation()->currentTime(), before);
    EXPECT_EQ(box->animation()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(box->text(), "two");
}

TEST_F(FancyFixture, TextFromAWorkerThreadIsShownByTheLabelsThread)
{
    FancyMessageBox* box = FancyMessageBox::instance();
    std::thread worker([] { FancyMessageBox::showText("from worker"); });
    worker.join();
    // This thread has not run its event loop since the call, so the text can arrive only during
    // the wait below.
    EXPECT_NE(box->text(), "from worker"); // nothing changed on the worker
    EXPECT_TRUE(QTest::qWaitFor([&] { return box->text() == "from worker"; }, 1000));
    EXPECT_TRUE(box->isVisible());
}

TEST_F(FancyFixture, WorkerFirstCallMakesTheLabelOnTheGuiThread)
{
    std::thread worker([] { FancyMessageBox::showText("early"); });
    worker.join();
    EXPECT_TRUE(QTest::qWaitFor([] {
        return FancyMessageBox::instance()->text() == "early";
    }, 1000));
    // A QWidget must belong to the GUI thread, even when the first call comes from a worker.
    EXPECT_EQ(FancyMessageBox::instance()->thread(), QThread::currentThread());
}
