// AVI backups read by their pictures: the first picture of a range is the
// key picture of its first second and the last that of the end second's
// last, and every CSV row and subtitle cue carries the vehicle data of the
// second of the pictures it is shown with, on the demo card and on a
// busier card of the simulator with records back to back.
#include <gtest/gtest.h>

#ifdef QUORBIN_CARD_READBACK

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "CDvxCtrl.h"
#include "CardTime.h"
#include "DvxCtrl.h"
#include "FrameCode.h"
#include "Tavrin2/DemoCard.h"
#include "Tavrin2/DrivesEnv.h"
#include "support/Recsim.h"

namespace {

class Messages : public IDvxNotify
{
public:
    void Post(const DvxMessage& m) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m.id == kDvxEnd && m.lParam == -1)
            m_finished = m;
        m_cv.notify_all();
    }
    // The export's end; none when it does not end in two minutes.
    std::optional<DvxMessage> WaitFinished()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::seconds(120), [&] { return m_finished.has_value(); });
        return m_finished;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::optional<DvxMessage> m_finished;
};

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The simulator's engine load of a second of its clock.
int LoadOf(int64_t second)
{
    return int(20 + second % 30);
}

// The frame codes of the pictures of an AVI's video stream, in order;
// false when it cannot be read or a picture holds no code.
bool AviCodes(const std::string& path, std::vector<framecode::FrameCode>* codes, std::string* why)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        *why = "cannot open " + path;
        return false;
    }
    bool ok = avformat_find_stream_info(format, nullptr) >= 0;
    const int stream = ok ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
    const AVCodec* decoder =
        stream >= 0 ? avcodec_find_decoder(format->streams[stream]->codecpar->codec_id) : nullptr;
    AVCodecContext* codec = decoder != nullptr ? avcodec_alloc_context3(decoder) : nullptr;
    ok = codec != nullptr && avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) >= 0 &&
         avcodec_open2(codec, decoder, nullptr) >= 0;
    if (!ok)
        *why = "no video stream to decode in " + path;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto receive = [&] {
        while (ok && avcodec_receive_frame(codec, frame) == 0) {
            const auto code = framecode::ReadCode(
                framecode::GrayView{frame->data[0], frame->width, frame->height, frame->linesize[0]});
            if (!code) {
                *why = "picture " + std::to_string(codes->size()) + " holds no code";
                ok = false;
            } else {
                codes->push_back(*code);
            }
            av_frame_unref(frame);
        }
    };
    while (ok && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0)
            receive();
        av_packet_unref(packet);
    }
    if (ok && avcodec_send_packet(codec, nullptr) >= 0)
        receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return ok;
}

struct Card {
    std::string name;
    std::string image;
    int channels = 0;
    int fps = 0;
};

// A card of four channels at 25 pictures a second, three records of eight
// seconds with no gap between them.
const SimulatedDisk& BusyCard()
{
    static SimulatedDisk sim;
    static bool made = [] {
        const std::string ini = "[recorder]\nname = busy\ndate = 2026-06-20\nstart = 21:00:00\n"
                                "channels = 4\nfiles_per_day = 3\nfile_seconds = 8\ngap_seconds = 0\n"
                                "width = 176\nheight = 144\nfps = 25\ngop = 25\n[card]\nenabled = 1\nblocks = 6\n";
        std::string why;
        const bool ok = RecordScenario("backup-pictures", "busy", ini, &sim, &why);
        EXPECT_TRUE(ok) << why;
        std::atexit([] {
            if (!sim.dir.empty())
                std::filesystem::remove_all(sim.dir);
        });
        return ok;
    }();
    (void)made;
    return sim;
}

struct RangeCase {
    const char* name;
    bool busy;   // the simulator's busier card, else the demo card
    int record;  // in the list
    int from;    // seconds from the record's start
    int to;      // seconds from the record's start; negative: from its end
};

