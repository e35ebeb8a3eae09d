/*
 * Turns a drawn test pattern into encoded streams and wraps them, with tone audio and info text,
 * in the record container. EncodePackets draws, encodes and drains one frame at a time into a list
 * of packets; EncodeVideoPackets hands that list out, while EncodeRecordFile interleaves it with
 * audio and info frames second by second. EncodePictureFile takes a separate path with a JPEG
 * encoder and a single frame. PictureCode gives both paths the code to draw, and failures travel
 * back as false with a message in *error.
 */
#include "RecordStream.h"

#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "AvHandles.h"
#include "CorsaneWriter.h"
#include "InfoText.h"
#include "TestPattern.h"

namespace {

constexpr int kAudioRate = 8000;
constexpr int kAudioFramesPerSecond = 25;
constexpr int kAudioCoding = 14;  // G.711 A-law

using avh::CodecPtr;
using avh::FramePtr;
using avh::PacketPtr;

struct Packet {
    std::vector<uint8_t> data;
    bool key;
    int64_t pts;
};

std::string AvError(const char* what, int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return std::string(what) + ": " + buf;
}

CPlanes Planes(AVFrame* f)
{
    return CPlanes{f->data[0], f->data[1], f->data[2], f->linesize[0], f->linesize[1],
                   f->linesize[2], f->width, f->height};
}

// Takes every packet the encoder has ready and appends it to out. EAGAIN (it wants another frame
// first) and EOF (it has been flushed) both end the loop as success, so the same call serves after
// each frame and after the final flush.
bool Drain(AVCodecContext* c, AVPacket* pkt, std::vector<Packet>* out, std::string* error)
{
    for (;;) {
        int r = avcodec_receive_packet(c, pkt);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0) {
            *error = AvError("encoder", r);
            return false;
        }
        out->push_back(Packet{std::vector<uint8_t>(pkt->data, pkt->data + pkt->size),
                              (pkt->flags & AV_PKT_FLAG_KEY) != 0, pkt->pts});
        // The bytes were copied above, so the encoder's buffer can go before the next round.
        av_packet_unref(pkt);
    }
}

CodecPtr OpenVideoEncoder(const CScenario& s, std::string* error)
{
    const char* name = s.hevc ? "libx265" : "libx264";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (codec == nullptr) {
        *error = std::string("FFmpeg has no ") + name + " encoder";
        return nullptr;
    }
    CodecPtr c(avcodec_alloc_context3(codec));
    if (!c) {
        *error = "out of memory";
        return nullptr;
    }
    c->width = s.width;
    c->height = s.height;
    c->time_base = AVRational{1, s.fps};
    c->framerate = AVRational{s.fps, 1};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->gop_size = s.gop;
    // Without B-frames the packets come out in display order, so packet i belongs to frame i, as
    // EncodeRecordFile assumes.
    c->max_b_frames = 0;
    c->thread_count = 1;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "preset", "ultrafast", 0);
    std::string qp = std::to_string(s.qp);
    if (s.hevc) {
        // repeat-headers puts the parameter sets before each key frame, so decoding can start at
        // any of them; scenecut=0 keeps the encoder from adding key frames at scene changes.
        std::string params = "qp=" + qp + ":scenecut=0:repeat-headers=1:log-level=error:bframes=0";
        av_dict_set(&opts, "x265-params", params.c_str(), 0);
    } else if (s.kbps > 0) {
        // Rate control with a one-second buffer, as recorders encode.
        c->bit_rate = static_cast<int64_t>(s.kbps) * 1000;
        c->rc_max_rate = c->bit_rate;
        c->rc_buffer_size = static_cast<int>(c->bit_rate);
        av_dict_set(&opts, "tune", "zerolatency", 0);
        av_dict_set(&opts, "x264-params", "scenecut=0", 0);
    } else {
        av_dict_set(&opts, "tune", "zerolatency", 0);
        av_dict_set(&opts, "qp", qp.c_str(), 0);
        av_dict_set(&opts, "x264-params", "scenecut=0", 0);
    }
    int r = avcodec_open2(c.get(), codec, &opts);
    av_dict_free(&opts);
    if (r < 0) {
        *error = AvError(name, r);
        return nullptr;
    }
    return c;
}

}  // namespace

// At 25 fps the picture with index 30 gets stamp start + 1, inSecond 5 and inFile 30. fps must not
// be 0; picture files pass 1.
framecode::FrameCode PictureCode(int channel, uint32_t start, int index, int fps)
{
    framecode::FrameCode code;
    code.channel = channel;
    code.stamp = start + static_cast<uint32_t>(index / fps);
    code.inSecond = index % fps;
    code.inFile = index;
    return code;
}

