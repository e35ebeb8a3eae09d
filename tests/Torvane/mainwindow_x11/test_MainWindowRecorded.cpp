// The whole window on a small image the recorder simulator makes for the
// test, its two days in two months (2026-04-30 and 2026-05-01, eight
// 3-second files each on one channel): the panes after Stop, another
// month's day picked by the arrows during play, a day without records
// picked during play, and a copy of the image cut short, played by the Play
// button and by a double-click in the tree.
#include "MainWindowTestSupport.h"

#include "AppConfig.h"
#include "CCalendar.h"
#include "CCarStatusShow.h"
#include "CDiskManagePage.h"
#include "CDiskRecordThread.h"
#include "CGlobalAppData.h"
#include "CQuorbinApi.h"
#include "CTabFrame.h"
#include "CTimeBar.h"
#include "CTimeCanvas.h"
#include "CToolBar.h"
#include "CVideoWidget.h"
#include "QSubWidget.h"
#include "ShownPictures.h"
#include "Torvane.h"
#include "support/Recsim.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// Last: the X headers define macros that clash with the ones above.
#include "support/XInput.h"

namespace {

using nlohmann::json;

const QDate kApril30(2026, 4, 30), kMay1(2026, 5, 1);

// "2026-04-30 10:00:09" as a day and its second.
QDate dayOf(const json& file)
{
    return QDate::fromString(QString::fromStdString(file["start"].get<std::string>().substr(0, 10)),
                             "yyyy-MM-dd");
}
int secondOf(const std::string& at)
{
    const QTime t = QTime::fromString(QString::fromStdString(at.substr(11)), "HH:mm:ss");
    return t.msecsSinceStartOfDay() / 1000;
}

class MainWindowRecorded : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string why;
        s_ok = RecordScenario(
            "torvane-months", "months",
            "[recorder]\nname = months\ndate = 2026-04-30\nstart = 10:00:00\ndays = 2\n"
            "channels = 1\nfiles_per_day = 8\nfile_seconds = 3\ngap_seconds = 0\n"
            "width = 320\nheight = 240\nfps = 25\ngop = 25\nqp = 10\nnoise = 100\n"
            "pictures_per_day = 0\nseed = 3\njobs = 2\n\n"
            "[disk]\nsize_mib = 1024\nwrap = bare\n\n[backup]\nenabled = 0\n",
            &s_disk, &why);
        if (!s_ok)
            std::fprintf(stderr, "%s\n", why.c_str());
    }
    static void TearDownTestSuite() { RemoveScenario(&s_disk); }

    void SetUp() override { ASSERT_TRUE(s_ok) << "the simulator made no image"; }
    void TearDown() override { closeWindow(&window); }

    // The window on the image at path, its newest day (the 1st of May) shown.
    void open(const std::string& path) { openWindowOn(path, kMay1, 0, &window); }

    // The month arrow back, through the X server: April's last record day.
    void previousMonth()
    {
        clickWidget(window->calendar()->arrow(0));
        // The worker's answers shown: the time line and the tree on the 30th.
        ASSERT_TRUE(waitUntil([&] {
            QTreeWidgetItem* day = window->tabFrame()->diskManagePage()->openDay();
            return CGlobalAppData::instance()->diskDate() == kApril30 &&
                   !CDiskRecordThread::instance()->isBusy() &&
                   !CDiskRecordThread::instance()->fileLists().isEmpty() &&
                   window->timeBar()->canvas->date == kApril30 && day != nullptr &&
                   day->text(0) == "2026-04-30";
        }));
    }

    // The file's first picture's code.
    static shown::FrameCode firstCode(const json& file)
    {
        const json& c = file["first_code"];
        return shown::FrameCode{c["channel"].get<int>(), c["stamp"].get<uint32_t>(),
                                c["in_second"].get<int>(), c["in_file"].get<int>()};
    }

    // The first picture that the pane shows from day on.
    std::optional<shown::FrameCode> firstShownOn(const QDate& day)
    {
        const uint32_t from = static_cast<uint32_t>(QDateTime(day, QTime(0, 0), Qt::UTC).toSecsSinceEpoch());
        std::optional<shown::FrameCode> seen;
        waitUntil([&] {
            for (const shown::ShownPicture& p : shown::ShownPictures<CVideoWidget>(window.get()))
                if (p.code && p.code->stamp >= from && p.code->stamp < from + 86400)
                    seen = p.code;
            return seen.has_value();
        });
        return seen;
    }

    static bool s_ok;
    static SimulatedDisk s_disk;
    std::unique_ptr<Torvane> window;
};

