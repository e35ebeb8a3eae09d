/*
 * Takes a tab bar through adding, scrolling, removing and selecting tabs and checks its layout and
 * bookkeeping. Bar builds a shown bar of known size, and its expectConsistent works out positions
 * and widths again from the tabs themselves to compare them with the bar's own counters. The
 * scrolling tests call it after their changes, so a counter that drifts is caught near the step
 * that caused it. Overflow is found by comparing widths with availableWidth, since tab widths
 * depend on the font.
 */
#include "CParalleButton.h"
#include "CParalleTabBar.h"

#include <QButtonGroup>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

struct Bar {
    explicit Bar(int width, int tabs, int height = 22)
    {
        bar.resize(width, height);
        bar.show();
        for (int i = 0; i < tabs; ++i)
            bar.addTab(QStringLiteral("Page %1").arg(i));
    }

    // Checks the counters against the tabs as they are.
    void expectConsistent() const
    {
        int total = 0, visible = 0;
        // A fatal check here leaves only this function; the calling test carries on.
        ASSERT_GE(bar.firstVisible(), 0);
        ASSERT_TRUE(bar.count() == 0 || bar.firstVisible() < bar.count());
        int x = 0;
        for (int i = 0; i < bar.count(); ++i) {
            // A tab counts for its width less the slant, because the next one overlaps it by that
            // much. With a slant of 12, widths 60 and 70 give x positions 0 and 48 and a total of
            // 106.
            const int w = bar.tab(i)->width() - CParalleButton::kSlant;
            total += w;
            // Visible means from the first visible index onwards. Tabs running past the right edge
            // still count and are not hidden, which is why visibleWidth can exceed availableWidth.
            if (i >= bar.firstVisible()) {
                visible += w;
                EXPECT_FALSE(bar.tab(i)->isHidden()) << i;
                EXPECT_EQ(bar.tab(i)->x(), x) << i;
                x += w;
            } else {
                EXPECT_TRUE(bar.tab(i)->isHidden()) << i;
            }
        }
        EXPECT_EQ(bar.totalWidth(), total);
        EXPECT_EQ(bar.visibleWidth(), visible);
    }

    CParalleTabBar bar;
};

} // namespace

TEST(CParalleTabBar, TabsOverlapBySlantAndArrowsStayHiddenWhileTheyFit)
{
    Bar b(400, 3);
    EXPECT_EQ(b.bar.availableWidth(), 330);
    const int w0 = b.bar.tab(0)->width(), w1 = b.bar.tab(1)->width(), w2 = b.bar.tab(2)->width();
    EXPECT_EQ(b.bar.tab(0)->x(), 0);
    EXPECT_EQ(b.bar.tab(1)->x(), w0 - 12);
    EXPECT_EQ(b.bar.tab(2)->x(), w0 - 12 + w1 - 12);
    // Three slants of 12, so the last tab is reduced as well although nothing overlaps it.
    EXPECT_EQ(b.bar.totalWidth(), w0 + w1 + w2 - 36);
    EXPECT_EQ(b.bar.tab(1)->height(), 22);
    EXPECT_LE(b.bar.totalWidth(), 330);
    EXPECT_TRUE(b.bar.leftArrow()->isHidden());
    EXPECT_TRUE(b.bar.rightArrow()->isHidden());
    // Close button at the right, vertically centred; arrows just before it.
    EXPECT_EQ(b.bar.closeButton()->geometry(), QRect(400 - 17 - 6, 3, 17, 16));
    EXPECT_EQ(b.bar.rightArrow()->x(), 377 - 11);
    EXPECT_EQ(b.bar.leftArrow()->x(), 377 - 25);
    b.expectConsistent();
}

TEST(CParalleTabBar, TabsAddedBeforeTheBarHasItsHeightFitWhenItGetsIt)
{
    CParalleTabBar bar;
    // With no height yet, the tabs cannot get their final shape; the later resize has to lay them
    // out again.
    bar.resize(400, 0);
    bar.addTab("Main");
    bar.addTab("1");
    bar.resize(400, 22);
    bar.show();
    const int w0 = bar.tab(0)->width();
    EXPECT_EQ(bar.tab(0)->height(), 22);
    EXPECT_EQ(bar.tab(1)->x(), w0 - 12);
    EXPECT_EQ(bar.totalWidth(), w0 + bar.tab(1)->width() - 24);
    EXPECT_EQ(bar.visibleWidth(), bar.totalWidth());
}

TEST(CParalleTabBar, OverflowShowsArrowsAndScrolls)
{
    Bar b(300, 6);
    // Fatal, because the scrolling below means nothing unless the six tabs overflow.
    ASSERT_GT(b.bar.totalWidth(), b.bar.availableWidth());
    EXPECT_FALSE(b.bar.leftArrow()->isHidden());
    EXPECT_FALSE(b.bar.rightArrow()->isHidden());

    b.bar.rightArrow()->click();
    EXPECT_EQ(b.bar.firstVisible(), 1);
    b.expectConsistent();
    // Scrolls until the remaining tabs fit. Each step takes one tab's width off, so the loop ends.
    while (b.bar.visibleWidth() > b.bar.availableWidth())
        b.bar.onNxtOne();
    const int last = b.bar.firstVisible();
    b.bar.onNxtOne(); // nothing more to scroll
    EXPECT_EQ(b.bar.firstVisible(), last);
    b.expectConsistent();

    b.bar.leftArrow()->click();
    EXPECT_EQ(b.bar.firstVisible(), last - 1);
    // More steps than there are tabs, so the index has to stop at 0.
    for (int i = 0; i < 10; ++i)
        b.bar.onPreOne();
    EXPECT_EQ(b.bar.firstVisible(), 0);
    b.expectConsistent();
}