// Works on the top 13 bits of the sample: the sign picks the mask, the segment gives three bits
// and the position in it four. Sample 8000 becomes 1000, which lies in segment 5 (512 to 1023); 5
// << 4 with (1000 >> 5) & 15 = 15 gives 0x5F, and 0x5F ^ 0xD5 is 0x8A.
uint8_t AlawEncode(int16_t sample)
{
    static const int kSegEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    int pcm = sample >> 3;
    uint8_t mask = 0xD5;
    if (pcm < 0) {
        mask = 0x55;
        // Folds -4096 .. -1 onto 4095 .. 0, so even -32768 stays inside the last segment.
        pcm = -pcm - 1;
    }
    int seg = 0;
    while (seg < 8 && pcm > kSegEnd[seg])
        ++seg;
    if (seg >= 8)
        return static_cast<uint8_t>(0x7F ^ mask);
    int aval = seg << 4;
    aval |= seg < 2 ? (pcm >> 1) & 0x0F : (pcm >> seg) & 0x0F;
    return static_cast<uint8_t>(aval ^ mask);
}

namespace {

// The test pattern of a channel over [start, start + seconds), one packet a frame.
bool EncodePackets(const CScenario& s, int channel, uint32_t start, int seconds,
                   std::vector<Packet>* packets, std::string* error)
{
    CodecPtr c = OpenVideoEncoder(s, error);
    if (!c)
        return false;
    FramePtr frame(av_frame_alloc());
    PacketPtr pkt(av_packet_alloc());
    if (!frame || !pkt) {
        *error = "out of memory";
        return false;
    }
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = s.width;
    frame->height = s.height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) {
        *error = "out of memory";
        return false;
    }
    int total = seconds * s.fps;
    packets->clear();
    packets->reserve(static_cast<size_t>(total));
    for (int i = 0; i < total; ++i) {
        // The encoder may still hold a reference to the last picture's buffer, and drawing into it
        // could change a frame not yet encoded. This call may move the frame to a new buffer, so
        // Planes has to come after it.
        if (av_frame_make_writable(frame.get()) < 0) {
            *error = "out of memory";
            return false;
        }
        DrawTestPattern(Planes(frame.get()), PictureCode(channel, start, i, s.fps), s.noise,
                        s.detail);
        frame->pts = i;
        frame->pict_type = i % s.gop == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        int r = avcodec_send_frame(c.get(), frame.get());
        if (r < 0) {
            *error = AvError("encoder", r);
            return false;
        }
        if (!Drain(c.get(), pkt.get(), packets, error))
            return false;
    }
    // A null frame flushes the encoder, so the Drain that follows collects the packets it still
    // holds.
    avcodec_send_frame(c.get(), nullptr);
    if (!Drain(c.get(), pkt.get(), packets, error))
        return false;
    // EncodeRecordFile reads seconds * fps packets without a bounds check, and a stream must open
    // with a key frame, so anything else is refused here.
    if (static_cast<int>(packets->size()) != total || packets->empty() || !(*packets)[0].key) {
        *error = "the encoder gave " + std::to_string(packets->size()) + " pictures for " +
                 std::to_string(total) + " frames";
        return false;
    }
    return true;
}

}  // namespace

bool EncodeVideoPackets(const CScenario& s, int channel, uint32_t start, int seconds,
                        std::vector<CVideoPacket>* out, std::string* error)
{
    std::vector<Packet> packets;
    if (!EncodePackets(s, channel, start, seconds, &packets, error))
        return false;
    out->clear();
    for (Packet& p : packets)
        out->push_back(CVideoPacket{std::move(p.data), p.key});
    return true;
}

