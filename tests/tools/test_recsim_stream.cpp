// The simulator's record streams: split by the container parser they decode
// in FFmpeg to the manifest's frame counts and size, their info frames parse
// to the manifest's values, and the backup folder's index.dat lists them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "Corsane.h"
#include "CorsaneWriter.h"
#include "RecordStream.h"
#include "RecsimRun.h"
#include "Schedule.h"
#include "hwPlay/GPSRMCParse.h"

using nlohmann::json;

namespace {

// The stamps start at opposite extremes so the first frame's min and max replace both; a stream
// without frames leaves firstStamp at UINT32_MAX and lastStamp at 0. Two info frames with the same
// stamp share one infoText entry, so its size can be smaller than info.
struct Counts {
    int video = 0, key = 0, audio = 0, info = 0, decoded = 0;
    int width = 0, height = 0;
    uint32_t firstStamp = UINT32_MAX, lastStamp = 0;
    std::map<uint32_t, std::string> infoText;  // by time stamp
};

// Splits a stream with the parser and decodes its video with FFmpeg.
Counts SplitAndDecode(const std::vector<uint8_t>& bytes, AVCodecID codecId)
{
    Counts c;
    H264_PARSER_HANDLE p = H264_PARSER_Create(H264_PARSER_STREAM_PLAY);
    const AVCodec* codec = avcodec_find_decoder(codecId);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // EXPECT is used throughout this helper because a fatal ASSERT returns without a value, which
    // does not compile in a function that returns Counts.
    EXPECT_EQ(avcodec_open2(dec, codec, nullptr), 0);
    // Takes pictures until the decoder answers non-zero, which means it wants more input, has
    // reached its end or has failed. The size kept is that of the last picture.
    auto receive = [&]() {
        while (avcodec_receive_frame(dec, frame) == 0) {
            ++c.decoded;
            c.width = frame->width;
            c.height = frame->height;
        }
    };
    EXPECT_EQ(H264_PARSER_InputData(p, bytes.data(), static_cast<uint32_t>(bytes.size())),
              H264_PARSER_OK);
    while (const H264_PARSER_FRAME* f = H264_PARSER_GetNextFrame(p)) {
        // The stamp range covers frames of any type, so the test compares the file's start and end
        // with audio and info frames as well as video.
        c.firstStamp = std::min(c.firstStamp, f->timeStamp);
        c.lastStamp = std::max(c.lastStamp, f->timeStamp);
        if (f->type == H264_PARSER_TYPE_VIDEO) {
            ++c.video;
            c.key += f->subtype == H264_PARSER_SUBTYPE_KEY ? 1 : 0;
            // av_new_packet allocates the zeroed padding that FFmpeg decoders may read beyond the
            // data; the parser's own payload pointer gives no such promise.
            av_new_packet(pkt, static_cast<int>(f->payloadLength));
            std::memcpy(pkt->data, f->payload, f->payloadLength);
            EXPECT_EQ(avcodec_send_packet(dec, pkt), 0);
            av_packet_unref(pkt);
            // Draining after each packet keeps the decoder's output from filling up, which would
            // make the next avcodec_send_packet return EAGAIN.
            receive();
        } else if (f->type == H264_PARSER_TYPE_AUDIO) {
            ++c.audio;
            EXPECT_EQ(f->coding, H264_PARSER_CODING_G711A);
            EXPECT_EQ(f->audioSampleRate, 8000u);
        } else if (f->type == H264_PARSER_TYPE_INFO) {
            ++c.info;
            // The payload is read as a C string, so the info text must carry its own terminating
            // zero; payloadLength is not used to bound it.
            c.infoText[f->timeStamp] = reinterpret_cast<const char*>(f->payload);
        }
    }
    // A null packet puts the decoder in drain mode. Pictures it still holds back come out in the
    // last receive; without this, decoded could fall short of video.
    avcodec_send_packet(dec, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    H264_PARSER_Destroy(p);
    return c;
}

}  // namespace

TEST(RecsimStream, StreamsSplitAndDecodeToTheManifestFrames)
{
    const recsimtest::Run& r = recsimtest::TinyRun();
    ASSERT_TRUE(r.ok) << r.error;
    int videos = 0;
    for (const json& f : r.manifest["files"]) {
        // Pictures are stored in a different container and have their own test below.
        if (f["picture"].get<bool>())
            continue;
        SCOPED_TRACE(f["id"].get<int>());
        ++videos;
        std::vector<uint8_t> bytes =
            recsimtest::ReadWhole(r.Backup() + f["backup_path"].get<std::string>());
        // A missing or short file stops the test here, before the parser sees it.
        ASSERT_EQ(bytes.size(), f["bytes"].get<size_t>());
        Counts c = SplitAndDecode(bytes, AV_CODEC_ID_H264);
        EXPECT_EQ(c.video, f["video_frames"].get<int>());
        // The manifest is written by the simulator under test, so the count is also checked on its
        // own terms: each stream lasts three seconds.
        EXPECT_EQ(c.video, 3 * r.manifest["fps"].get<int>());
        EXPECT_EQ(c.key, f["key_frames"].get<int>());
        EXPECT_EQ(c.audio, f["audio_frames"].get<int>());
        // Three seconds at 25 audio frames a second make 75.
        EXPECT_EQ(c.audio, 3 * 25);
        EXPECT_EQ(c.info, f["info_frames"].get<int>());
        EXPECT_EQ(c.decoded, c.video);
        EXPECT_EQ(c.width, r.manifest["width"].get<int>());
        EXPECT_EQ(c.height, r.manifest["height"].get<int>());
        EXPECT_EQ(c.firstStamp, f["start_stamp"].get<uint32_t>());
        EXPECT_EQ(c.lastStamp, f["end_stamp"].get<uint32_t>());

        // One info frame a second, parsed as the player parses it.
        const json& secs = f["seconds"];
        // Equal sizes here plus a lookup of each manifest stamp below show that the stream holds
        // no info frame at a time the manifest does not list.
        ASSERT_EQ(c.infoText.size(), secs.size());
        for (const json& v : secs) {
            uint32_t t = v[0].get<uint32_t>();
            ASSERT_EQ(c.infoText.count(t), 1u) << t;
            DISK_PLAY_INFO info{};
            // Zero is a real course, due north, so the field starts at -1 to show whether the
            // parser wrote it.
            info.gps.course = -1.0f;
            CGPSRMCParse parser;
            parser.ParseInfo(c.infoText[t].c_str(), &info.gps, info.gsensor, info.info,
                             info.status, &info.passenger, &info.speed);
            // 1e-5 of a degree of latitude is about one metre on the ground, which leaves room for
            // the rounding of the text form.
            EXPECT_NEAR(info.gps.latitude, v[1].get<double>(), 1e-5);
            EXPECT_NEAR(info.gps.longitude, v[2].get<double>(), 1e-5);
            EXPECT_NEAR(info.gps.speed, v[3].get<double>(), 0.05);
            // The speed arrives twice, in the GPS part and as the separate value, and both must
            // match the same manifest number.
            EXPECT_NEAR(info.speed, v[3].get<double>(), 0.05);
            EXPECT_NEAR(info.gps.course, v[4].get<double>(), 0.05);
            EXPECT_NEAR(info.gsensor[0], v[5].get<double>(), 1e-4);
            EXPECT_NEAR(info.gsensor[1], v[6].get<double>(), 1e-4);
            EXPECT_NEAR(info.gsensor[2], v[7].get<double>(), 1e-4);
            // The manifest keeps the eight status inputs as a string of digits; taking '0' from a
            // character gives its number, so '1' becomes 1.
            std::string status = v[8];
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(info.status[i], status[static_cast<size_t>(i)] - '0');
            EXPECT_EQ(info.passenger.counter00, v[9].get<int>());
            EXPECT_EQ(info.passenger.counter01, v[10].get<int>());
            // The GPS sentence carries its own clock. Unpacking the frame's stamp and comparing
            // the fields shows that both tell the same time, with no zone shift between them.
            CorsaneTime ct = CorsaneTimeFromStamp(t);
            EXPECT_EQ(info.gps.year, ct.year);
            EXPECT_EQ(info.gps.hour, ct.hour);
            EXPECT_EQ(info.gps.second, ct.second);
            // rfind with position 0 can only match at the very start, so this is a "begins with
            // CH" test.
            EXPECT_EQ(std::string(info.info).rfind("CH", 0), 0u);
        }
    }
    EXPECT_EQ(videos, 4);
}

TEST(RecsimStream, AChannelWithoutAFixWritesVoidSentencesAndNullPlaces)
{
    // Channel 0 has no fix; channel 1 stands still facing due north.
    CScenario s = recsimtest::Tiny();
    s.filesPerDay = 1;
    s.width = s.height = 64;
    s.gop = 5;
    s.qp = 30;
    s.noise = 0;
    s.alarmEvery = 0;
    // The loop below decodes each manifest file as a stream without filtering, so the run must
    // produce no pictures.
    s.picturesPerDay = 0;
    // Both points share longitude 116.0 and the latitude grows, so the bearing is exactly 0. With
    // speed 0 the vehicle stays on the first point, and 40.0 and 116.0 can be expected in each
    // second.
    s.route = {{40.0, 116.0}, {40.1, 116.0}};
    s.speedKmh = 0;
    // One bit per channel: bit 0 set means channel 0, which the manifest reports as the list [0].
    s.noFixChannels = 1u << 0;
    const recsimtest::Run r = recsimtest::RunScenario(s);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.manifest["no_fix_channels"], json::array({0}));
    int files = 0;
    for (const json& f : r.manifest["files"]) {
        const int ch = f["channel"].get<int>();
        SCOPED_TRACE(ch);
        ++files;
        Counts c = SplitAndDecode(
            recsimtest::ReadWhole(r.Backup() + f["backup_path"].get<std::string>()),
            AV_CODEC_ID_H264);
        // This must hold before the lookups below, because operator[] on the map would quietly add
        // an empty text for a missing stamp.
        ASSERT_EQ(c.infoText.size(), f["seconds"].size());
        for (const json& v : f["seconds"]) {
            const std::string& text = c.infoText[v[0].get<uint32_t>()];
            DISK_PLAY_INFO info{};
            info.gps.course = -1.0f;
            CGPSRMCParse parser;
            parser.ParseInfo(text.c_str(), &info.gps, info.gsensor, info.info, info.status,
                             &info.passenger, &info.speed);
            EXPECT_EQ(info.speed, 0.0f);
            // The acceleration values do not depend on a fix, so they are checked on both
            // channels.
            EXPECT_NEAR(info.gsensor[0], v[5].get<double>(), 1e-4);
            if (ch == 0) {
                // V marks an invalid fix in an RMC sentence. The seven commas after it enclose six
                // empty fields: latitude, its hemisphere, longitude, its hemisphere, speed and
                // course.
                EXPECT_NE(text.find(",V,,,,,,,"), std::string::npos) << text;
                // The preset -1 survives, so an empty course field is not taken for north.
                EXPECT_EQ(info.gps.course, -1.0f);
                EXPECT_EQ(info.gps.latitude, 0.0);
                // The manifest writes null where there is no place or course, so a reader cannot
                // mistake it for latitude 0 or a northward course.
                EXPECT_TRUE(v[1].is_null() && v[2].is_null() && v[4].is_null()) << v;
            } else {
                // Here 0 replaces the preset -1: the parser read a real northward course, which a
                // test against 0 alone could not show if the field had started at 0.
                EXPECT_EQ(info.gps.course, 0.0f);
                EXPECT_EQ(v[4].get<double>(), 0.0);
                EXPECT_NEAR(info.gps.latitude, 40.0, 1e-5);
                EXPECT_NEAR(info.gps.longitude, 116.0, 1e-5);
            }
        }
    }
    EXPECT_EQ(files, 2);
}