bool MainWindowRecorded::s_ok = false;
SimulatedDisk MainWindowRecorded::s_disk;

// Stop takes the last picture and the speed text off the panes at once:
// every pane's drawing surface, read from the screen, is black.
TEST_F(MainWindowRecorded, StopLeavesThePanesBlack)
{
    open(s_disk.image);
    ASSERT_FALSE(HasFailure());
    window->timeBar()->onSetCurrentTimePos(kMay1, 10 * 3600 + 3);
    clickCommand(window.get(), 1);
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<shown::ShownPicture> now = shown::ShownPictures<CVideoWidget>(window.get());
        return std::any_of(now.begin(), now.end(), [](const auto& p) { return p.code.has_value(); });
    })) << "nothing played";

    clickCommand(window.get(), 3);
    ASSERT_TRUE(waitUntil([&] {
        return !CDiskRecordThread::instance()->isBusy() &&
               CQuorbinApi::instance()->getPlayStatus() == 0;
    }));
    // What each surface shows, grabbed from the root window as a screenshot
    // sees it: no code, no text, nothing but black.
    std::vector<QRect> surfaces;
    for (QSubWidget* pane : window->findChildren<QSubWidget*>())
        if (pane->isVisible() && pane->nativeFrame()->isVisible())
            surfaces.push_back(QRect(pane->nativeFrame()->mapToGlobal(QPoint(0, 0)),
                                     pane->nativeFrame()->size()));
    ASSERT_FALSE(surfaces.empty());
    QRect lit;
    const bool black = waitUntil([&] {
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
            QImage::Format_RGB32);
        for (const QRect& r : surfaces)
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if ((shot.pixel(x, y) & 0xFFFFFF) != 0) {
                        lit = r;
                        return false;
                    }
        return true;
    }, 10000);
    const std::vector<shown::ShownPicture> after = shown::ShownPictures<CVideoWidget>(window.get());
    EXPECT_TRUE(black) << "a pane keeps what was drawn before Stop at " << lit.x() << "," << lit.y()
                       << "\n" << shown::Describe(after);
    shootRoot("recorded-after-stop");
}

// The month arrow during play: the panes play the other month's day from
// its first picture, not on from the time the old day had reached.
TEST_F(MainWindowRecorded, AnotherMonthsDayPickedByTheArrowsDuringPlayPlaysFromItsFirstPicture)
{
    const json& files = s_disk.manifest["files"];
    open(s_disk.image);
    ASSERT_FALSE(HasFailure());
    CQuorbinApi* lib = CQuorbinApi::instance();
    window->timeBar()->onSetCurrentTimePos(kMay1, 10 * 3600 + 12);
    clickCommand(window.get(), 1);
    ASSERT_TRUE(waitUntil([&] {
        return lib->getPlayStatus() == 1 && window->timeBar()->currentTime() >= 10 * 3600 + 13;
    }));
    // Play shows and its time runs while the worker may still be opening the
    // other channels: a month asked for then is refused with the busy toast,
    // the calendar left on the 1st of the month before.
    ASSERT_TRUE(waitUntil([] { return !CDiskRecordThread::instance()->isBusy(); }));
    ToastsSeen toasts;

    QElapsedTimer sinceClick;
    sinceClick.start();
    clickWidget(window->calendar()->arrow(0));
    const std::optional<shown::FrameCode> first = firstShownOn(kApril30);
    ASSERT_TRUE(first.has_value()) << "nothing of the 30th shown: " << shownState(window.get())
                                   << "; toasts: " << toasts.texts.join(" | ").toStdString();
    // A loaded machine reads the screen late: play has run on since.
    const uint32_t waited = static_cast<uint32_t>(sinceClick.elapsed() / 1000);
    const shown::FrameCode expected = firstCode(files.front());
    ASSERT_EQ(dayOf(files.front()), kApril30);
    EXPECT_EQ(first->channel, expected.channel);
    EXPECT_GE(first->stamp, expected.stamp);
    // From the day's first picture on, no further on than the time the
    // screen took to read, and short of the 1st's time of day (10:00:13 on).
    EXPECT_LE(first->stamp, expected.stamp + 2 + waited)
        << "read " << waited << " s after the click: " << framecode::Describe(*first);
    const uint32_t oldTimeOfDay =
        static_cast<uint32_t>(QDateTime(kApril30, QTime(10, 0, 13), Qt::UTC).toSecsSinceEpoch());
    EXPECT_LT(first->stamp, oldTimeOfDay) << framecode::Describe(*first);
    // The calendar and the time line follow the worker's answers.
    EXPECT_TRUE(waitUntil([&] {
        return CGlobalAppData::instance()->diskDate() == kApril30 &&
               window->calendar()->selectedDate() == kApril30 &&
               window->timeBar()->canvas->date == kApril30;
    })) << shownState(window.get());
    EXPECT_EQ(lib->getPlayStatus(), 1);
    shootRoot("recorded-month-arrow-during-play");
}

