// Scenario files: what they accept, what they refuse and why, and the
// recorder's schedule built from them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "CorsaneWriter.h"
#include "Recorder.h"
#include "RecsimRun.h"
#include "Scenario.h"
#include "Schedule.h"

namespace {

// Falls back to the current directory, so without the variable the tests have to be started from
// the source root.
std::string SourceDir()
{
    const char* d = std::getenv("QUORBIN_SOURCE_DIR");
    return d != nullptr ? d : ".";
}

}  // namespace

TEST(RecsimScenario, ShippedScenariosLoad)
{
    // A scenario's name has to equal the name of its file.
    for (const char* name : {"demo", "bench"}) {
        SCOPED_TRACE(name);
        CScenario s;
        std::string error;
        ASSERT_TRUE(LoadScenario(SourceDir() + "/tools/recsim/scenarios/" + name + ".ini", &s,
                                 &error))
            << error;
        EXPECT_EQ(s.name, name);
    }
    CScenario demo;
    std::string error;
    ASSERT_TRUE(LoadScenario(SourceDir() + "/tools/recsim/scenarios/demo.ini", &demo, &error));
    // The mount test of the demo image expects the same 4 channels and 2 days, and needs alarms
    // and pictures in it. Change the demo scenario and both tests together.
    EXPECT_EQ(demo.channels, 4);
    EXPECT_EQ(demo.days, 2);
    EXPECT_GE(demo.route.size(), 2u);
    EXPECT_GT(demo.alarmEvery, 0);
    EXPECT_GT(demo.picturesPerDay, 0);
}