TEST(RecsimStream, PictureFilesHoldAJpegOfThePictureSize)
{
    const recsimtest::Run& r = recsimtest::TinyRun();
    ASSERT_TRUE(r.ok) << r.error;
    CScenario s = recsimtest::Tiny();
    CRecordFile pic;
    pic.channel = 1;
    pic.picture = true;
    pic.start = r.manifest["files"][0]["start_stamp"].get<uint32_t>() + 2;
    std::string error;
    // The picture is encoded in memory from a record filled in by hand, so this part does not
    // depend on which pictures the run wrote.
    ASSERT_TRUE(EncodePictureFile(s, &pic, &error)) << error;
    CorsanePicture hdr{};
    ASSERT_TRUE(CorsaneReadPicture(pic.bytes.data(), pic.bytes.size(), &hdr));
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    ASSERT_EQ(avcodec_open2(dec, codec, nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    av_new_packet(pkt, static_cast<int>(hdr.length));
    std::memcpy(pkt->data, hdr.data, hdr.length);
    // One packet holds the whole JPEG and the decoder returns its picture at once, so no drain
    // step is needed.
    EXPECT_EQ(avcodec_send_packet(dec, pkt), 0);
    EXPECT_EQ(avcodec_receive_frame(dec, frame), 0);
    EXPECT_EQ(frame->width, s.width);
    EXPECT_EQ(frame->height, s.height);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    // The pictures of the run: one per channel, each in the manifest with its time.
    int pictures = 0;
    for (const json& f : r.manifest["files"])
        if (f["picture"].get<bool>()) {
            ++pictures;
            // A picture is a single moment, so its start and end are the same time.
            EXPECT_EQ(f["start"], f["end"]);
            EXPECT_EQ(f["av"], 0);
        }
    // The product has no factor for days, so it holds for a run of one day.
    EXPECT_EQ(pictures, s.channels * s.picturesPerDay);
}

// Decodes A-law bytes with FFmpeg's decoder.
std::vector<int16_t> FfmpegAlawDecode(const std::vector<uint8_t>& codes)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PCM_ALAW);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    // Raw A-law has no header to tell the decoder its format, so the rate and channel count are
    // set before opening. With one channel, each byte becomes one sample.
    dec->sample_rate = 8000;
    av_channel_layout_default(&dec->ch_layout, 1);
    std::vector<int16_t> out;
    if (avcodec_open2(dec, codec, nullptr) == 0) {
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        av_new_packet(pkt, static_cast<int>(codes.size()));
        std::memcpy(pkt->data, codes.data(), codes.size());
        if (avcodec_send_packet(dec, pkt) == 0 && avcodec_receive_frame(dec, frame) == 0) {
            const int16_t* p = reinterpret_cast<const int16_t*>(frame->data[0]);
            // The samples are copied out because the frame owns them and is freed just below.
            out.assign(p, p + frame->nb_samples);
        }
        av_frame_free(&frame);
        av_packet_free(&pkt);
    }
    avcodec_free_context(&dec);
    return out;
}

