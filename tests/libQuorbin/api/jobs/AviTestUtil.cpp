/*
 * Runs shell tools and reads files for tests that check AVI output. Probe and DecodesToEnd build
 * an ffprobe or ffmpeg command, pass it to Run and judge what it prints, while CheckAviIndex walks
 * bytes already loaded into memory. Nothing here asserts: failures come back as return values or
 * empty results. Paths are put between single quotes, so they must not contain one.
 */
#include "AviTestUtil.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

std::string MakeTempDir()
{
    char tmpl[] = "/tmp/quorbin-jobs-XXXXXX";
    // mkdtemp replaces the X characters in place, so the template is a writable array; failure
    // gives an empty string.
    return mkdtemp(tmpl) != nullptr ? std::string(tmpl) : std::string();
}

void RemoveTree(const std::string& dir)
{
    // The error_code overload reports failure without throwing, and an empty dir from a failed
    // MakeTempDir deletes nothing.
    std::error_code ec;
    if (!dir.empty())
        std::filesystem::remove_all(dir, ec);
}

std::vector<uint8_t> ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string Run(const std::string& command, int* status, bool withStderr)
{
    const std::string full = command + (withStderr ? " 2>&1" : " 2>/dev/null");
    FILE* p = popen(full.c_str(), "r");
    std::string out;
    if (p == nullptr) {
        *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    // pclose returns a wait status, not an exit code: a tool exiting with 1 gives 1, one killed by
    // a signal gives -1.
    const int rc = pclose(p);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

bool Probe(const std::string& path, ProbeStream* video, ProbeStream* audio)
{
    int status = 0;
    const std::string out =
        Run("ffprobe -v error -count_frames -print_format json -show_streams '" + path + "'",
            &status);
    if (status != 0)
        return false;
    const nlohmann::json j = nlohmann::json::parse(out, nullptr, false);
    if (j.is_discarded() || !j.contains("streams"))
        return false;
    for (const auto& s : j["streams"]) {
        // Any stream that is not video goes to audio, and a later stream of the same kind
        // overwrites an earlier one.
        ProbeStream* to = s.value("codec_type", "") == "video" ? video : audio;
        if (to == nullptr)
            continue;
        to->codec = s.value("codec_name", "");
        to->frameRate = s.value("r_frame_rate", "");
        to->frames = std::atoi(s.value("nb_read_frames", "-1").c_str());
        to->sampleRate = std::atoi(s.value("sample_rate", "0").c_str());
        to->bitsPerSample = s.value("bits_per_sample", 0);
    }
    return true;
}

bool DecodesToEnd(const std::string& path, std::string* errors)
{
    int status = 0;
    *errors = Run("ffmpeg -nostdin -v error -i '" + path + "' -f null -", &status, true);
    // ffmpeg can exit with 0 after decoding errors, so its messages must be empty too.
    return status == 0 && errors->empty();
}

namespace {
uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
}  // namespace

int CheckAviIndex(const std::vector<uint8_t>& avi, std::string* why)
{
    if (avi.size() < 2048 + 8 || std::memcmp(avi.data(), "RIFF", 4) != 0 ||
        std::memcmp(avi.data() + 2036, "LIST", 4) != 0 ||
        std::memcmp(avi.data() + 2044, "movi", 4) != 0) {
        *why = "no RIFF header or movi list";
        return -1;
    }
    // The list size counts from the movi tag at 2044, so a size of 4 means an empty list ending at
    // 2048.
    const size_t moviEnd = 2044 + size_t(Le32(avi, 2040));
    struct Chunk {
        uint32_t offset;
        std::string id;
        uint32_t length;
    };
    std::vector<Chunk> chunks;
    size_t at = 2048;
    while (at < moviEnd) {
        if (at % 2 != 0 || at + 8 > avi.size()) {
            *why = "chunk at odd or impossible offset " + std::to_string(at);
            return -1;
        }
        const uint32_t len = Le32(avi, at + 4);
        // Offsets count from the movi tag, as in idx1, so the first chunk, at 2048, is stored as
        // 4.
        chunks.push_back({static_cast<uint32_t>(at - 2044),
                          std::string(reinterpret_cast<const char*>(&avi[at]), 4), len});
        // Odd payloads carry one pad byte outside their length: 801 bytes advance by 8 + 801 + 1 =
        // 810.
        at += 8 + len + (len & 1);
    }
    if (at != moviEnd || at + 8 > avi.size() || std::memcmp(&avi[at], "idx1", 4) != 0) {
        *why = "movi list does not end at idx1";
        return -1;
    }
    // The RIFF size leaves out its own 8-byte header, so 8 is added before comparing it with the
    // end of idx1.
    if (Le32(avi, 4) + 8 != at + 8 + Le32(avi, at + 4)) {
        *why = "RIFF size does not cover the index";
        return -1;
    }
    const uint32_t indexLength = Le32(avi, at + 4);
    if (indexLength % 16 != 0 || indexLength / 16 != chunks.size() ||
        at + 8 + indexLength > avi.size()) {
        *why = "index holds " + std::to_string(indexLength / 16) + " entries for " +
               std::to_string(chunks.size()) + " chunks";
        return -1;
    }
    for (size_t i = 0; i < chunks.size(); ++i) {
        const size_t e = at + 8 + i * 16;
        if (std::string(reinterpret_cast<const char*>(&avi[e]), 4) != chunks[i].id ||
            Le32(avi, e + 8) != chunks[i].offset || Le32(avi, e + 12) != chunks[i].length) {
            *why = "index entry " + std::to_string(i) + " does not name its chunk";
            return -1;
        }
    }
    return static_cast<int>(chunks.size());
}
