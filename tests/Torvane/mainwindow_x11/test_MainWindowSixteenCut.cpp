// The whole window on a copy of a sixteen-channel image the recorder
// simulator makes for the test (2026-04-29, two 30-second files a channel
// from 10:00:00, 352x288 at 25 pictures a second), cut inside channel 01's
// first file: the files of channels 02-16 lie wholly past the cut. Play
// shows what the disk still holds, then stops with one message that names
// a file that failed, whether play reaches the cut or starts beyond it.
#include "MainWindowTestSupport.h"

#include "AppConfig.h"
#include "CCalendar.h"
#include "CDiskManagePage.h"
#include "CDiskRecordThread.h"
#include "CDisplayBox.h"
#include "CGlobalAppData.h"
#include "CQuorbinApi.h"
#include "CTabFrame.h"
#include "CTimeBar.h"
#include "CToolBar.h"
#include "CVideoWidget.h"
#include "ShownPictures.h"
#include "Torvane.h"
#include "support/Recsim.h"

#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

constexpr int kChannels = 16;
constexpr int kFps = 25;
const QDate kDay(2026, 4, 29);

class MainWindowSixteenCut : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string why;
        s_ok = RecordScenario(
                   "torvane-sixteen-cut", "sixteencut",
                   "[recorder]\nname = sixteencut\ndate = 2026-04-29\nstart = 10:00:00\ndays = 1\n"
                   "channels = 16\nfiles_per_day = 2\nfile_seconds = 30\ngap_seconds = 0\n"
                   "width = 352\nheight = 288\nfps = 25\ngop = 25\nqp = 30\n"
                   "pictures_per_day = 0\nseed = 3\njobs = 4\n\n"
                   "[disk]\nsize_mib = 1024\nwrap = bare\n\n[backup]\nenabled = 0\n",
                   &s_disk, &why) &&
               cutInsideTheFirstFile(&why);
        if (!s_ok)
            std::fprintf(stderr, "%s\n", why.c_str());
    }
    static void TearDownTestSuite() { RemoveScenario(&s_disk); }

    // The copy cut halfway through channel 01's first file, and the last
    // picture of that file's part before the cut, decoded from the image.
    static bool cutInsideTheFirstFile(std::string* why)
    {
        const json* first = nullptr;
        for (const json& f : s_disk.manifest["files"])
            if (f["channel"].get<int>() == 0 && !f["picture"].get<bool>() &&
                (first == nullptr || f["start"].get<std::string>() < (*first)["start"].get<std::string>()))
                first = &f;
        if (first == nullptr) {
            *why = "no file of channel 01";
            return false;
        }
        s_first = first;
        const uint64_t start = FileStartSector(s_disk.manifest, *first);
        const uint64_t cut = start + first->at("bytes").get<uint64_t>() / 2 / 512;
        if (!CutCopyOf(s_disk, "cut.img", &s_cut, why, cut))
            return false;
        const FilesAtCut files = SplitAtCut(s_disk.manifest, s_cut);
        if (files.across != first || !files.inside.empty()) {
            *why = "the cut is not in channel 01's first file alone";
            return false;
        }
        // The part of the file before the cut, as a record file of its own.
        std::vector<char> bytes((cut - start) * 512);
        std::ifstream in(s_disk.image, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(start * 512));
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        const std::string part = s_disk.dir + "/readable.rec";
        std::ofstream(part, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::string error;
        framecode::ForEachPicture(part, [&](const framecode::GrayPicture& picture) {
            if (const std::optional<framecode::FrameCode> code = framecode::ReadCode(picture.View()))
                s_lastKept = *code;
        }, &error);
        if (s_lastKept.stamp == 0) {
            *why = "no picture before the cut: " + error;
            return false;
        }
        return true;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_ok) << "the simulator made no image";
        openWindowOn(s_cut.image, kDay, kChannels, &window);
    }
    void TearDown() override { closeWindow(&window); }

    // The messages that may be given for a play from that second: each
    // channel's file holding it (or the next), none of which reads whole.
    static QSet<QString> failedFilesFrom(int second)
    {
        QSet<QString> texts;
        for (int channel = 0; channel < kChannels; ++channel) {
            const json* file = nullptr;
            for (const json& f : s_disk.manifest["files"])
                if (f["channel"].get<int>() == channel && !f["picture"].get<bool>() &&
                    secondOf(f, "item_end") > second &&
                    (file == nullptr || f["start"].get<std::string>() < (*file)["start"].get<std::string>()))
                    file = &f;
            if (file != nullptr)
                texts.insert(failedFileText(*file));
        }
        return texts;
    }

    // The cursor put on that second, then the Play button through the X
    // server. Until the message has come and been answered, the screen is
    // read: *last gets the latest picture of channel 01 shown. Checks that
    // the message was the only one and answers its text.
    QString playUntilTheMessage(int second, std::optional<framecode::FrameCode>* last)
    {
        window->timeBar()->onSetCurrentTimePos(kDay, second);
        QCoreApplication::processEvents();
        EXPECT_EQ(window->timeBar()->currentTime(), second);
        BoxesAnswered boxes("OK", [] { shootRoot("sixteen-cut-message"); });
        clickCommand(window.get(), Play);
        const bool came = waitUntil([&] {
            for (const shown::ShownPicture& p : shown::ShownPictures<CVideoWidget>(window.get()))
                if (p.code && p.code->channel == 0 && (!*last || p.code->inFile > (*last)->inFile))
                    *last = p.code;
            return boxes.count() > 0;
        }, 120000);
        if (!came)
            return QString("no message; play status %1, time shown %2")
                .arg(CQuorbinApi::instance()->getPlayStatus())
                .arg(window->timeBar()->currentTime());
        EXPECT_TRUE(waitUntil([&] {
            return QApplication::activeModalWidget() == nullptr && !window->followsPlay() &&
                   !CDiskRecordThread::instance()->isBusy();
        }));
        QTest::qWait(200);
        EXPECT_EQ(boxes.count(), 1) << "more than one message: " << boxes.texts().join(" | ").toStdString();
        EXPECT_EQ(CQuorbinApi::instance()->getPlayStatus(), 0);
        return boxes.texts().front();
    }

    static bool s_ok;
    static SimulatedDisk s_disk;
    static CutCopy s_cut;
    static const json* s_first;
    static framecode::FrameCode s_lastKept;
    std::unique_ptr<Torvane> window;
};

