#include "GpsOffsetTable.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kTag[8] = {'$', 'G', 'P', 'S', 'O', 'F', 'F', '\0'};

uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t ReadU64(const uint8_t* p)
{
    return uint64_t(ReadU32(p)) | uint64_t(ReadU32(p + 4)) << 32;
}

double ReadDouble(const uint8_t* p)
{
    uint64_t bits = ReadU64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// step × trunc(value / step), the truncation to a 32-bit integer; none when
// the quotient does not fit (a tiny step, a NaN or an infinite value).
std::optional<double> Quantise(double value, double step)
{
    double q = value / step;
    if (!std::isfinite(q) || q <= double(INT_MIN) - 1.0 || q >= double(INT_MAX) + 1.0)
        return std::nullopt;
    return step * double(int32_t(q));
}

bool ReadFully(int fd, uint8_t* buf, size_t len)
{
    size_t got = 0;
    while (got < len) {
        ssize_t r = ::read(fd, buf + got, len - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += size_t(r);
    }
    return true;
}

}  // namespace

bool GpsOffsetTable::CheckHeader(const uint8_t* header, uint64_t remaining)
{
    if (std::memcmp(header, kTag, sizeof kTag) != 0)
        return false;
    uint64_t rows = ReadU64(header + 16);
    uint64_t cells = ReadU64(header + 24);
    // The products are taken only once they cannot wrap.
    if (remaining > UINT32_MAX || rows > remaining / kRowSize || cells > remaining / kCellSize ||
        rows * kRowSize + cells * kCellSize != remaining)
        return false;
    step_ = ReadDouble(header + 8);
    rowCount_ = rows;
    cellCount_ = cells;
    return true;
}

bool GpsOffsetTable::LoadGpsOffsetTable(const uint8_t* data, size_t size)
{
    if (size < kHeaderSize || !CheckHeader(data, size - kHeaderSize))
        return false;
    buffer_.assign(data + kHeaderSize, data + size);
    loaded_ = true;
    return true;
}

bool GpsOffsetTable::LoadGpsOffsetTable(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    uint8_t header[kHeaderSize];
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) >= kHeaderSize &&
              ReadFully(fd, header, kHeaderSize) && CheckHeader(header, uint64_t(st.st_size) - kHeaderSize);
    if (ok) {
        buffer_.clear();
        loaded_ = false;
        std::vector<uint8_t> body(size_t(st.st_size) - kHeaderSize);
        ok = ReadFully(fd, body.data(), body.size());
        if (ok) {
            buffer_ = std::move(body);
            loaded_ = true;
        }
    }
    ::close(fd);
    return ok;
}

std::optional<GpsOffsetCell> GpsOffsetTable::LookupGpsOffset(double longitude, double latitude) const
{
    if (!loaded_ || !(step_ > 0) || !std::isfinite(step_))
        return std::nullopt;
    std::optional<double> qLng = Quantise(longitude, step_);
    std::optional<double> qLat = Quantise(latitude, step_);
    if (!qLng || !qLat)
        return std::nullopt;

    const uint8_t* rows = buffer_.data();
    const uint8_t* cells = rows + rowCount_ * kRowSize;
    const uint8_t* row = nullptr;
    for (uint64_t i = 0; i < rowCount_ && !row; ++i)
        if (ReadDouble(rows + i * kRowSize) >= *qLng)
            row = rows + i * kRowSize;
    if (!row || std::fabs(ReadDouble(row) - *qLng) > step_)
        return std::nullopt;

    uint64_t count = ReadU32(row + 24);
    uint64_t first = ReadU32(row + 28);
    if (first + count > cellCount_)
        return std::nullopt;  // the row's cells leave the table
    for (uint64_t j = first; j < first + count; ++j) {
        const uint8_t* cell = cells + j * kCellSize;
        double key = ReadDouble(cell + 8);
        if (key >= *qLat) {
            if (std::fabs(key - *qLat) > step_)
                return std::nullopt;
            return GpsOffsetCell{key, ReadDouble(cell + 32), ReadDouble(cell + 40)};
        }
    }
    return std::nullopt;
}

GpsOffsetTable& TheGpsOffsetTable()
{
    static GpsOffsetTable table;
    return table;
}

bool LoadGpsOffsetTable(const std::string& path)
{
    return TheGpsOffsetTable().LoadGpsOffsetTable(path);
}

std::optional<GpsOffsetCell> LookupGpsOffset(double longitude, double latitude)
{
    return TheGpsOffsetTable().LookupGpsOffset(longitude, latitude);
}