TEST(RecsimScenario, RefusesWhatTheLayoutCannotHold)
{
    // One faulty text with a part of the message it must give. Keys ahead of any section header
    // belong to the recorder section, which is why "colour" is reported as recorder.colour.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"colour = red", "unknown key recorder.colour"},
        {"[disk]\nwrap = zip", "bad value for disk.wrap"},
        {"channels = 17", "bad value for recorder.channels"},
        {"width = 350", "multiples of 8"},
        {"fps = 0", "bad value for recorder.fps"},
        {"date = 1999-12-31", "outside 2000-01-01"},
        {"date = 2026-02-30", "does not exist"},
        {"date = 2063-12-31", "past 2063-12-31"},
        {"start = 23:00:00\nfiles_per_day = 2\nfile_seconds = 3600", "run past midnight"},
        {"start = 25:00:00", "bad value for recorder.start"},
        {"[disk]\npartitions = 2", "two partitions need two days"},
        {"[disk]\nsize_mib = 512", "at least 1024 MiB"},
        {"[disk]\nsector_size = 1024", "bad value for disk.sector_size"},
        {"route = 1,2", "bad value for recorder.route"},
        {"alarm_kinds = AZ", "bad value for recorder.alarm_kinds"},
        {"no_fix_channels = 0,x", "bad value for recorder.no_fix_channels"},
        {"channels = 16\nno_fix_channels = 16", "bad value for recorder.no_fix_channels"},
        {"channels = 2\nno_fix_channels = 2", "no_fix_channels names a channel"},
        {"[disk]\ncollision = 1", "clock collision needs two file slots"},
        {"files_per_day = 2\ngap_seconds = 0\n[disk]\ncollision = 1\n[recorder]\nstart = 01:00:00",
         "clock collision"},
        {"start = 23:58:00\n[disk]\nmidnight = 1", "overlap"},
        {"[recorder", "bad section"},
        {"just words", "expected key = value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh scenario for each case, so that nothing set by one text can affect the next.
        CScenario s;
        std::string error;
        EXPECT_FALSE(ParseScenario(c.text, &s, &error));
        // Looks for a part of the message, so the wording around it may change. Matching the
        // reason matters: a text refused for some other fault would otherwise pass.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    CScenario s;
    std::string error;
    // A comment may fill a line or follow a value, and must not become part of that value.
    EXPECT_TRUE(ParseScenario("# comment only\n[recorder]\nchannels = 3 # three\n", &s, &error))
        << error;
    EXPECT_EQ(s.channels, 3);
    EXPECT_TRUE(ParseScenario("channels = 3\nno_fix_channels = 0, 2\n", &s, &error)) << error;
    // The channel list becomes a bit mask: channels 0 and 2 set bits 0 and 2, 1 + 4 = 5.
    EXPECT_EQ(s.noFixChannels, 0x5u);
}

TEST(RecsimScenario, FullPartitionIsRefusedAndNothingIsLeft)
{
    CScenario s = recsimtest::Tiny();
    s.channels = 16;
    s.filesPerDay = 16;  // 256 files for the 224 clusters of a 1 GiB partition
    s.gapSeconds = 0;
    // mkdtemp replaces the X's in place, so this has to be a writable array; afterwards it holds
    // the name of the new directory.
    char tmpl[] = "/tmp/recsim-full-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    CRecorderOutput out;
    std::string error;
    EXPECT_FALSE(RunRecorder(s, tmpl, &out, &error));
    EXPECT_NE(error.find("partition 0 is full"), std::string::npos) << error;
    // A refused run has to clear away its own output. The directory itself stays and is removed by
    // the test.
    EXPECT_TRUE(std::filesystem::is_empty(tmpl));
    std::filesystem::remove_all(tmpl);
}

TEST(RecsimScenario, ScheduleOfSlotsAlarmsPicturesMidnightAndCollision)
{
    CScenario s = recsimtest::Tiny();
    s.days = 2;
    s.filesPerDay = 3;
    s.alarmEvery = 1;
    s.alarmKinds = "AMH";
    s.picturesPerDay = 2;
    s.midnight = true;
    s.collision = true;
    std::string error;
    // The fields were set directly and not through the parser, so the rules for combining them are
    // checked here before a schedule is built.
    ASSERT_TRUE(ValidateScenario(s, &error)) << error;
    std::vector<CRecordJob> jobs = BuildSchedule(s);
    // Midnight at the start of the first day. The second day begins 86400 seconds later, in a new
    // year.
    uint32_t day0 = CorsaneTimeStamp(CorsaneTime{2025, 12, 31, 0, 0, 0});
    // Splits the jobs by type and keeps their order, on which the positions used below depend.
    std::vector<CRecordJob> files, pics;
    for (const CRecordJob& j : jobs)
        (j.picture ? pics : files).push_back(j);
    // 3 slots a day for two days and the midnight slot, on both channels.
    ASSERT_EQ(files.size(), 14u);
    // Two pictures a day, for two days, on two channels: 8.
    EXPECT_EQ(pics.size(), 2u * 2 * 2);
    std::string kinds;
    // The two channels of a slot stand next to each other, so every second job gives one letter
    // per slot, 7 in all. With an alarm in every slot the kinds run A, M, H on each day; the
    // midnight slot between them is a plain R.
    for (size_t i = 0; i < files.size(); i += 2)
        kinds += RECSIM_KIND_LETTERS[files[i].kind];
    EXPECT_EQ(kinds, "AMHRAMH");
    // The midnight slot runs from the first day into the second.
    const CRecordJob& mid = files[6];
    EXPECT_LT(mid.start, day0 + 86400);
    EXPECT_GT(mid.start + static_cast<uint32_t>(mid.seconds), day0 + 86400);
    // The last slot comes after the clock was set back two hours.
    const CRecordJob& last = files.back();
    EXPECT_TRUE(last.afterCollision);
    // The slot was due at 10:00 on the second day; less the 7200 seconds it starts at 08:00.
    EXPECT_EQ(last.start, day0 + 86400 + 10 * 3600 - 7200);
    // Pictures go right after the files of their slot, within it.
    for (size_t i = 0; i < jobs.size(); ++i)
        if (jobs[i].picture) {
            // A picture can never be the first job, since it needs a file before it. The previous
            // job may also be another picture, as long as the slot is the same.
            ASSERT_GT(i, 0u);
            EXPECT_EQ(jobs[i].slot, jobs[i - 1].slot);
        }
}
