// The whole window on a sixteen-channel image the recorder simulator makes
// for the test (2026-06-05, two 120-second files a channel from 10:00:00,
// 5 pictures a second, a key picture every 2 s), driven through the X
// server: the sixteen panes in step at every speed, play from a time on the
// time line, and a pause pressed before the first picture.
#include "MainWindowTestSupport.h"

#include "AppConfig.h"
#include "CCalendar.h"
#include "CDiskManagePage.h"
#include "CDiskRecordThread.h"
#include "CDisplayBox.h"
#include "CGlobalAppData.h"
#include "CMonitorWidget.h"
#include "CQuorbinApi.h"
#include "CTabFrame.h"
#include "CTimeBar.h"
#include "CTimeCanvas.h"
#include "CToolBar.h"
#include "CVideoWidget.h"
#include "ShownPictures.h"
#include "Torvane.h"
#include "support/Recsim.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Last: the X headers define macros that clash with the ones above.
#include "support/XInput.h"

namespace {

using nlohmann::json;

constexpr int kChannels = 16;
constexpr int kFps = 5;
constexpr int kKeySeconds = 2;  // gop 10 at 5 pictures a second
const QDate kDay(2026, 6, 5);

class MainWindowSixteen : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string why;
        s_ok = RecordScenario(
            "torvane-sixteen", "sixteen",
            "[recorder]\nname = sixteen\ndate = 2026-06-05\nstart = 10:00:00\ndays = 1\n"
            "channels = 16\nfiles_per_day = 2\nfile_seconds = 120\ngap_seconds = 0\n"
            "width = 176\nheight = 144\nfps = 5\ngop = 10\nqp = 30\n"
            "pictures_per_day = 0\nseed = 11\njobs = 2\n\n"
            "[disk]\nsize_mib = 1024\nwrap = bare\n\n[backup]\nenabled = 0\n",
            &s_disk, &why);
        if (!s_ok)
            std::fprintf(stderr, "%s\n", why.c_str());
    }
    static void TearDownTestSuite() { RemoveScenario(&s_disk); }

    void SetUp() override
    {
        ASSERT_TRUE(s_ok) << "the simulator made no image";
        openWindowOn(s_disk.image, kDay, kChannels, &window);
        ASSERT_FALSE(HasFailure());
        ASSERT_EQ(CDiskRecordThread::instance()->fileLists().size(), kChannels);
    }
    void TearDown() override
    {
        // Stopped as the operator stops it.
        if (window && CQuorbinApi::instance()->getPlayStatus() != 0) {
            clickCommand(window.get(), Stop);
            waitUntil([] {
                return !CDiskRecordThread::instance()->isBusy() &&
                       CQuorbinApi::instance()->getPlayStatus() != 1;
            }, 20000);
        }
        closeWindow(&window);
        CDisplayBox::setOpenCaptures(true);
    }

    // Channel 0's files, in order.
    static std::vector<const json*> filesOfChannel0()
    {
        std::vector<const json*> out;
        for (const json& f : s_disk.manifest["files"])
            if (f["first_code"]["channel"].get<int>() == 0)
                out.push_back(&f);
        std::sort(out.begin(), out.end(), [](const json* a, const json* b) {
            return a->at("start").get<std::string>() < b->at("start").get<std::string>();
        });
        return out;
    }

    // The recorder's stamp of that second of the day: the first file's first
    // picture's stamp and the time past its start. Independent of the zone
    // the program runs in.
    static uint32_t stampOf(int second)
    {
        const json& first = *filesOfChannel0().front();
        return first["first_code"]["stamp"].get<uint32_t>() +
               static_cast<uint32_t>(second - secondOf(first, "start"));
    }

    // The global point on the time line's visible part where the program
    // reads a second for which wanted() holds; that second in *second.
    std::optional<QPoint> timeLinePoint(const std::function<bool(int)>& wanted, int* second) const
    {
        CTimeBar* bar = window->timeBar();
        QWidget* view = bar->viewport();
        for (int x = 0; x < view->width(); ++x) {
            const QPoint global = view->mapToGlobal(QPoint(x, view->height() / 2));
            const int s = static_cast<int>(bar->xToSeconds(bar->canvas->mapFromGlobal(global).x()));
            if (wanted(s)) {
                *second = s;
                return global;
            }
        }
        return std::nullopt;
    }

    // The wheel turned up on the time line at the day's first record until
    // the time line is zoomed in all the way.
    void zoomInAtTheFirstRecord()
    {
        CTimeBar* bar = window->timeBar();
        const int first = secondOf(*filesOfChannel0().front(), "start");
        for (int turn = 0; turn < 4; ++turn) {
            int at = 0;
            const std::optional<QPoint> p = timeLinePoint([&](int s) { return s >= first; }, &at);
            ASSERT_TRUE(p.has_value()) << "10:00 not on the time line";
            const int before = bar->zoomLevel;
            xinput::Click(p->x(), p->y(), 4);
            ASSERT_TRUE(waitUntil([&] { return bar->zoomLevel == before + 1; }, 10000))
                << "the wheel did not zoom the time line";
        }
    }

    // Sync play picked in the tool bar's play-mode box, with the mouse.
    void pickSyncPlay()
    {
        QComboBox* box = window->toolBar()->playModeBox;
        clickWidget(box);
        QAbstractItemView* list = box->view();
        ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }, 10000)) << "the box did not open";
        const QModelIndex item = box->model()->index(1, 0);
        ASSERT_EQ(item.data().toString(), "sync Play");
        // The list takes no release for a double-click's time after it opens.
        QTest::qWait(QApplication::doubleClickInterval() + 200);
        // Across the middle of the list: the item's rectangle may run past it.
        const QPoint at = list->viewport()->mapToGlobal(
            QPoint(list->viewport()->width() / 2, list->visualRect(item).center().y()));
        xinput::Click(at.x(), at.y());
        ASSERT_TRUE(waitUntil([&] { return box->currentIndex() == 1 && !list->isVisible(); }, 10000))
            << "index " << box->currentIndex() << ", list " << (list->isVisible() ? "open" : "closed")
            << " at " << at.x() << "," << at.y() << " in " << list->window()->geometry().x() << ","
            << list->window()->geometry().y() << " " << list->window()->width() << "x"
            << list->window()->height();
    }

    // Every pane's code from one grab; true when all sixteen were read.
    bool readAll(std::vector<shown::ShownPicture>* panes) const
    {
        *panes = shown::ShownPictures<CVideoWidget>(window.get());
        return panes->size() == kChannels &&
               std::all_of(panes->begin(), panes->end(), [](const auto& p) { return p.code.has_value(); });
    }

    static bool s_ok;
    static SimulatedDisk s_disk;
    std::unique_ptr<Torvane> window;
};

