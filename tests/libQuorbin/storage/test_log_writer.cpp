// The library and engine log writers: line format, files, roll-over, and
// many writers at once.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <algorithm>
#include <atomic>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Quorbin.h"
#include "api/HwPlayLog.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "storage/LibLog.h"
#include "storage/LogWriter.h"

namespace {

// The time that FixedClock returns. It is a global because SetWallClock takes a plain function,
// which cannot carry state of its own.
std::time_t g_now = 0;
std::time_t FixedClock()
{
    return g_now;
}

// Moves one second on every 50 readings; safe to read from many threads.
std::atomic<int> g_ticks{0};
// fetch_add returns the count before the increment, so readings 0 to 49 give g_now and readings 50
// to 99 give g_now + 1.
std::time_t TickingClock()
{
    return g_now + g_ticks.fetch_add(1) / 50;
}

// 2025-01-31 23:59:59 UTC (the tests run with TZ=UTC).
constexpr std::time_t kJan31 = 1738367999;

// Keeps each debug line for later checks. Sink locks because writers on several threads may call
// it at once; tests read lines without the lock, after the writing calls have returned.
struct CapturedDebug {
    std::mutex mutex;
    std::vector<std::string> lines;
    // Static, so that it fits a plain callback; the object itself arrives through the user
    // pointer.
    static void Sink(const char* text, void* user)
    {
        auto* self = static_cast<CapturedDebug*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->lines.emplace_back(text);
    }
};

// Binary mode keeps "\r\n" visible to the comparisons. A file that cannot be opened gives an empty
// string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Leaves out names with a leading dot, among them "." and "..". readdir promises no order, hence
// the sort. A folder that cannot be opened gives an empty list.
std::vector<std::string> ListDir(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                names.emplace_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test an empty folder, a clock fixed at kJan31 and a captured debug output. All three,
// like the log switches, are shared by the process, so TearDown has to put them back.
class LogFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/quorbin-logXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // The closing slash lets tests append file names directly.
        m_dir = std::string(tmpl) + "/";
        g_now = kJan31;
        SetWallClock(FixedClock);
        SetDebugOutputSink(CapturedDebug::Sink, &m_debug);
    }
    void TearDown() override
    {
        // Both logs are turned off before their folder is removed, and the sink is cleared while
        // m_debug still exists.
        LibSetLog(false, "");
        HwPlaySetLog(false, "");
        SetDebugOutputSink(nullptr, nullptr);
        SetWallClock(nullptr);
        for (const std::string& name : ListDir(m_dir))
            unlink((m_dir + name).c_str());
        // rmdir removes only an empty folder, so the files have to go first.
        rmdir(m_dir.c_str());
    }

    std::string m_dir;
    CapturedDebug m_debug;
};