// A day without records picked in the calendar during play, in the month
// shown or in the next one (a trailing cell): play stops as the worker
// stops it, and no message speaks of a file that could not be read.
class MainWindowEmptyDay : public MainWindowRecorded,
                           public testing::WithParamInterface<int> {};

TEST_P(MainWindowEmptyDay, PickedDuringPlayStopsPlayWithoutAMessage)
{
    open(s_disk.image);
    ASSERT_FALSE(HasFailure());
    CQuorbinApi* lib = CQuorbinApi::instance();
    CDiskRecordThread* worker = CDiskRecordThread::instance();
    window->timeBar()->onSetCurrentTimePos(kMay1, 10 * 3600 + 3);
    clickCommand(window.get(), 1);
    ASSERT_TRUE(waitUntil([&] {
        return lib->getPlayStatus() == 1 && !worker->isBusy() && window->followsPlay() &&
               window->timeBar()->currentTime() >= 10 * 3600 + 4;
    }));

    CDateWidget* grid = window->calendar()->calendarWidget()->dateWidget();
    const int cell = GetParam() == 0 ? grid->firstDayIndex() + 1 : grid->lastDayIndex() + 1;
    const QDate picked = GetParam() == 0 ? QDate(2026, 5, 2) : QDate(2026, 6, 1);
    BoxesAnswered boxes("OK");
    ToastsSeen toasts;
    clickWidget(grid->dayButton(cell));
    ASSERT_TRUE(waitUntil([&] {
        return lib->getPlayStatus() == 0 && !worker->isBusy() && !window->followsPlay() &&
               CGlobalAppData::instance()->diskDate() == picked;
    })) << shownState(window.get());
    // The follow timer has come round more than once since.
    QTest::qWait(1500);
    EXPECT_EQ(boxes.count(), 0) << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(window->calendar()->selectedDate(), picked);
    EXPECT_EQ(window->timeBar()->canvas->date, picked);
    // The vehicle's status of the stopped play is gone.
    EXPECT_EQ(window->carStatus()->status, 0);
    EXPECT_TRUE(window->carStatus()->statusText.isEmpty());
    shootRoot("recorded-empty-day-during-play");
}

INSTANTIATE_TEST_SUITE_P(Cells, MainWindowEmptyDay, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? "ThisMonth" : "NextMonth";
                         });

// A copy of the image cut at 60 %: inside the 30th's fourth file, before
// all of the 1st's. Play and a double-click stop with one message naming
// the file that failed, whether play reaches the cut or starts beyond it.
class MainWindowCut : public MainWindowRecorded {
protected:
    void SetUp() override
    {
        MainWindowRecorded::SetUp();
        ASSERT_FALSE(HasFailure());
        CutCopy cut;
        std::string why;
        ASSERT_TRUE(CutCopyOf(s_disk, "cut.img", &cut, &why)) << why;
        image = cut.image;
        FilesAtCut files = SplitAtCut(s_disk.manifest, cut);
        inside = std::move(files.inside);
        beyond = std::move(files.beyond);
        across = files.across;
        ASSERT_NE(across, nullptr);
        ASSERT_EQ(dayOf(*across), kApril30);
        ASSERT_GE(inside.size(), 2u);
        ASSERT_EQ(dayOf(*beyond.back()), kMay1);
        ASSERT_EQ(dayOf(*beyond.front()), kApril30);
    }
    void TearDown() override
    {
        MainWindowRecorded::TearDown();
        if (!image.empty())
            ::unlink(image.c_str());
    }

    // The cursor put on that second of the 30th, then the Play button.
    void playFrom(int second)
    {
        window->timeBar()->onSetCurrentTimePos(kApril30, second);
        QCoreApplication::processEvents();
        ASSERT_EQ(window->timeBar()->currentTime(), second);
        clickCommand(window.get(), 1);
    }

