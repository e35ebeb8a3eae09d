// Arbitrary record bytes split by the parser and written by the AVI writer:
// whatever the frames claim, the writer must stay within its buffers and
// leave either a well-formed file (chunks on even offsets, an index naming
// each chunk) or a refusal.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Corsane.h"
#include "hwPlay/AviWriter.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

std::vector<uint8_t> ReadBack(const std::string& path)
{
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/fuzz_avi_writer_" + std::to_string(getpid()) + ".avi";
    AviWriter* w = AviCreate(path.c_str());
    Check(w != nullptr);
    H264_PARSER_HANDLE p = H264_PARSER_Create(H264_PARSER_STREAM_PLAY);
    H264_PARSER_InputData(p, data, static_cast<uint32_t>(size));
    size_t chunks = 0;
    while (const H264_PARSER_FRAME* f = H264_PARSER_GetNextFrame(p))
        if (AviWriteFrame(w, f->frame, f->frameLength, f) == 0 &&
            std::memcmp(f->frame, "\x00\x00\x01\xF9", 4) != 0)
            ++chunks;
    // The writer reads only the frame it is given, whatever the record says.
    H264_PARSER_FRAME fake{};
    fake.type = H264_PARSER_TYPE_AUDIO;
    fake.coding = H264_PARSER_CODING_G711A;
    AviWriteFrame(w, data, static_cast<uint32_t>(size), &fake);
    H264_PARSER_Destroy(p);
    if (AviClose(w, 0) == 0) {
        const std::vector<uint8_t> avi = ReadBack(path);
        Check(avi.size() >= 2048 + 8);
        Check(std::memcmp(avi.data(), "RIFF", 4) == 0);
        size_t at = 2048;
        const size_t moviEnd = 2044 + size_t(Le32(avi, 2040));
        size_t seen = 0;
        while (at < moviEnd) {
            Check(at % 2 == 0 && at + 8 <= avi.size());
            const uint32_t len = Le32(avi, at + 4);
            at += 8 + len + (len & 1);
            ++seen;
        }
        Check(at == moviEnd && at + 8 <= avi.size());
        Check(std::memcmp(&avi[at], "idx1", 4) == 0);
        Check(Le32(avi, at + 4) / 16 == seen);
        Check(seen >= chunks);
    }
    std::remove(path.c_str());
    return 0;
}