bool MainWindowSixteen::s_ok = false;
SimulatedDisk MainWindowSixteen::s_disk;

// Normal play at x1 and sync play at every speed the tool bar's Slow and
// Fast buttons reach: every screenshot over some seconds shows all sixteen
// panes within one picture of each other in normal play, and in sync play
// within one second of the recording, or the recording one second plays at
// a faster level.
struct SpeedCase {
    const char* name;
    bool sync;
    int level;  // Fast presses when above 0, Slow presses when below
};
class MainWindowSixteenSpeeds : public MainWindowSixteen, public testing::WithParamInterface<SpeedCase> {};

TEST_P(MainWindowSixteenSpeeds, EveryScreenshotShowsTheSixteenPanesTogether)
{
    const SpeedCase c = GetParam();
    CQuorbinApi* lib = CQuorbinApi::instance();
    // Free play at x1: one picture. Synchronised play lets a port show a
    // second while the slowest shows the one before: one second of the
    // recording, or at a fast level the recording one second plays.
    const long allowed =
        !c.sync ? 1 : std::max<long>(kFps, std::lround(kFps * std::ldexp(1.0, c.level)));
    if (c.sync) {
        pickSyncPlay();
        ASSERT_FALSE(HasFailure());
    }
    // Play from the day's first record by a click on the time line.
    zoomInAtTheFirstRecord();
    ASSERT_FALSE(HasFailure());
    const int first = secondOf(*filesOfChannel0().front(), "start");
    int from = 0;
    const std::optional<QPoint> p =
        timeLinePoint([&](int s) { return s >= first && s < first + 60; }, &from);
    ASSERT_TRUE(p.has_value()) << "the first record is not on the time line";
    xinput::Click(p->x(), p->y());
    std::vector<shown::ShownPicture> panes;
    ASSERT_TRUE(waitUntil([&] { return lib->getPlayStatus() == 1 && readAll(&panes); }))
        << "not all panes show a picture\n" << shown::Describe(panes) << shownState(window.get());
    for (int i = 0; i < std::abs(c.level); ++i) {
        clickCommand(window.get(), c.level > 0 ? Fast : Slow);
        const int want = c.level > 0 ? i + 1 : -(i + 1);
        ASSERT_TRUE(waitUntil([&] { return lib->getPlaySpeed() == want; }, 10000))
            << "press " << i + 1 << ": speed " << lib->getPlaySpeed();
    }

    // Five screenshots two seconds apart; one in which a pane is caught
    // between pictures (no code read) is taken again.
    int shots = 0;
    QElapsedTimer since;
    since.start();
    while (shots < 5) {
        QTest::qWait(2000);
        const bool read = waitUntil([&] { return readAll(&panes); }, 5000);
        ASSERT_TRUE(read) << "shot " << shots + 1 << ": a pane shows no picture after "
                          << since.elapsed() << " ms\n" << shown::Describe(panes);
        for (const shown::ShownPicture& pane : panes)
            EXPECT_EQ(pane.code->channel, static_cast<CVideoWidget*>(pane.pane)->index());
        std::string why;
        EXPECT_TRUE(shown::InStep(panes, kFps, allowed, &why))
            << "shot " << shots + 1 << " after " << since.elapsed() << " ms at level " << c.level
            << ", " << allowed << " pictures allowed: " << why << "\n" << shown::Describe(panes);
        ++shots;
        if (HasFailure())
            break;
    }
    EXPECT_EQ(lib->getPlayStatus(), 1);
    if (HasFailure())
        shootRoot(QString("sixteen-apart-") + c.name);
}
INSTANTIATE_TEST_SUITE_P(
    Speeds, MainWindowSixteenSpeeds,
    testing::Values(SpeedCase{"NormalX1", false, 0}, SpeedCase{"SyncSlow4", true, -4},
                    SpeedCase{"SyncSlow3", true, -3}, SpeedCase{"SyncSlow2", true, -2},
                    SpeedCase{"SyncSlow1", true, -1}, SpeedCase{"SyncX1", true, 0},
                    SpeedCase{"SyncFast1", true, 1}, SpeedCase{"SyncFast2", true, 2},
                    SpeedCase{"SyncFast3", true, 3}, SpeedCase{"SyncFast4", true, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// A click on the time line inside a file, a second past a key picture: each
// pane's first picture is that second's first. Read as soon as a pane shows
// a picture and again and again after: no pane ever shows an earlier one
// (the key picture before the time is decoded, not shown).
TEST_F(MainWindowSixteen, PlayFromATimeOnTheTimeLineShowsNothingBeforeIt)
{
    CQuorbinApi* lib = CQuorbinApi::instance();
    zoomInAtTheFirstRecord();
    ASSERT_FALSE(HasFailure());
    const std::vector<const json*> files = filesOfChannel0();
    const int start = secondOf(*files.back(), "start");
    const int end = secondOf(*files.back(), "item_end");
    // Inside the second file, between its key pictures.
    int asked = 0;
    const std::optional<QPoint> p = timeLinePoint(
        [&](int s) { return s >= start + 10 && s < end - 20 && (s - start) % kKeySeconds != 0; }, &asked);
    ASSERT_TRUE(p.has_value()) << "no point of the second file on the time line";
    const uint32_t askedStamp = stampOf(asked);

    QElapsedTimer sinceClick;
    sinceClick.start();
    xinput::Click(p->x(), p->y());
    std::vector<std::optional<shown::FrameCode>> firstSeen(kChannels);
    std::vector<shown::ShownPicture> panes;
    int afterAll = 0;
    // Until every pane has shown a picture, and ten reads after that.
    const bool allShown = waitUntil([&] {
        panes = shown::ShownPictures<CVideoWidget>(window.get());
        if (panes.size() != kChannels)
            return false;
        for (size_t i = 0; i < panes.size(); ++i) {
            if (!panes[i].code)
                continue;
            const shown::FrameCode& code = *panes[i].code;
            EXPECT_EQ(code.channel, static_cast<CVideoWidget*>(panes[i].pane)->index());
            EXPECT_GE(code.stamp, askedStamp)
                << "pane " << i << " showed a picture before " << asked << " s of the day: "
                << framecode::Describe(code);
            if (!firstSeen[i])
                firstSeen[i] = code;
        }
        const bool all = std::all_of(firstSeen.begin(), firstSeen.end(), [](const auto& c) { return c.has_value(); });
        return all && ++afterAll >= 10;
    });
    ASSERT_TRUE(allShown) << shown::Describe(panes) << shownState(window.get());
    // The first read of each pane: from the asked second, no further on
    // than the time the screen took to read.
    const uint32_t waited = static_cast<uint32_t>(sinceClick.elapsed() / 1000);
    for (size_t i = 0; i < firstSeen.size(); ++i)
        EXPECT_LE(firstSeen[i]->stamp, askedStamp + 1 + waited)
            << "pane " << i << " read " << waited << " s after the click: "
            << framecode::Describe(*firstSeen[i]);
    EXPECT_EQ(lib->getPlayStatus(), 1);
}

// Play and Pause pressed at once, before the panes have pictures: each pane
// comes to rest on one picture and keeps it; the snapshot button then
// writes that picture.
TEST_F(MainWindowSixteen, APauseBeforeTheFirstPictureHoldsAndTheSnapshotIsThePictureShown)
{
    CQuorbinApi* lib = CQuorbinApi::instance();
    QTemporaryDir pictures;
    ASSERT_TRUE(pictures.isValid());
    CGlobalAppData::instance()->setCapturePath(pictures.path());
    CDisplayBox::setOpenCaptures(false);

    zoomInAtTheFirstRecord();
    ASSERT_FALSE(HasFailure());
    const int first = secondOf(*filesOfChannel0().front(), "start");
    int from = 0;
    const std::optional<QPoint> p =
        timeLinePoint([&](int s) { return s >= first + 4 && s < first + 100; }, &from);
    ASSERT_TRUE(p.has_value());
    xinput::Click(p->x(), p->y());
    clickCommand(window.get(), Pause);
    // Whether the panes were still empty at the pause, for the report.
    std::vector<shown::ShownPicture> atPause = shown::ShownPictures<CVideoWidget>(window.get());

    std::vector<shown::ShownPicture> held;
    ASSERT_TRUE(waitUntil([&] { return !CDiskRecordThread::instance()->isBusy() && readAll(&held); }))
        << "the paused panes show no picture\n" << shown::Describe(held) << shownState(window.get());
    // The pause reaches the panes once the start is done: on a loaded
    // machine a pane may show a picture or two first, and one that was
    // catching up then shows the newest it decoded. It comes to rest.
    const auto sameCodes = [](const std::vector<shown::ShownPicture>& a,
                              const std::vector<shown::ShownPicture>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](const auto& x, const auto& y) { return x.code == y.code; });
    };
    QElapsedTimer resting;
    resting.start();
    ASSERT_TRUE(waitUntil([&] {
        std::vector<shown::ShownPicture> now;
        if (!readAll(&now))
            return false;
        if (!sameCodes(now, held)) {
            held = now;
            resting.restart();
        }
        return resting.elapsed() >= 1000;
    })) << "the paused panes do not come to rest\n" << shown::Describe(held);
    // Read again over three seconds: nothing moves.
    QElapsedTimer since;
    since.start();
    while (since.elapsed() < 3000) {
        QTest::qWait(500);
        std::vector<shown::ShownPicture> now;
        if (!readAll(&now))
            continue;
        for (size_t i = 0; i < now.size(); ++i)
            EXPECT_EQ(now[i].code, held[i].code)
                << "pane " << i << " moved " << since.elapsed() << " ms into the pause: "
                << framecode::Describe(*held[i].code) << " -> " << framecode::Describe(*now[i].code)
                << "\nshown at the pause:\n" << shown::Describe(atPause);
        if (HasFailure())
            break;
    }
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(lib->getPlayStatus(), 2);

    // The snapshot button of the fifth pane, under the mouse.
    const int pane = 4;
    auto* monitor = qobject_cast<CMonitorWidget*>(held[pane].pane);
    ASSERT_NE(monitor, nullptr);
    clickWidget(monitor->snapshotButton());
    QStringList saved;
    ASSERT_TRUE(waitUntil([&] {
        saved = QDir(pictures.path()).entryList(QDir::Files);
        return !saved.isEmpty() && QFileInfo(pictures.path() + "/" + saved.front()).size() > 0;
    }, 20000)) << "no snapshot written";
    ASSERT_EQ(saved.size(), 1) << saved.join(",").toStdString();
    QTest::qWait(300);  // the file complete
    std::vector<std::optional<framecode::FrameCode>> codes;
    std::string error;
    ASSERT_TRUE(framecode::ForEachPicture(
        (pictures.path() + "/" + saved.front()).toStdString(),
        [&](const framecode::GrayPicture& picture) { codes.push_back(framecode::ReadCode(picture.View())); },
        &error))
        << error;
    ASSERT_EQ(codes.size(), 1u);
    ASSERT_TRUE(codes.front().has_value()) << "no code in the snapshot";
    EXPECT_EQ(*codes.front(), *held[pane].code)
        << framecode::Describe(*codes.front()) << " saved, " << framecode::Describe(*held[pane].code)
        << " shown";
}

} // namespace