bool MainWindowSixteenCut::s_ok = false;
SimulatedDisk MainWindowSixteenCut::s_disk;
CutCopy MainWindowSixteenCut::s_cut;
const json* MainWindowSixteenCut::s_first = nullptr;
framecode::FrameCode MainWindowSixteenCut::s_lastKept;

// From the day's start: channels 02-16 fail at once, channel 01 plays on
// to its last picture before the cut and only then play stops, naming a
// file that failed. What lies in the reader's smallest piece (33 sectors,
// about half a second of this stream) before the cut may stay unread.
TEST_F(MainWindowSixteenCut, PlayFromTheDaysStartShowsChannel01UpToTheCutThenNamesAFailedFile)
{
    const int from = secondOf(*s_first, "start");
    std::optional<framecode::FrameCode> last;
    const QString text = playUntilTheMessage(from, &last);
    EXPECT_TRUE(failedFilesFrom(from).contains(text)) << text.toStdString();
    ASSERT_TRUE(last.has_value()) << "channel 01 showed nothing";
    EXPECT_GE(last->inFile + kFps * 3 / 5, s_lastKept.inFile)
        << "channel 01 stopped at " << framecode::Describe(*last) << ", the disk holds up to "
        << framecode::Describe(s_lastKept);
    EXPECT_LE(last->inFile, s_lastKept.inFile) << framecode::Describe(*last);
}

// From a time past the cut inside channel 01's first file: nothing is
// readable from there on, and the message names a file that failed.
TEST_F(MainWindowSixteenCut, PlayFromATimeBeyondTheCutNamesAFailedFile)
{
    const int from = static_cast<int>(s_lastKept.stamp - s_first->at("first_code")["stamp"].get<uint32_t>()) +
                     secondOf(*s_first, "start") + 3;
    ASSERT_LT(from, secondOf(*s_first, "item_end"));
    std::optional<framecode::FrameCode> last;
    const QString text = playUntilTheMessage(from, &last);
    EXPECT_TRUE(failedFilesFrom(from).contains(text)) << text.toStdString();
    EXPECT_FALSE(last.has_value()) << "shown beyond the cut: " << framecode::Describe(*last);
}

} // namespace
