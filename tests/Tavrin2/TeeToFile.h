// A sound device that takes every period at once and keeps what it was
// given: ALSA's "null" device behind a "tee" into a raw file.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

struct TeeToFile
{
    std::string path;
    TeeToFile()
    {
        char name[] = "/tmp/tavrin2_pcm_XXXXXX";
        const int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        if (fd >= 0)
            close(fd);
        path = name;
    }
    ~TeeToFile() { unlink(path.c_str()); }
    TeeToFile(const TeeToFile&) = delete;
    TeeToFile& operator=(const TeeToFile&) = delete;
    std::string Device() const { return "tee:null,'" + path + "',raw"; }
    // What the file holds so far (the tee writes it behind the device).
    size_t Size() const
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? size_t(st.st_size) : 0;
    }
    std::vector<uint8_t> Bytes() const
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};
