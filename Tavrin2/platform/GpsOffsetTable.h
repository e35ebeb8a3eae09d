// The GPS offset table offset_min.bin: a grid of corrections keyed by
// longitude (rows) and latitude (cells), little-endian:
//   0  8  tag "$GPSOFF" and a NUL
//   8  8  grid step, double (degrees)
//  16  8  row count, u64
//  24  8  cell count, u64
//  32     rows of 32 bytes: double key at 0, u32 cell count at 24,
//         u32 first cell at 28
//  then   cells of 48 bytes: double key at 8, longitude offset at 32,
//         latitude offset at 40
// Rows are sorted by key, and each row's cells by key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct GpsOffsetCell {
    double key = 0;        // latitude on the grid
    double lngOffset = 0;  // added to the longitude
    double latOffset = 0;  // added to the latitude
};

class GpsOffsetTable {
public:
    static constexpr size_t kHeaderSize = 32;
    static constexpr size_t kRowSize = 32;
    static constexpr size_t kCellSize = 48;

    // Reads and checks the file. A file that cannot be opened or whose header
    // fails keeps the table loaded before; a file whose body cannot be read
    // leaves no table.
    bool LoadGpsOffsetTable(const std::string& path);
    // The same for a file's bytes already in memory.
    bool LoadGpsOffsetTable(const uint8_t* data, size_t size);

    // The cell of the grid point at or just above the position (both
    // coordinates truncated toward zero to the grid), or none when no table
    // is loaded or the nearest row or cell lies more than one step away.
    std::optional<GpsOffsetCell> LookupGpsOffset(double longitude, double latitude) const;

    bool Loaded() const { return loaded_; }
    double Step() const { return step_; }
    uint64_t RowCount() const { return rowCount_; }
    uint64_t CellCount() const { return cellCount_; }

private:
    bool CheckHeader(const uint8_t* header, uint64_t remaining);

    std::vector<uint8_t> buffer_;  // rows, then cells
    bool loaded_ = false;
    double step_ = 0;
    uint64_t rowCount_ = 0;
    uint64_t cellCount_ = 0;
};

// The program's one table (loaded at start-up in automatic mode).
GpsOffsetTable& TheGpsOffsetTable();
bool LoadGpsOffsetTable(const std::string& path);
std::optional<GpsOffsetCell> LookupGpsOffset(double longitude, double latitude);