    // Waits for the message and answers it; once play is over and the
    // window follows nothing, checks that it was the only one.
    std::string oneMessage()
    {
        BoxesAnswered boxes("OK", [] { shootRoot("recorded-cut-message"); });
        if (!waitUntil([&] { return boxes.count() > 0; }))
            return "no message; play status " +
                   std::to_string(CQuorbinApi::instance()->getPlayStatus()) + ", time shown " +
                   std::to_string(window->timeBar()->currentTime()) + ", worker busy " +
                   std::to_string(CDiskRecordThread::instance()->isBusy()) + ", plays started " +
                   std::to_string(CDiskRecordThread::instance()->playChanges());
        EXPECT_TRUE(waitUntil([&] {
            return QApplication::activeModalWidget() == nullptr && !window->followsPlay() &&
                   !CDiskRecordThread::instance()->isBusy();
        }));
        QTest::qWait(200);
        EXPECT_EQ(boxes.count(), 1) << "more than one message: "
                                    << boxes.texts().join(" | ").toStdString();
        EXPECT_EQ(CQuorbinApi::instance()->getPlayStatus(), 0);
        return boxes.texts().front().toStdString();
    }

    std::string image;
    std::vector<const json*> inside, beyond;
    const json* across = nullptr;
};

TEST_F(MainWindowCut, PlayThatReachesTheCutNamesTheFileAcrossIt)
{
    open(image);
    ASSERT_FALSE(HasFailure());
    previousMonth();
    ASSERT_FALSE(HasFailure());
    // From the file before the one across the cut: play reaches the cut.
    playFrom(secondOf(inside.back()->at("start").get<std::string>()));
    EXPECT_EQ(oneMessage(), failedFileText(*across).toStdString());
}

TEST_F(MainWindowCut, PlayFromAFileBeyondTheCutNamesThatFile)
{
    open(image);
    ASSERT_FALSE(HasFailure());
    previousMonth();
    ASSERT_FALSE(HasFailure());
    const json& file = *beyond[1];
    ASSERT_EQ(dayOf(file), kApril30);
    playFrom(secondOf(file["start"].get<std::string>()));
    EXPECT_EQ(oneMessage(), failedFileText(file).toStdString());
}

// The 1st lies wholly beyond the cut: its second file double-clicked in
// the disk tree.
TEST_F(MainWindowCut, ADoubleClickOnAFileOfADayBeyondTheCutNamesThatFile)
{
    open(image);
    ASSERT_FALSE(HasFailure());
    const json* file = nullptr;
    for (const json* f : beyond)
        if (dayOf(*f) == kMay1 && file == nullptr && f != beyond.back())
            file = f;
    ASSERT_NE(file, nullptr);
    const QDateTime at(kMay1, QTime(0, 0).addSecs(secondOf((*file)["start"].get<std::string>())));
    QTreeWidget* tree = window->tabFrame()->diskManagePage()->treeWidget();
    const auto fileItem = [&]() -> QTreeWidgetItem* {
        for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it)
            if ((*it)->data(0, CDiskManagePage::IsPictureRole).toInt() == 0 &&
                (*it)->data(0, CDiskManagePage::DateTimeRole).toDateTime() == at &&
                (*it)->childCount() == 0)
                return *it;
        return nullptr;
    };
    // The day opens on a double-click of its own, as an operator does.
    QTreeWidgetItem* day = window->tabFrame()->diskManagePage()->openDay();
    ASSERT_NE(day, nullptr);
    ASSERT_EQ(day->text(0), "2026-05-01");
    // Each double-click turns the day over: wait until the program has
    // taken it, else the file's row is measured before the day folds and
    // the next double-click lands on no file.
    for (int tries = 0; tries < 2 && !day->isExpanded(); ++tries) {
        const bool wasOpen = day->isExpanded();
        const QPoint dayAt = tree->viewport()->mapToGlobal(tree->visualItemRect(day).center());
        xinput::DoubleClick(dayAt.x(), dayAt.y());
        ASSERT_TRUE(waitUntil([&] { return day->isExpanded() != wasOpen; }))
            << "the day's double-click was not taken";
    }
    ASSERT_TRUE(day->isExpanded());
    ASSERT_TRUE(waitUntil([&] { return fileItem() != nullptr && !CDiskRecordThread::instance()->isBusy(); }));
    QTreeWidgetItem* item = fileItem();
    tree->scrollToItem(item);
    ASSERT_TRUE(waitUntil([&] { return tree->visualItemRect(item).isValid(); }));
    const QPoint centre = tree->viewport()->mapToGlobal(tree->visualItemRect(item).center());
    xinput::DoubleClick(centre.x(), centre.y());
    EXPECT_EQ(oneMessage(), failedFileText(*file).toStdString());
}

} // namespace
