// Record-to-AVI conversion: the files open and decode in FFmpeg's tools,
// the index names every chunk, the side-file spill and the refusals.
#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/packet.h>
}

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "AviTestUtil.h"
#include "CorsaneWriter.h"
#include "support/TestStreams.h"
#include "hwPlay/AVIConver.h"
#include "hwPlay/AviWriter.h"

namespace {

// Filled from the converter's callback without a lock, so a test may read it only after
// AVIConver::Join.
struct Calls {
    std::vector<int> values;
};

void OnProgress(int value, void* user)
{
    static_cast<Calls*>(user)->values.push_back(value);
}

// Turns seconds after 10:00:00 into a time: 75 gives 10:01:15. Minutes do not carry into the hour,
// so second must stay below 3600.
CorsaneTime At(int second)
{
    return CorsaneTime{2026, 5, 1, 10, second / 60, second % 60};
}

// A record of `frames` encoded pictures at `fps`, with odd-length A-law
// audio and one info frame each second. `leadingP` non-key frames and one
// audio frame come before the first key frame.
std::vector<uint8_t> MakeRecord(int frames, int fps, int leadingP, int* audioFrames)
{
    EncodedStream enc;
    std::string why;
    EXPECT_TRUE(EncodeTestStream("libx264", 160, 120, frames, &enc, &why)) << why;
    std::vector<uint8_t> out;
    CCorsaneWriter w(&out);
    // The samples switch between 0xD5 and 0xF5 every 8 bytes, which at 8000 samples a second
    // repeats 500 times a second.
    std::vector<uint8_t> tone(801);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<uint8_t>(0xD5 ^ ((i / 8) % 2 ? 0x20 : 0x00));
    const uint8_t filler[] = {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x0C, 0xFF, 0xFF, 0x80};
    EXPECT_TRUE(w.InfoFrame(At(0), 0, "SPEED:1;"));
    for (int i = 0; i < leadingP; ++i) {
        EXPECT_TRUE(w.VideoFrame(At(0), filler, sizeof filler));
    }
    // This audio frame is not counted in *audioFrames. The tests compare that count with the
    // chunks of the AVI, so they fail if the conversion keeps audio from before the first key
    // frame.
    if (leadingP > 0) {
        EXPECT_TRUE(w.AudioFrame(At(0), 14, 1, 16, 8000, tone.data(), tone.size()));
    }
    *audioFrames = 0;
    for (int i = 0; i < static_cast<int>(enc.packets.size()); ++i) {
        const AVPacket* p = enc.packets[static_cast<size_t>(i)];
        // Integer division gives all pictures of one second the same time: at 10 fps, pictures 0
        // to 9 get 10:00:00 and picture 10 gets 10:00:01.
        const CorsaneTime t = At(i / fps);
        if (p->flags & AV_PKT_FLAG_KEY) {
            EXPECT_TRUE(w.KeyFrame(t, 2, 0, fps, 160, 120, p->data, static_cast<size_t>(p->size)));
        } else {
            EXPECT_TRUE(w.VideoFrame(t, p->data, static_cast<size_t>(p->size)));
        }
        // True on the last picture of each second. With 30 pictures at 10 fps this is i = 9, 19
        // and 29, so three audio frames are counted.
        if (i % fps == fps - 1) {
            EXPECT_TRUE(w.AudioFrame(t, 14, 1, 16, 8000, tone.data(), tone.size()));
            EXPECT_TRUE(w.InfoFrame(t, 0, "SPEED:1;"));
            ++*audioFrames;
        }
    }
    return out;
}

class AviConversion : public ::testing::Test {
protected:
    void SetUp() override { dir = MakeTempDir(); ASSERT_FALSE(dir.empty()); }
    void TearDown() override { RemoveTree(dir); }

    // Converts bytes through the converter thread; the converter's result.
    int Convert(const std::vector<uint8_t>& record, const std::string& avi, Calls* calls)
    {
        const std::string src = dir + "/rec.h264";
        EXPECT_TRUE(WriteWhole(src, record));
        AVIConver conv;
        // -2 keeps a refused Init apart from the -1 that the converter itself reports.
        if (!conv.Init(src.c_str(), avi.c_str(), OnProgress, calls))
            return -2;
        EXPECT_EQ(conv.GetState(), AVIConver::kReady);
        EXPECT_TRUE(conv.Start());
        // Join must come before the state, the result and the collected calls are read, as the
        // converter thread may still be changing them until then.
        conv.Join();
        EXPECT_EQ(conv.GetState(), AVIConver::kFinished);
        return conv.Result();
    }