// Writes each second as an optional info frame, then its fps video frames with the audio due mixed
// in between. The frame counters are added to and not reset, so pass a fresh CRecordFile with
// channel and start set, as EncodeBatch does.
bool EncodeRecordFile(const CScenario& s, CRecordFile* file, int seconds, std::string* error)
{
    std::vector<Packet> packets;
    if (!EncodePackets(s, file->channel, file->start, seconds, &packets, error))
        return false;

    file->bytes.clear();
    file->marks.clear();
    CCorsaneWriter w(&file->bytes);
    int coding = s.hevc ? 5 : 2;
    double tone = 400.0 + 100.0 * file->channel;
    // Counts on over the whole file, so the sine has no jump between audio frames or seconds.
    int64_t sampleNo = 0;
    // 8000 / 25 = 320 samples, one A-law byte each, for 40 ms of sound.
    uint8_t audio[kAudioRate / kAudioFramesPerSecond];
    size_t p = 0;
    for (int sec = 0; sec < seconds; ++sec) {
        uint32_t stamp = file->start + static_cast<uint32_t>(sec);
        CorsaneTime t = CorsaneTimeFromStamp(stamp);
        if (s.info) {
            // The mark is taken before the write, while size() is still the offset where the frame
            // will start.
            file->marks.push_back({file->bytes.size(), stamp});
            std::string text = InfoText(s, file->channel, stamp,
                                        InfoValuesAt(s, file->channel, stamp));
            if (!w.InfoFrame(t, 0, text.c_str())) {
                *error = "the container refused an info frame";
                return false;
            }
            ++file->infoFrames;
        }
        int audioDone = 0;
        for (int f = 0; f < s.fps; ++f, ++p) {
            const Packet& pk = packets[p];
            file->marks.push_back({file->bytes.size(), stamp});
            bool ok = pk.key ? w.KeyFrame(t, coding, 0, s.fps, s.width, s.height, pk.data.data(),
                                          pk.data.size())
                             : w.VideoFrame(t, pk.data.data(), pk.data.size());
            if (!ok) {
                *error = "the container refused a video frame";
                return false;
            }
            ++file->videoFrames;
            file->keyFrames += pk.key ? 1 : 0;
            // Spreads 25 audio frames over the second with integer division: at 10 fps 2 are due
            // after the first picture, 5 after the second and 25 after the tenth. The last picture
            // of a second brings the total to 25 whatever fps is.
            int audioDue = s.audio ? (f + 1) * kAudioFramesPerSecond / s.fps : 0;
            for (; audioDone < audioDue; ++audioDone) {
                for (uint8_t& a : audio) {
                    double x = std::sin(2.0 * 3.14159265358979323846 * tone *
                                        static_cast<double>(sampleNo++) / kAudioRate);
                    a = AlawEncode(static_cast<int16_t>(x * 8000.0));
                }
                if (!w.AudioFrame(t, kAudioCoding, 1, 16, kAudioRate, audio, sizeof audio)) {
                    *error = "the container refused an audio frame";
                    return false;
                }
                ++file->audioFrames;
            }
        }
    }
    // end is the last second covered, not the one after: start 1000 with 5 seconds ends at 1004.
    file->end = file->start + static_cast<uint32_t>(seconds) - 1;
    return true;
}

bool EncodePictureFile(const CScenario& s, CRecordFile* file, std::string* error)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (codec == nullptr) {
        *error = "FFmpeg has no JPEG encoder";
        return false;
    }
    CodecPtr c(avcodec_alloc_context3(codec));
    FramePtr frame(av_frame_alloc());
    PacketPtr pkt(av_packet_alloc());
    if (!c || !frame || !pkt) {
        *error = "out of memory";
        return false;
    }
    c->width = s.width;
    c->height = s.height;
    c->time_base = AVRational{1, 1};
    c->pix_fmt = AV_PIX_FMT_YUVJ420P;
    // This flag makes the encoder work at the fixed quality in global_quality, which is in lambda
    // units, hence the factor.
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * 4;
    int r = avcodec_open2(c.get(), codec, nullptr);
    if (r < 0) {
        *error = AvError("JPEG encoder", r);
        return false;
    }
    frame->format = AV_PIX_FMT_YUVJ420P;
    frame->width = s.width;
    frame->height = s.height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) {
        *error = "out of memory";
        return false;
    }
    DrawTestPattern(Planes(frame.get()), PictureCode(file->channel, file->start, 0, 1));
    frame->pts = 0;
    frame->quality = c->global_quality;
    std::vector<Packet> packets;
    r = avcodec_send_frame(c.get(), frame.get());
    if (r < 0) {
        *error = AvError("JPEG encoder", r);
        return false;
    }
    // One frame is all there is, so the encoder is flushed at once and must give exactly one
    // packet.
    avcodec_send_frame(c.get(), nullptr);
    if (!Drain(c.get(), pkt.get(), &packets, error))
        return false;
    if (packets.size() != 1) {
        *error = "the JPEG encoder gave no picture";
        return false;
    }
    file->bytes.clear();
    file->marks = {{0, file->start}};
    if (!CorsaneWritePicture(&file->bytes, CorsaneTimeFromStamp(file->start), s.width, s.height,
                             packets[0].data.data(), packets[0].data.size())) {
        *error = "the container refused a picture";
        return false;
    }
    file->end = file->start;
    return true;
}