TEST(LogLine, FormatAndLevelWords)
{
    std::tm when{};
    // tm_year counts from 1900 and tm_mon from 0, so January is 0.
    when.tm_year = 2025 - 1900;
    when.tm_mon = 0;
    when.tm_mday = 31;
    when.tm_hour = 23;
    when.tm_min = 59;
    when.tm_sec = 9;
    // The known level words are padded to seven characters so that the lines align. Levels outside
    // 0 to 2 give " UNKNOWN", which is one character wider.
    struct Case {
        int level;
        const char* expected;
    } cases[] = {
        {0, "[ NORMAL][2025-01-31 23:59:09] text\r\n"},
        {1, "[WARNING][2025-01-31 23:59:09] text\r\n"},
        {2, "[  ERROR][2025-01-31 23:59:09] text\r\n"},
        {7, "[ UNKNOWN][2025-01-31 23:59:09] text\r\n"},
        {-1, "[ UNKNOWN][2025-01-31 23:59:09] text\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLogWriter::FormatLine(c.level, "text", when), c.expected) << c.level;
}

TEST(LogLine, LongTextIsCutAndKeepsItsLineEnd)
{
    // With a zeroed time the text follows 9 characters of level, 21 of date and a space. 31 + 242
    // + 2 for the line end makes 275, so 242 is the longest text that fits uncut.
    std::tm when{};
    // Text lengths around the cut: the line never exceeds 275 characters and
    // always ends in exactly one line end.
    for (size_t n : {242u, 243u, 244u, 245u, 300u}) {
        const std::string line = CLogWriter::FormatLine(0, std::string(n, 'x').c_str(), when);
        EXPECT_LE(line.size(), 275u) << n;
        EXPECT_EQ(line.substr(line.size() - 2), "\r\n") << n;
        // The first '\r' is also the second-last character, so no other one comes before it.
        EXPECT_EQ(line.find('\r'), line.size() - 2) << n;
    }
}

TEST_F(LogFolder, LineGoesToAFileNamedAfterTheSecondOfSetLog)
{
    LibSetLog(true, m_dir.c_str());
    LibWriteLog(1, "CFoo::Bar", "x=%d", 5);
    EXPECT_EQ(ReadFile(m_dir + "20250131235959.log"),
              "[WARNING][2025-01-31 23:59:59] [CFoo::Bar] x=5\r\n");
    // The debug output gets the same text as the file, line end included.
    ASSERT_EQ(m_debug.lines.size(), 1u);
    EXPECT_EQ(m_debug.lines[0], "[WARNING][2025-01-31 23:59:59] [CFoo::Bar] x=5\r\n");
}

TEST_F(LogFolder, PercentInTheCallersTextIsWrittenAsIs)
{
    LibSetLog(true, m_dir.c_str());
    // The text is not a format string. Taken as one, "%s" and "%n" would read arguments that were
    // never passed.
    Quorbin_WriteLog("Main", "disk 100% full %s %n %d", 2);
    EXPECT_EQ(ReadFile(m_dir + "20250131235959.log"),
              "[  ERROR][2025-01-31 23:59:59] [Main] disk 100% full %s %n %d\r\n");
}

// The switch governs the file alone; the debug output receives the line either way.
TEST_F(LogFolder, DisabledLoggingWritesNoFileButStillReachesDebugOutput)
{
    Quorbin_SetLog(false, m_dir.c_str());
    Quorbin_WriteLog("Main", "hello", 0);
    EXPECT_TRUE(ListDir(m_dir).empty());
    ASSERT_EQ(m_debug.lines.size(), 1u);
    EXPECT_NE(m_debug.lines[0].find("[Main] hello"), std::string::npos);
}

TEST_F(LogFolder, RollsOverOnlyPastOneMebibyte)
{
    LibSetLog(true, m_dir.c_str());
    const std::string first = m_dir + "20250131235959.log";
    {
        // Fills the file to exactly the limit. The inner block closes the stream, so the full size
        // is on disk before the next line is logged.
        std::ofstream pad(first, std::ios::binary);
        pad << std::string(CLogWriter::kRollOverBytes, 'p');
    }
    // A new file is named after the current second, so the clock has to move for its name to
    // differ from the first.
    g_now = kJan31 + 1;  // 2025-02-01 00:00:00
    LibWriteLine(0, "at the limit");
    // The size is judged before a line is written: at the limit the line still goes to the old
    // file and pushes it over, and the next line opens a new one.
    EXPECT_GT(ReadFile(first).size(), static_cast<size_t>(CLogWriter::kRollOverBytes));
    EXPECT_EQ(ListDir(m_dir).size(), 1u) << "exactly 1 MiB does not roll over";

    LibWriteLine(0, "past the limit");
    EXPECT_EQ(ReadFile(m_dir + "20250201000000.log"),
              "[ NORMAL][2025-02-01 00:00:00] past the limit\r\n");
    EXPECT_EQ(LibLogCurrentFile(), m_dir + "20250201000000.log");
}

TEST_F(LogFolder, EngineLogHasItsOwnSwitch)
{
    Quorbin_SetLog(true, m_dir.c_str());
    // The engine log is still off here, so its line reaches just the debug output.
    HwPlayWriteLog(0, "CVideoTask::Main", "frame %d", 3);
    EXPECT_TRUE(ListDir(m_dir).empty()) << "the library switch must not turn the engine log on";
    ASSERT_FALSE(m_debug.lines.empty());
    EXPECT_NE(m_debug.lines.back().find("[CVideoTask::Main] frame 3"), std::string::npos);

    // At the fixed second the engine log picks the same file name as the library log would.
    HwPlaySetLog(true, m_dir.c_str());
    HwPlayWriteLog(0, "CVideoTask::Main", "frame %d", 4);
    EXPECT_NE(ReadFile(m_dir + "20250131235959.log").find("frame 4"), std::string::npos);
}

TEST_F(LogFolder, ErrorLineEndsWithTheCodeInHex)
{
    // The log files are off, so the lines are read from the debug output. ENOMEM is 12 on Linux,
    // shown as 0x0000000c, and without a source argument the text is the system's.
    HwPlayLogDxError(2, "d3d9Render::Init", ENOMEM);
    HwPlayLogDxError(2, "CEglRender::Init", 0x3003, HwErrorSource::Egl);
    // A code without a known text leaves that place empty, but the number is still written.
    HwPlayLogDxError(2, "Dxva2Decoder::Open", 0x7fff1234);
    ASSERT_EQ(m_debug.lines.size(), 3u);
    EXPECT_NE(m_debug.lines[0].find("[Dx函数: d3d9Render::Init], 发生错误：Cannot allocate memory "
                                    "(0x0000000c)\r\n"),
              std::string::npos)
        << m_debug.lines[0];
    EXPECT_NE(m_debug.lines[1].find("EGL_BAD_ALLOC (0x00003003)\r\n"), std::string::npos)
        << m_debug.lines[1];
    EXPECT_NE(m_debug.lines[2].find("发生错误： (0x7fff1234)\r\n"), std::string::npos)
        << m_debug.lines[2];
}

TEST(ErrorText, VaStatusNamesAndLineEnds)
{
    EXPECT_EQ(HwPlayErrorText(HwErrorSource::Va, 0), "success (no error)");
    EXPECT_EQ(HwPlayErrorText(HwErrorSource::Egl, 0x1234), "");
    EXPECT_EQ(HwPlayErrorText(HwErrorSource::System, 0), "");
    // The text goes into the middle of a log line, so a line break in it would split the entry.
    EXPECT_EQ(HwPlayErrorText(HwErrorSource::System, 2).find_first_of("\r\n"), std::string::npos);
}

TEST_F(LogFolder, ConcurrentWritersLoseNoLineAcrossRollOver)
{
    LibSetLog(true, m_dir.c_str());
    {
        // Just under the limit, so that the writers roll over while racing.
        std::ofstream pad(m_dir + "20250131235959.log", std::ios::binary);
        // Leaves the file 98 bytes below the limit. A writer's line takes about 57 bytes, so two
        // lines pass it. The "\r\n" keeps the first of them apart from the padding.
        pad << std::string(CLogWriter::kRollOverBytes - 100, 'p') << "\r\n";
    }
    // The counter is global and has to start at zero before the ticking clock is installed.
    g_ticks = 0;
    SetWallClock(TickingClock);
    constexpr int kThreads = 8;
    constexpr int kLines = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                LibWriteLog(0, "Writer", "thread %d line %d", t, i);
        });
    // All writers must have finished before the files are read.
    for (std::thread& th : threads)
        th.join();

    // The month is left open because the ticking clock runs from January into February.
    const std::regex lineRe(R"(\[ NORMAL\]\[2025-0\d-\d\d \d\d:\d\d:\d\d\] \[Writer\] thread (\d) line (\d+))");
    // Holds (thread, line) pairs. A set drops repeats, so 8 * 100 = 800 entries mean that each
    // line arrived at least once.
    std::set<std::pair<int, int>> seen;
    for (const std::string& name : ListDir(m_dir)) {
        std::istringstream in(ReadFile(m_dir + name));
        std::string line;
        while (std::getline(in, line)) {
            // getline removes just the '\n'.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::smatch m;
            // The whole line has to match. One that names Writer but does not match was mixed with
            // another or cut; the padding has no such word and passes.
            if (std::regex_match(line, m, lineRe))
                seen.emplace(std::stoi(m[1]), std::stoi(m[2]));
            else
                EXPECT_EQ(line.find("Writer"), std::string::npos) << "torn line: " << line;
        }
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
    EXPECT_GT(ListDir(m_dir).size(), 1u) << "the writers rolled over to a new file";
}

}  // namespace