    std::string dir;
};

TEST_F(AviConversion, RecordBecomesAnAviThatFfmpegPlaysToTheEnd)
{
    int audio = 0;
    const std::vector<uint8_t> record = MakeRecord(30, 10, 3, &audio);
    const std::string avi = dir + "/out.avi";
    Calls calls;
    ASSERT_EQ(Convert(record, avi, &calls), 0);
    ASSERT_FALSE(calls.values.empty());
    EXPECT_EQ(calls.values.back(), 10000);
    // The last value is the final code, checked above; those before it are percentages.
    for (size_t i = 0; i + 1 < calls.values.size(); ++i) {
        EXPECT_GE(calls.values[i], 0);
        EXPECT_LE(calls.values[i], 100);
    }

    ProbeStream video, sound;
    ASSERT_TRUE(Probe(avi, &video, &sound));
    EXPECT_EQ(video.codec, "h264");
    EXPECT_EQ(video.frames, 30);  // the P-frames before the first key frame are left out
    EXPECT_EQ(video.frameRate, "10/1");
    EXPECT_EQ(sound.codec, "pcm_s16le");
    EXPECT_EQ(sound.sampleRate, 8000);
    EXPECT_EQ(sound.bitsPerSample, 16);

    std::string why;
    const std::vector<uint8_t> bytes = ReadWhole(avi);
    // One chunk per picture from the first key frame on, plus one per counted audio frame: 30 + 3
    // = 33 here.
    EXPECT_EQ(CheckAviIndex(bytes, &why), 30 + audio) << why;
    // The audio header counts the samples written (801 per frame).
    ASSERT_GT(bytes.size(), 312u);
    // The audio stream's list starts at 212. Past its 12-byte list header and the 8-byte strh
    // chunk header, the length field lies 32 bytes in, at 264. Three audio frames give 3 * 801 =
    // 2403 samples.
    uint32_t length = 0;
    std::memcpy(&length, &bytes[212 + 12 + 8 + 32], 4);
    EXPECT_EQ(length, 801u * static_cast<uint32_t>(audio));

    std::string errors;
    EXPECT_TRUE(DecodesToEnd(avi, &errors)) << errors;
    // No index side file may be left next to the finished AVI.
    EXPECT_NE(access((avi + ".idx").c_str(), F_OK), 0);
}

TEST_F(AviConversion, ThirtyFpsIsWrittenAsNtscRate)
{
    int audio = 0;
    const std::string avi = dir + "/ntsc.avi";
    Calls calls;
    ASSERT_EQ(Convert(MakeRecord(30, 30, 0, &audio), avi, &calls), 0);
    const std::vector<uint8_t> bytes = ReadWhole(avi);
    ASSERT_GT(bytes.size(), 212u);
    uint32_t scale = 0, rate = 0;
    // The video stream's list starts at 88, so the scale is at 128 and the rate at 132. The frame
    // rate is rate / scale, here 29970 / 1000 = 29.97.
    std::memcpy(&scale, &bytes[88 + 12 + 8 + 20], 4);
    std::memcpy(&rate, &bytes[88 + 12 + 8 + 24], 4);
    EXPECT_EQ(scale, 1000u);
    EXPECT_EQ(rate, 29970u);
}

TEST_F(AviConversion, ManyFramesSpillTheIndexToTheSideFileAndMergeIt)
{
    EncodedStream enc;
    std::string why;
    ASSERT_TRUE(EncodeTestStream("libx264", 160, 120, 1, &enc, &why)) << why;
    std::vector<uint8_t> record;
    CCorsaneWriter w(&record);
    const AVPacket* key = enc.packets[0];
    ASSERT_TRUE(w.KeyFrame(At(0), 2, 0, 25, 160, 120, key->data, static_cast<size_t>(key->size)));
    const uint8_t filler[] = {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x0C, 0xFF, 0xFF, 0x80};
    // With the key frame this makes 30011 chunks, whose index alone takes 30011 * 16 = 480176
    // bytes. The frames are tiny so that the count grows without a large record.
    constexpr int kTiny = 30010;
    for (int i = 0; i < kTiny; ++i)
        ASSERT_TRUE(w.VideoFrame(At(0), filler, sizeof filler));
    const std::string avi = dir + "/many.avi";
    Calls calls;
    ASSERT_EQ(Convert(record, avi, &calls), 0);
    const std::vector<uint8_t> bytes = ReadWhole(avi);
    EXPECT_EQ(CheckAviIndex(bytes, &why), kTiny + 1) << why;
    EXPECT_NE(access((avi + ".idx").c_str(), F_OK), 0);  // merged and deleted
    ProbeStream video;
    // Passing null for audio makes Probe skip every stream that is not video.
    ASSERT_TRUE(Probe(avi, &video, nullptr));
    EXPECT_EQ(video.codec, "h264");
}

TEST_F(AviConversion, NoKeyFrameOrNoSourceIsReportedAsFailure)
{
    std::vector<uint8_t> record;
    CCorsaneWriter w(&record);
    const uint8_t filler[] = {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x0C, 0xFF, 0xFF, 0x80};
    ASSERT_TRUE(w.InfoFrame(At(0), 0, "SPEED:1;"));
    ASSERT_TRUE(w.VideoFrame(At(0), filler, sizeof filler));
    Calls calls;
    // Getting -1 and not -2 shows that Init accepted the files and the failure came from the
    // conversion, which found no key frame to start from.
    EXPECT_EQ(Convert(record, dir + "/none.avi", &calls), -1);
    ASSERT_FALSE(calls.values.empty());
    EXPECT_EQ(calls.values.back(), -1);

    AVIConver conv;
    Calls missing;
    // A missing source does not fail Init or Start. It shows only once the thread has run, both in
    // Result and as the last callback value.
    ASSERT_TRUE(conv.Init((dir + "/absent.h264").c_str(), (dir + "/absent.avi").c_str(),
                          OnProgress, &missing));
    ASSERT_TRUE(conv.Start());
    conv.Join();
    EXPECT_EQ(conv.Result(), -1);
    ASSERT_FALSE(missing.values.empty());
    EXPECT_EQ(missing.values.back(), -1);

    // Init itself refuses a null source path and an output whose folder does not exist.
    EXPECT_FALSE(conv.Init(nullptr, "x.avi", nullptr, nullptr));
    EXPECT_FALSE(conv.Init((dir + "/rec.h264").c_str(), (dir + "/no/such/dir/x.avi").c_str(),
                           nullptr, nullptr));
}

TEST_F(AviConversion, AudioPayloadsBeyondTheSampleBufferAreRefused)
{
    AviWriter* w = AviCreate((dir + "/bound.avi").c_str());
    ASSERT_NE(w, nullptr);
    std::vector<uint8_t> key(64, 0);
    key[3] = 0xFC;
    key[5] = 25;
    key[6] = 20;
    key[7] = 15;
    H264_PARSER_FRAME video{};
    video.type = H264_PARSER_TYPE_VIDEO;
    video.subtype = H264_PARSER_SUBTYPE_KEY;
    // The key frame is written first and counts as one of the three chunks expected at the end.
    ASSERT_EQ(AviWriteFrame(w, key.data(), static_cast<uint32_t>(key.size()), &video), 0);
    H264_PARSER_FRAME audio{};
    audio.type = H264_PARSER_TYPE_AUDIO;
    audio.coding = H264_PARSER_CODING_G711A;
    audio.audioSampleRate = 8000;
    // A-law uses one byte per sample, so the payload size is also the sample count. The first two
    // cases sit on either side of the limit; the last shows that the writer still accepts audio
    // after two refusals.
    struct Case {
        uint32_t payload;
        int result;
    } cases[] = {{kAviMaxAudioSamples, 0}, {kAviMaxAudioSamples + 1, -1}, {1 << 20, -1}, {9, 0}};
    for (const Case& c : cases) {
        // The payload follows an 8-byte frame header, and the size passed to AviWriteFrame
        // includes both.
        std::vector<uint8_t> frame(8 + c.payload, 0xD5);
        frame[0] = frame[1] = 0;
        frame[2] = 1;
        frame[3] = 0xFA;
        EXPECT_EQ(AviWriteFrame(w, frame.data(), static_cast<uint32_t>(frame.size()), &audio),
                  c.result)
            << c.payload;
    }
    // The file is read back only after AviClose, since the index check needs the finished file.
    ASSERT_EQ(AviClose(w, 0), 0);
    // The two accepted audio chunks, the odd one padded, and the key frame.
    std::string why;
    EXPECT_EQ(CheckAviIndex(ReadWhole(dir + "/bound.avi"), &why), 3) << why;
}

}  // namespace