TEST(RecsimStream, ALawCodesDecodeBackInFfmpeg)
{
    // Every code decodes to a value that encodes to the same code.
    std::vector<uint8_t> codes(256);
    for (int i = 0; i < 256; ++i)
        codes[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    std::vector<int16_t> values = FfmpegAlawDecode(codes);
    ASSERT_EQ(values.size(), 256u);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(AlawEncode(values[static_cast<size_t>(i)]), i) << values[static_cast<size_t>(i)];
    // Every sample comes back within its segment's quantisation step.
    std::vector<uint8_t> all(65536);
    // Shifting by 32768 walks the whole 16-bit range: x = 0 is -32768 and x = 65535 is 32767.
    for (int x = 0; x < 65536; ++x)
        all[static_cast<size_t>(x)] = AlawEncode(static_cast<int16_t>(x - 32768));
    std::vector<int16_t> back = FfmpegAlawDecode(all);
    ASSERT_EQ(back.size(), all.size());
    for (int x = 0; x < 65536; x += 7) {
        int v = x - 32768;
        // A-law steps grow with the level, so the permitted error does too: 32 for v = 100, 62 for
        // v = 1000 and 2048 for v = -32768. The arithmetic is in int, where abs(-32768) does not
        // overflow.
        int step = std::max(32, std::abs(v) / 16);
        EXPECT_LE(std::abs(back[static_cast<size_t>(x)] - v), step) << v;
    }
}

TEST(RecsimBackup, IndexDatListsEveryRecordFileInTheFolderFormat)
{
    const recsimtest::Run& r = recsimtest::TinyRun();
    ASSERT_TRUE(r.ok) << r.error;
    std::ifstream in(r.Backup() + "/index.dat", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Lines end in one '\n' (the reader drops the last character of each).
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // Groups 1 to 3 are the date, 4 the channel counted from 1, 5 to 7 the start time, 8 to 10 the
    // end time and 11 the type letter.
    std::regex line(R"(/(\d{4})_(\d{2})_(\d{2})/(\d{2})/(\d{2})(\d{2})(\d{2})_(\d{2})(\d{2})(\d{2})\[([A-Z])\]\.h264)");
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    std::vector<std::string> expected;
    for (const json& f : r.manifest["files"]) {
        if (f["picture"].get<bool>())
            continue;
        std::string start = f["start"], end = f["end"];
        char buf[96];
        // The offsets cut up "YYYY-MM-DD HH:MM:SS". Channel 0, letter R, from 2026-03-05 08:30:00
        // to 08:33:00 gives "/2026_03_05/01/083000_083300[R].h264". The folder date comes from the
        // start alone, so a file that runs past midnight stays under its first day.
        std::snprintf(buf, sizeof buf, "/%s_%s_%s/%02d/%s%s%s_%s%s%s[%s].h264",
                      start.substr(0, 4).c_str(), start.substr(5, 2).c_str(),
                      start.substr(8, 2).c_str(), f["channel"].get<int>() + 1,
                      start.substr(11, 2).c_str(), start.substr(14, 2).c_str(),
                      start.substr(17, 2).c_str(), end.substr(11, 2).c_str(),
                      end.substr(14, 2).c_str(), end.substr(17, 2).c_str(),
                      f["letter"].get<std::string>().c_str());
        expected.push_back(buf);
        EXPECT_EQ(f["backup_path"], buf);
    }
    // Comparing whole vectors also fixes the order: the index must list the files as the manifest
    // does, without extras or repeats.
    EXPECT_EQ(lines, expected);
    for (const std::string& l : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        // The pattern accepts any capital letter; this narrows it to the eleven in use.
        EXPECT_NE(std::string("RAMCHISFNKG").find(m[11].str()), std::string::npos);
        std::ifstream file(r.Backup() + l);
        EXPECT_TRUE(file.good()) << l;
    }
}