void PrintTo(const RangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class BackupPictures : public testing::TestWithParam<RangeCase>
{
protected:
    void TearDown() override
    {
        if (!m_out.empty())
            std::filesystem::remove_all(m_out);
    }
    std::filesystem::path m_out;
};

TEST_P(BackupPictures, StartAtTheKeyPictureAndCarryTheirSecondsData)
{
    const RangeCase& c = GetParam();
    Card card;
    if (c.busy) {
        const SimulatedDisk& sim = BusyCard();
        ASSERT_FALSE(sim.card.empty());
        card = {"busy", sim.card, 4, 25};
    } else {
        card = {"demo", DemoCard(), 4, 10};
        ASSERT_FALSE(card.image.empty()) << "no demo card";
    }
    m_out = std::filesystem::temp_directory_path() /
            ("backup-pictures-" + std::to_string(::getpid()) + "-" + c.name);
    std::filesystem::remove_all(m_out);
    std::filesystem::create_directories(m_out);

    DrivesEnv drives(card.image);
    Messages messages;
    CDvxCtrl* ctrl = DvxCtrl_Create();
    ASSERT_NE(ctrl, nullptr);
    ctrl->SetAudioDevice("null");
    DvxCtrl_SetNotifyWindow(ctrl, &messages, 0);
    ASSERT_EQ(DvxCtrl_Open(ctrl, "tvn2://0"), kSourceCard);
    const CardBlock* record = DvxCtrl_LoadRecordList(ctrl);
    for (int i = 0; i < c.record && record != nullptr; ++i)
        record = DvxCtrl_FindRecord(ctrl, record);
    ASSERT_NE(record, nullptr);
    const int64_t start = CardTimeAsUtc(record->rec.startTime);
    const int64_t end = CardTimeAsUtc(record->rec.endTime);
    const int64_t from = start + c.from;
    const int64_t to = c.to < 0 ? end + c.to + 1 : start + c.to;
    ASSERT_LE(from, to);
    ASSERT_LE(to, end);
    const std::string path = (m_out / "clip.avi").string();
    DvxCtrl_SetTimeZone(ctrl, 0);
    ASSERT_TRUE(DvxCtrl_ExportRange(ctrl, path.c_str(), record, 0, from, to));
    const std::optional<DvxMessage> finished = messages.WaitFinished();
    DvxCtrl_Stop(ctrl);
    DvxCtrl_Destroy(ctrl);
    ASSERT_TRUE(finished.has_value());
    ASSERT_EQ(finished->status, 0) << finished->text;

    const int seconds = int(to - from + 1);
    for (int ch = 0; ch < card.channels; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch + 1));
        const std::string file = (m_out / ("clip-CHN0" + std::to_string(ch + 1))).string();

        // the pictures by their codes: the range's seconds whole, in order
        std::vector<framecode::FrameCode> codes;
        std::string error;
        ASSERT_TRUE(AviCodes(file + ".avi", &codes, &error)) << error;
        ASSERT_EQ(codes.size(), size_t(card.fps * seconds));
        EXPECT_EQ(codes.front().channel, ch);
        EXPECT_EQ(codes.front().stamp, uint32_t(from)) << framecode::Describe(codes.front());
        EXPECT_EQ(codes.front().inSecond, 0) << framecode::Describe(codes.front());
        EXPECT_EQ(codes.back().stamp, uint32_t(to)) << framecode::Describe(codes.back());
        EXPECT_EQ(codes.back().inSecond, card.fps - 1) << framecode::Describe(codes.back());
        for (size_t i = 1; i < codes.size(); ++i)
            ASSERT_EQ(codes[i].inFile, codes[i - 1].inFile + 1)
                << framecode::Describe(codes[i]) << " after " << framecode::Describe(codes[i - 1]);

        // row k: the second of its pictures, with that second's data
        std::istringstream csv(ReadText(file + ".csv"));
        std::string line;
        std::getline(csv, line);  // the heading
        int row = 0;
        while (std::getline(csv, line)) {
            struct tm tm {};
            ASSERT_NE(strptime(line.c_str(), "\"%Y-%m-%d\",\"%H:%M:%S\"", &tm), nullptr) << line;
            const int64_t t = timegm(&tm);
            ASSERT_LT(size_t(row) * card.fps, codes.size());
            EXPECT_EQ(t, int64_t(codes[size_t(row) * card.fps].stamp)) << line;
            int speed = 0, rpm = 0, load = 0;
            ASSERT_EQ(std::sscanf(line.c_str() + 24, "\"%d\",\"%d\",\"%d\"", &speed, &rpm, &load), 3) << line;
            EXPECT_EQ(load, LoadOf(t)) << line;
            ++row;
        }
        EXPECT_EQ(row, seconds);

        // cue k: the picture at its start gives its second
        const std::string srt = ReadText(file + ".srt");
        int cues = 0;
        for (size_t at = srt.find(" --> "); at != std::string::npos; at = srt.find(" --> ", at + 5)) {
            int h = 0, m = 0, s = 0, ms = 0;
            ASSERT_EQ(std::sscanf(srt.c_str() + at - 12, "%d:%d:%d,%d", &h, &m, &s, &ms), 4);
            const size_t picture = size_t(((h * 60 + m) * 60 + s) * card.fps + ms * card.fps / 1000);
            ASSERT_LT(picture, codes.size());
            const size_t load = srt.find("Engine Loading: ", at);
            ASSERT_NE(load, std::string::npos);
            EXPECT_EQ(std::atoi(srt.c_str() + load + 16), LoadOf(codes[picture].stamp))
                << "cue " << cues + 1 << " over " << framecode::Describe(codes[picture]);
            ++cues;
        }
        EXPECT_EQ(cues, seconds);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, BackupPictures,
    testing::Values(RangeCase{"DemoWholeSeconds", false, 0, 2, 6}, RangeCase{"DemoWholeRecord", false, 0, 0, -1},
                    RangeCase{"DemoInsideTheSecondRecord", false, 1, 3, -1},
                    RangeCase{"BusyWholeSeconds", true, 0, 5, 7}, RangeCase{"BusyOneSecond", true, 1, 4, 4},
                    RangeCase{"BusyWholeRecordAfterAnother", true, 1, 0, -1},
                    RangeCase{"BusyLastRecordInside", true, 2, 1, -2}),
    [](const testing::TestParamInfo<RangeCase>& i) { return std::string(i.param.name); });

}  // namespace
#endif
