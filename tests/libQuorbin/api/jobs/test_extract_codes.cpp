// Which pictures an export holds, read from the frame codes of the exported
// raw and AVI files: each opens with the key picture at or before the first
// second asked and ends with the last picture of the span, and holds every
// picture in between.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "FrameSource.h"
#include "JobFixture.h"

namespace {

using framecode::FrameCode;
using json = nlohmann::json;

// The demo records 5 pictures a second with a key picture every 10.
constexpr int kGop = 10;

// The code expected `index` pictures after `start`: whole seconds go to the stamp, the remainder
// counts inside the second. At 5 fps, index 157 gives start + 31 and picture 2 of that second.
FrameCode Code(int channel, uint32_t start, int index, int fps)
{
    return FrameCode{channel, start + static_cast<uint32_t>(index / fps), index % fps, index};
}

std::vector<FrameCode> CodesOf(const std::string& path, std::string* error)
{
    std::vector<FrameCode> codes;
    framecode::ForEachPicture(
        path,
        [&](const framecode::GrayPicture& p) {
            const auto c = framecode::ReadCode(p.View());
            // An unreadable picture still takes its place in the list, under a code that equals no
            // expected one, so the count and the positions after it stay right.
            codes.push_back(c ? *c : FrameCode{-1, 0, 0, -1});
        },
        error);
    return codes;
}

struct SpanCase {
    const char* what;
    int from, to;  // seconds after 08:00:00
    // Times in the exported file's name: the second asked, even where the pictures start earlier,
    // and an end held to the file's own, so 600 gives 080100.
    const char* name;
};

using ExtractionCodes = DemoDisk;

TEST_F(ExtractionCodes, RawAndAviStartAtTheKeyPictureOfTheFirstSecondAndEndWithTheSpan)
{
    const SpanCase cases[] = {
        {"inside the file, odd second", 31, 45, "080031_080045"},
        {"inside the file, on a key picture", 30, 41, "080030_080041"},
        {"to the file's end", 31, 600, "080031_080100"},
        {"one second", 17, 17, "080017_080017"},
    };
    const json file = Files(0, "2026-03-14", true).at(0);
    // The cases count from 08:00:00, so only a file starting there lets `from * fps` serve as a
    // picture index.
    ASSERT_EQ(file["start"].get<std::string>().substr(11, 8), "08:00:00");
    const uint32_t start = file["first_code"]["stamp"].get<uint32_t>();
    const int fps = manifest["fps"].get<int>();
    const int frames = file["video_frames"].get<int>();
    int n = 0;
    for (const SpanCase& c : cases) {
        for (uint32_t type : {0u, 1u}) {
            SCOPED_TRACE(std::string(c.what) + (type == 1 ? ", AVI" : ", raw"));
            const std::string out = dir + "/" + std::to_string(n++);
            ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
            const DISK_FILE_TIMESPAN span{
                {2026, 3, 14, 8, uint16_t(c.from / 60), uint16_t(c.from % 60), 0},
                {2026, 3, 14, 8, uint16_t(c.to / 60), uint16_t(c.to % 60), 0}};
            ProgressLog log;
            ASSERT_EQ(Quorbin_ExtractFile(0, 0x1, type, &span, out.c_str(), ProgressLog::Callback, &log), 1);
            ASSERT_EQ(log.Wait(), 10000);
            const std::string path = out + "/2026_03_14_2026_03_14/2026_03_14/01/" + c.name +
                                     (type == 1 ? ".avi" : "[R].h264");
            std::string error;
            const std::vector<FrameCode> codes = CodesOf(path, &error);
            ASSERT_FALSE(codes.empty()) << path << ": " << error;
            // Integer division rounds down to the key picture: second 31 is index 155, which gives
            // 150, the start of second 30.
            const int first = c.from * fps / kGop * kGop;
            // The end second counts whole: 45 gives 46 * 5 - 1 = 229. An end past the recording is
            // held to its last picture.
            const int last = std::min(frames - 1, (c.to + 1) * fps - 1);
            EXPECT_EQ(codes.front(), Code(0, start, first, fps)) << framecode::Describe(codes.front());
            EXPECT_EQ(codes.back(), Code(0, start, last, fps)) << framecode::Describe(codes.back());
            // Seconds 17 to 17 give indexes 80 to 89, ten pictures for one second asked.
            ASSERT_EQ(codes.size(), size_t(last - first + 1));
            for (size_t i = 0; i < codes.size(); ++i)
                EXPECT_EQ(codes[i], Code(0, start, first + int(i), fps)) << i;
        }
    }
}

}  // namespace