// Removing tabs while scrolled keeps the first-visible index on a tab,
// keeps the counters true and never spins.
TEST(CParalleTabBar, RemoveWhileScrolledKeepsIndexAndWidthsSound)
{
    Bar b(300, 8);
    b.bar.onNxtOne();
    b.bar.onNxtOne();
    b.bar.onNxtOne();
    ASSERT_EQ(b.bar.firstVisible(), 3);

    b.bar.removeTab(0); // before the first visible tab
    b.expectConsistent();
    // A tab before the first visible one is gone, so the index drops from 3 to 2 and the same tab,
    // "Page 3", stays leftmost.
    EXPECT_EQ(b.bar.firstVisible(), 2);
    EXPECT_EQ(b.bar.tab(2)->text(), "Page 3");

    while (b.bar.visibleWidth() > b.bar.availableWidth())
        b.bar.onNxtOne();
    b.bar.removeTab(b.bar.count() - 1); // the last tab, while scrolled to the end
    b.expectConsistent();

    // Continues down to an empty bar, where the index must be back at 0.
    while (b.bar.count() > 0) {
        b.bar.removeTab(b.bar.count() - 1);
        b.expectConsistent();
    }
    EXPECT_EQ(b.bar.firstVisible(), 0);
    EXPECT_TRUE(b.bar.leftArrow()->isHidden());
}

TEST(CParalleTabBar, RemovingUntilAllFitShowsEveryTabAndHidesArrows)
{
    Bar b(300, 6);
    while (b.bar.visibleWidth() > b.bar.availableWidth())
        b.bar.onNxtOne();
    // Without a scrolled start, the final index of 0 would prove nothing.
    ASSERT_GT(b.bar.firstVisible(), 0);
    // Uses the total, hidden tabs included, so it stops as soon as all of them would fit.
    while (b.bar.totalWidth() > b.bar.availableWidth())
        b.bar.removeTab(b.bar.count() - 1);
    EXPECT_EQ(b.bar.firstVisible(), 0);
    EXPECT_TRUE(b.bar.leftArrow()->isHidden());
    EXPECT_TRUE(b.bar.rightArrow()->isHidden());
    b.expectConsistent();
}

TEST(CParalleTabBar, RemovedTabsLeaveIndicesAndIdsOfTheOthers)
{
    Bar b(400, 3);
    QSignalSpy right(&b.bar, &CParalleTabBar::RClicked);
    QSignalSpy clicked(&b.bar, &CParalleTabBar::clicked);
    b.bar.removeTab(0);
    // Positions outside the bar are ignored.
    b.bar.removeTab(-1);
    b.bar.removeTab(9);
    ASSERT_EQ(b.bar.count(), 2);
    b.expectConsistent();
    for (int i = 0; i < 2; ++i) {
        CParalleButton* tab = b.bar.tab(i);
        // Index and group id are kept from when the tab was added: position 0 now holds the tab
        // with id 1. Signals carry that id, not the position.
        EXPECT_EQ(tab->index(), i + 1);
        EXPECT_EQ(b.bar.buttonGroup()->id(tab), i + 1);
        // The middle avoids the slanted ends, where neighbours overlap.
        const QPoint inside(tab->width() / 2, tab->height() / 2);
        QTest::mouseClick(tab, Qt::RightButton, {}, inside);
        QTest::mouseClick(tab, Qt::LeftButton, {}, inside);
    }
    ASSERT_EQ(right.count(), 2);
    EXPECT_EQ(right.at(0).at(0).toInt(), 1);
    EXPECT_EQ(right.at(1).at(0).toInt(), 2);
    ASSERT_EQ(clicked.count(), 2);
    EXPECT_EQ(clicked.at(1).at(0).toInt(), 2);
}

TEST(CParalleTabBar, SetCurrentIndexChecksTheTabAndShowsCloseButtonPastTheFirst)
{
    Bar b(400, 3);
    QSignalSpy closed(&b.bar, &CParalleTabBar::closedClicked);
    EXPECT_TRUE(b.bar.setCurrentIndex(2));
    EXPECT_TRUE(b.bar.tab(2)->isChecked());
    EXPECT_FALSE(b.bar.closeButton()->isHidden());
    b.bar.closeButton()->click();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(b.bar.setCurrentIndex(0));
    EXPECT_TRUE(b.bar.tab(0)->isChecked());
    EXPECT_FALSE(b.bar.tab(2)->isChecked()); // exclusive group
    EXPECT_TRUE(b.bar.closeButton()->isHidden());
    // Three tabs allow 0 to 2; anything else is refused with false.
    EXPECT_FALSE(b.bar.setCurrentIndex(3));
    EXPECT_FALSE(b.bar.setCurrentIndex(-1));
}
