/*
 * Builds table files byte by byte in memory and checks how GpsOffsetTable loads them and looks
 * positions up. TableFile lays out header, rows and cells, and GoodTable fills in a small regular
 * grid; tests then change single bytes, counts or the step. The bytes reach the loader either from
 * memory or through a file that the fixture writes to its own temporary folder. Most tests use
 * their own table objects, while the last one goes through the free functions and their shared
 * table.
 */
#include "GpsOffsetTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Row {
    double key;
    uint32_t cellCount;
    uint32_t firstCell;
};
struct Cell {
    double key;
    double lngOffset;
    double latOffset;
};

// The caller sizes the buffer beforehand: memcpy does not grow the vector, so at + n must stay
// within out.size().
void Put(std::vector<uint8_t>& out, size_t at, const void* p, size_t n)
{
    std::memcpy(out.data() + at, p, n);
}

// A table file as the program reads it (this machine is little-endian, as
// the file is).
std::vector<uint8_t> TableFile(double step, const std::vector<Row>& rows, const std::vector<Cell>& cells)
{
    // The header takes 32 bytes, a row 32 and a cell 48, so four rows with sixteen cells make 32 +
    // 128 + 768 = 928 bytes. Bytes that no field fills keep 0xEE, so a field read from a wrong
    // offset does not pass as a plausible zero.
    std::vector<uint8_t> out(32 + rows.size() * 32 + cells.size() * 48, 0xEE);
    // Seven characters and the terminating zero make up the eight tag bytes.
    Put(out, 0, "$GPSOFF", 8);
    Put(out, 8, &step, 8);
    uint64_t n = rows.size(), m = cells.size();
    Put(out, 16, &n, 8);
    Put(out, 24, &m, 8);
    for (size_t i = 0; i < rows.size(); ++i) {
        size_t at = 32 + i * 32;
        // The key opens the row record; the two 32-bit fields fill its last eight bytes. firstCell
        // is an index into the cell array, not a byte offset.
        Put(out, at, &rows[i].key, 8);
        Put(out, at + 24, &rows[i].cellCount, 4);
        Put(out, at + 28, &rows[i].firstCell, 4);
    }
    for (size_t j = 0; j < cells.size(); ++j) {
        size_t at = 32 + rows.size() * 32 + j * 48;
        // Unlike a row's key, a cell's key starts eight bytes into its record.
        Put(out, at + 8, &cells[j].key, 8);
        Put(out, at + 32, &cells[j].lngOffset, 8);
        Put(out, at + 40, &cells[j].latOffset, 8);
    }
    return out;
}

// Rows at longitudes -0.5, 0, 0.5 and 3; each row's cells at latitudes -0.5,
// 0, 0.5 and 1, offsets naming row and cell.
std::vector<uint8_t> GoodTable(double step = 0.5)
{
    std::vector<Row> rows;
    std::vector<Cell> cells;
    const double rowKeys[] = {-0.5, 0.0, 0.5, 3.0};
    const double cellKeys[] = {-0.5, 0.0, 0.5, 1.0};
    for (int r = 0; r < 4; ++r) {
        // The index is taken before the row's cells are added, so row r starts at cell 4 × r.
        rows.push_back({rowKeys[r], 4, uint32_t(cells.size())});
        for (int c = 0; c < 4; ++c)
            cells.push_back({cellKeys[c], r + 0.1, c + 0.01});
    }
    return TableFile(step, rows, cells);
}

class GpsOffsetTableTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string templ = (fs::temp_directory_path() / "tavrin2-offset-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's writable buffer,
        // and templ holds the real folder name only after the call.
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Write(const std::vector<uint8_t>& bytes)
    {
        std::string path = (dir_ / "offset_min.bin").string();
        // The stream is a temporary that is closed at the end of this statement, so the bytes are
        // on file before the path is handed to the loader. A second call in the same test
        // overwrites the same file.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    fs::path dir_;
};

// With a step of 0.5, 0.74 becomes 0.5 and -0.7 becomes -0.5. 3.6 becomes 3.5, which is within a
// step of row 3.0 but past it, and is still not found: a key below the quantised value does not
// count.
TEST_F(GpsOffsetTableTest, LookupQuantisesTowardZeroAndStaysWithinOneStep)
{
    GpsOffsetTable table;
    ASSERT_TRUE(table.LoadGpsOffsetTable(Write(GoodTable())));
    EXPECT_EQ(table.RowCount(), 4u);
    EXPECT_EQ(table.CellCount(), 16u);

    struct Case {
        double lng, lat;
        bool found;
        double lngOffset, latOffset;  // row + 0.1, cell + 0.01
    } cases[] = {
        {0.5, 1.0, true, 2.1, 3.01},    // exactly on grid lines
        {0.74, 0.76, true, 2.1, 2.01},  // truncated down to 0.5, 0.5
        {-0.7, 0.3, true, 0.1, 1.01},   // -0.7 quantises to -0.5
        {-0.2, -0.7, true, 1.1, 0.01},  // -0.2 to 0 (row 1), -0.7 to -0.5
        {1.2, 0.0, false, 0, 0},        // next row (3.0) more than a step away
        {3.2, 0.0, true, 3.1, 1.01},
        {3.6, 0.0, false, 0, 0},        // above the last row
        {0.0, 1.6, false, 0, 0},        // above the row's last cell
        {-1.7, 0.0, false, 0, 0},       // below the first row by more than a step
    };
    for (const Case& c : cases) {
        std::optional<GpsOffsetCell> cell = table.LookupGpsOffset(c.lng, c.lat);
        // A fatal check, because the lines below dereference the optional.
        ASSERT_EQ(cell.has_value(), c.found) << c.lng << ", " << c.lat;
        if (c.found) {
            EXPECT_DOUBLE_EQ(cell->lngOffset, c.lngOffset) << c.lng << ", " << c.lat;
            EXPECT_DOUBLE_EQ(cell->latOffset, c.latOffset) << c.lng << ", " << c.lat;
        }
    }
}

TEST_F(GpsOffsetTableTest, BadFilesLeaveNoTable)
{
    std::vector<uint8_t> good = GoodTable();
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    std::vector<uint8_t> shorter(good.begin(), good.end() - 1);
    std::vector<uint8_t> badTag = good;
    // Byte 7 is the tag's terminating zero, so this shows that the comparison covers all eight
    // bytes and not just the visible text.
    badTag[7] = 'X';
    // One byte less than the 32-byte header.
    std::vector<uint8_t> headerOnly(good.begin(), good.begin() + 31);
    // 2^59 + 1 rows: rows × 32 wraps to 32 in 64 bits and would match a file
    // holding one row.
    std::vector<uint8_t> wrapping = TableFile(0.5, {{0.0, 0, 0}}, {});
    uint64_t rows = (uint64_t(1) << 59) + 1;
    std::memcpy(wrapping.data() + 16, &rows, 8);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {{"one byte more", longer}, {"one byte less", shorter}, {"wrong tag", badTag},
                 {"short header", headerOnly}, {"wrapping row count", wrapping}, {"empty", {}}};
    for (const Case& c : cases) {
        GpsOffsetTable table;
        EXPECT_FALSE(table.LoadGpsOffsetTable(Write(c.bytes))) << c.name;
        EXPECT_FALSE(table.Loaded()) << c.name;
        EXPECT_FALSE(table.LookupGpsOffset(0.0, 0.0)) << c.name;
        // Both overloads must refuse the same bytes, the one reading a file and the one reading
        // memory.
        EXPECT_FALSE(table.LoadGpsOffsetTable(c.bytes.data(), c.bytes.size())) << c.name;
        EXPECT_FALSE(table.LookupGpsOffset(0.0, 0.0)) << c.name;
    }
    GpsOffsetTable table;
    EXPECT_FALSE(table.LoadGpsOffsetTable((dir_ / "missing.bin").string()));
    EXPECT_FALSE(table.LoadGpsOffsetTable(dir_.string()));  // a folder
}

TEST_F(GpsOffsetTableTest, AFailedHeaderKeepsTheTableLoadedBefore)
{
    GpsOffsetTable table;
    ASSERT_TRUE(table.LoadGpsOffsetTable(Write(GoodTable())));
    // The file has the right size and a wrong tag, so the load is refused at the header, and the
    // lookup below still answers from the first table.
    std::vector<uint8_t> bad = GoodTable();
    bad[0] = 'X';
    EXPECT_FALSE(table.LoadGpsOffsetTable(Write(bad)));
    EXPECT_TRUE(table.LookupGpsOffset(0.5, 0.5));
}

TEST_F(GpsOffsetTableTest, RowsWhoseCellsLeaveTheTableGiveNone)
{
    // With two cells in the table, a row of two cells from index 0 ends exactly at the limit. In
    // 32 bits, 1 + 0xFFFFFFFF wraps to 0 and would seem to fit, so the range check has to hold
    // without wrapping.
    std::vector<Cell> cells = {{0.0, 1, 1}, {0.5, 2, 2}};
    struct Case {
        Row row;
        bool found;
    } cases[] = {{{0.0, 2, 0}, true},
                 {{0.0, 3, 0}, false},
                 {{0.0, 1, 2}, false},
                 {{0.0, 0xFFFFFFFF, 0xFFFFFFFF}, false},
                 {{0.0, 1, 0xFFFFFFFF}, false}};
    for (const Case& c : cases) {
        GpsOffsetTable table;
        std::vector<uint8_t> bytes = TableFile(0.5, {c.row}, cells);
        ASSERT_TRUE(table.LoadGpsOffsetTable(bytes.data(), bytes.size()));
        EXPECT_EQ(table.LookupGpsOffset(0.0, 0.0).has_value(), c.found) << c.row.cellCount << " " << c.row.firstCell;
    }
}

TEST_F(GpsOffsetTableTest, StepsAndPositionsThatOverflowTheGridGiveNone)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Loading accepts these steps and the lookup has to cope with them. 0.5 / 0.0 is infinite and
    // 0.5 / 1e-300 is far beyond an integer's range, while 0.5 / -0.5 = -1 leads back to 0.5 and
    // would match a row if the sign went unnoticed.
    for (double step : {0.0, -0.5, 1e-300, std::numeric_limits<double>::denorm_min(), nan, inf}) {
        GpsOffsetTable table;
        std::vector<uint8_t> bytes = GoodTable(step);
        ASSERT_TRUE(table.LoadGpsOffsetTable(bytes.data(), bytes.size()));
        EXPECT_FALSE(table.LookupGpsOffset(0.5, 0.5)) << step;
        EXPECT_FALSE(table.LookupGpsOffset(120.3, 31.2)) << step;
    }
    GpsOffsetTable table;
    std::vector<uint8_t> bytes = GoodTable();
    ASSERT_TRUE(table.LoadGpsOffsetTable(bytes.data(), bytes.size()));
    // Each value is tried as longitude and as latitude. 1e12 / 0.5 = 2e12 grid steps do not fit in
    // 32 bits.
    for (double v : {nan, inf, -inf, 1e12, -1e12})
        EXPECT_FALSE(table.LookupGpsOffset(v, 0.0) || table.LookupGpsOffset(0.0, v)) << v;
}

TEST_F(GpsOffsetTableTest, TheProgramsTableStartsEmpty)
{
    // This holds only as long as no earlier test in the same process loads the shared table.
    EXPECT_FALSE(LookupGpsOffset(0.5, 0.5));
    EXPECT_FALSE(LoadGpsOffsetTable((dir_ / "missing.bin").string()));
    EXPECT_FALSE(LookupGpsOffset(0.5, 0.5));
}

}  // namespace
