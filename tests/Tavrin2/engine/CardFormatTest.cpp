// Preparing and restoring cards on a claimed drive: the format id and the
// size refusals, the read-back through the card layout, the claim's
// refusals, and a write failure at each step.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "BootImage.h"
#include "CardDisk.h"
#include "CardFormat.h"
#include "CardIndex.h"
#include "DriveChoices.h"
#include "DriveClaim.h"
#include "DriveMounts.h"
#include "Tavrin2/engine/CardTestImage.h"

namespace {

// Formats and restores card images through a claim on the drive and checks what is left on them,
// also after a write that was made to fail. The usual path is to build a CardTestImage, claim
// drive 0, plan, write, release the claim and then read the card back, because a claim keeps
// readers out. Write faults, the mount table and the unmount hook are global state, so guards or
// explicit resets put them back before the next test. The last test covers how drive paths and
// mount points are turned into drive numbers and into the lists of choices.
constexpr uint64_t kMiB = 1 << 20;

// A write fault for one test.
class FaultGuard {
public:
    // The function gets the offset and length of a write and returns true to make it fail. Only
    // one can be installed at a time, and the destructor removes it, so what the function captures
    // must outlive the guard.
    explicit FaultGuard(std::function<bool(uint64_t, uint64_t)> f) { SetClaimWriteFault(std::move(f)); }
    ~FaultGuard() { SetClaimWriteFault(nullptr); }
};

class MountGuard {
public:
    // Replaces the mount table until the end of the scope, also if the test changes it again in
    // between.
    explicit MountGuard(const std::vector<MountEntry>& t) { SetMountTable(t); }
    ~MountGuard() { ClearMountTable(); }
};

// A card with one recorded block of id and a settings record with an
// account.
void RecordOneBlock(CardTestImage& card, uint32_t id)
{
    // The block spans times 100 to 110, both included, hence the eleven chunks. The card must
    // already be formatted with the same id, as the callers do.
    card.WriteBlock(kCardIndex1, TestBlock(1, 100, 110, id));
    for (uint32_t k = 0; k <= 10; ++k)
        card.WriteChunk(kCardData, k, TestChunk(100 + k, id));
    CardSettingsRecord s{};
    // The record is initialised before the account is filled in, so that the names are not
    // overwritten.
    InitSettingsRecord(&s, id);
    std::strcpy(s.user1, "alice");
    std::strcpy(s.password1, "secret1");
    card.WriteSettings(s);
}

// The count of blocks a reader finds on drive 0, or size_t(-1) if the card cannot be opened or
// loaded, which keeps "no card" apart from an empty one. The optional id is set only on success.
// Release a claim before calling this.
size_t LoadedBlocks(uint32_t* id = nullptr)
{
    CStoDrive d;
    CCardIndex index;
    if (!d.OpenDrive(0, false) || !index.LoadCard(d))
        return size_t(-1);
    if (id)
        *id = index.DiskInfo().formatId;
    return index.Blocks().size();
}

struct PlanCase {
    const char* name;
    uint64_t mib;
    uint32_t id1, id2;  // 0: that copy is not valid
    bool ok;
    uint32_t formatId;
};

// The new id is the highest valid one plus 5, or 10000 if there is none, and it is filled in even
// when the size is refused. A blank card needs 129 blocks, 384 + 137 * 16 = 2576 MiB, while one
// that is already formatted needs a single block, 384 + 9 * 16 = 528 MiB.
const PlanCase kPlanCases[] = {
    {"SameIdsGainFive", 1024, 10005, 10005, true, 10010},
    {"DifferentIdsTakeTheHighest", 1024, 10005, 10010, true, 10015},
    {"SecondCopyHigher", 1024, 10020, 10010, true, 10025},
    {"OneValidCopy", 1024, 0, 10040, true, 10045},
    {"BlankCardOf129Blocks", 384 + (129 + 8) * 16, 0, 0, true, 10000},
    {"BlankCardOf128BlocksTooLow", 384 + (128 + 8) * 16, 0, 0, false, 10000},
    {"OneBlockFormatted", 528, 10005, 10005, true, 10010},
    {"FormattedCardOf400MiB", 400, 10005, 10005, false, 10010},
    {"FormattedCardOf527MiB", 527, 10005, 10005, false, 10010},
    {"FormattedCardOf384MiB", 384, 10005, 10005, false, 10010},
    {"CardOf100MiBWithoutRecords", 100, 10005, 10005, false, 10000},
};

class FormatPlanCases : public testing::TestWithParam<PlanCase> {};

TEST_P(FormatPlanCases, IdAndSize)
{
    const PlanCase& c = GetParam();
    CardTestImage card("card.img", c.mib * kMiB);
    // An image that does not reach past the second copy gets no records, even if its row names
    // ids.
    if (c.mib * kMiB > kCardDiskInfo2) {
        if (c.id1)
            card.WriteDiskInfo(kCardDiskInfo1, c.id1, 8);
        if (c.id2)
            card.WriteDiskInfo(kCardDiskInfo2, c.id2, 8);
    }
    // Taken before the claim and compared after its release, so that a change made by claiming or
    // releasing would show as well.
    const std::string before = card.ReadBytes(0, 0x8000000);
    CDriveClaim claim;
    ASSERT_TRUE(claim.Claim(0));
    FormatPlan plan;
    EXPECT_EQ(PlanFormat(claim.Drive(), &plan), c.ok);
    EXPECT_EQ(plan.formatId, c.formatId);
    if (c.ok) {
        EXPECT_GE(plan.blocks, 1);
    }
    claim.Release();
    EXPECT_EQ(card.ReadBytes(0, 0x8000000), before);  // planning writes nothing
}

// GoogleTest finds this through the argument's namespace and prints the name; without it a failure
// would show the struct as raw bytes.
void PrintTo(const PlanCase& c, std::ostream* os)
{
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Card, FormatPlanCases, testing::ValuesIn(kPlanCases),
                         [](const testing::TestParamInfo<PlanCase>& i) { return i.param.name; });

TEST(CardFormat, FormattedCardReadsBackEmptyWithTheNewId)
{
    for (bool front : {false, true}) {
        CardTestImage card("card.img", 1024 * kMiB);
        card.Format(10005, 32);
        RecordOneBlock(card, 10005);
        // Shows that the card holds a block beforehand; otherwise the 0 expected after the format
        // would prove nothing.
        ASSERT_EQ(LoadedBlocks(), 1u);

        CDriveClaim claim;
        ASSERT_TRUE(claim.Claim(0));
        FormatPlan plan;
        ASSERT_TRUE(PlanFormat(claim.Drive(), &plan));
        // The values are collected so that the test can require a start at 20, an end at 100 and
        // no step backwards.
        std::vector<int> progress;
        ASSERT_TRUE(WriteFormat(claim, plan, front, [&](int p) { progress.push_back(p); }));
        claim.Release();
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.front(), 20);
        EXPECT_EQ(progress.back(), 100);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

        CardDiskInfoRecord info{};
        EXPECT_TRUE(ReadDiskInfoPair(0, &info));
        EXPECT_EQ(info.formatId, 10010u);
        // (1024 - 384) / 16 gives 40 blocks, less 8 in reserve: 32, the count the card was first
        // formatted with.
        EXPECT_EQ(info.blockCount, (1024 - 384) / 16 - 8);
        uint32_t id = 0;
        EXPECT_EQ(LoadedBlocks(&id), 0u) << "front " << front;
        EXPECT_EQ(id, 10010u);
        CardSettingsRecord s{};
        // A settings record with an id older than the card's is refused, so a true result means
        // that the format gave the kept record the new id.
        EXPECT_TRUE(ReadSettingsRecord(0, &s));  // kept, with the new id
        EXPECT_STREQ(s.user1, "alice");
        EXPECT_STREQ(s.password1, "secret1");
        std::string sector0 = card.ReadBytes(0, 512);
        // The test card has no boot front of its own, so the check must pass exactly when the
        // format was asked to write one.
        EXPECT_EQ(CardFrontSound(reinterpret_cast<const uint8_t*>(sector0.data())), front);
        EXPECT_EQ(NextFormatId(0), 10015u);
    }
}

// A failure at each step is reported; until both disk-information copies
// are written the first copy keeps the old id (the zeroing clears the second
// copy), so that a later format still takes a new id.
struct FaultCase {
    const char* name;
    uint64_t at;  // the failing write starts here
    // The length tells a one-sector record write from a longer write, such as zeroing, that starts
    // at the same offset.
    uint64_t n;   // and has this length (0: any)
    uint32_t firstCopyId;
    bool pairReads;
    bool oldBlockKept;
};

// The rows follow the order in which a format writes: front, zeroing, settings, first disk
// information, second. Up to the first zeroed piece the old card is still whole. Later failures
// leave the pair unreadable, and only the last one finds the new id 10010 in the first copy.
const FaultCase kFaultCases[] = {
    {"Front", 0, 0, 10005, true, true},
    {"FirstZeroedMiB", kFormatZeroStart, 0, 10005, true, true},
    {"ZeroingTheIndex", kCardIndex1, 0, 10005, false, false},
    {"Settings", kCardSettings, 512, 10005, false, false},
    {"FirstDiskInfo", kCardDiskInfo1, 512, 10005, false, false},
    {"SecondDiskInfo", kCardDiskInfo2, 512, 10010, false, false},
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class FormatFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(FormatFaults, FailureIsReported)
{
    const FaultCase& c = GetParam();
    CardTestImage card("card.img", 1024 * kMiB);
    card.Format(10005, 32);
    RecordOneBlock(card, 10005);
    CDriveClaim claim;
    ASSERT_TRUE(claim.Claim(0));
    FormatPlan plan;
    ASSERT_TRUE(PlanFormat(claim.Drive(), &plan));
    int faults = 0;
    {
        // The counter comes last in the condition, so it counts just the matching writes, and as
        // it is above 0 by then each of them fails.
        FaultGuard fault(
            [&](uint64_t off, uint64_t n) { return off == c.at && (c.n == 0 || n == c.n) && ++faults > 0; });
        EXPECT_FALSE(WriteFormat(claim, plan, true, nullptr));
        EXPECT_EQ(claim.Error(), EIO);
    }
    claim.Release();
    // The fault fails every matching write, so the count is also the number of attempts.
    EXPECT_EQ(faults, std::string(c.name) == "Front" ? 3 : 1);  // the front is tried three times
    CardDiskInfoRecord first{};
    CStoDrive d;
    ASSERT_TRUE(d.OpenDrive(0, false));
    // The first copy is read alone because the pair read fails in most rows and could not say
    // which id is in which copy.
    ASSERT_TRUE(ReadDiskInfoRecord(d, &first, kCardDiskInfo1));
    EXPECT_EQ(first.formatId, c.firstCopyId);
    CardDiskInfoRecord pair{};
    EXPECT_EQ(ReadDiskInfoPair(d, &pair), c.pairReads);
    // The next id follows from the copy that survived: 10010 after an early failure, 10015 once
    // the first copy was written.
    EXPECT_EQ(NextFormatId(0), c.firstCopyId + 5);
    if (c.oldBlockKept) {
        EXPECT_EQ(LoadedBlocks(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Step, FormatFaults, testing::ValuesIn(kFaultCases),
                         [](const testing::TestParamInfo<FaultCase>& i) { return i.param.name; });

TEST(CardFormat, FrontWrittenOnALaterAttempt)
{
    CardTestImage card("card.img", 0x6000000);
    CDriveClaim claim;
    ASSERT_TRUE(claim.Claim(0));
    int calls = 0;
    // Only the first write of the whole image fails, so a true result means that WriteBootImage
    // tried again.
    FaultGuard fault([&](uint64_t off, uint64_t n) { return off == 0 && n == kBootImageBytes && ++calls == 1; });
    EXPECT_TRUE(WriteBootImage(claim));
    std::string s = card.ReadBytes(0, 512);
    EXPECT_TRUE(CardFrontSound(reinterpret_cast<const uint8_t*>(s.data())));
}

TEST(DriveClaim, Refusals)
{
    CardTestImage card("card.img", 64 * kMiB);
    CDriveClaim claim;
    {
        // The entry covers bytes 31744 to 85200896, the card's partition, so a mounted volume on
        // part of the drive is enough to refuse the claim.
        MountGuard mounts({{card.Path(), 62 * 512, 85200896, "/media/CARD", 1, true}});
        EXPECT_FALSE(claim.Claim(0));
        EXPECT_EQ(claim.Why(), ClaimError::Mounted);
    }
    {
        // Another opener holds the image.
        int fd = ::open(card.Path().c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        // Locks taken with flock belong to the open file, so this one conflicts with the claim
        // although both are in the same process. Closing fd drops it.
        ASSERT_EQ(flock(fd, LOCK_SH), 0);
        EXPECT_FALSE(claim.Claim(0));
        EXPECT_EQ(claim.Why(), ClaimError::InUse);
        ::close(fd);
    }
    EXPECT_FALSE(claim.Claim(1));
    EXPECT_EQ(claim.Why(), ClaimError::NoDrive);

    // The same object is claimed again after three refusals, so a failed claim must leave nothing
    // behind that blocks the next.
    ASSERT_TRUE(claim.Claim(0));
    // Readers stay out while a format holds the image.
    CStoDrive reader;
    EXPECT_FALSE(reader.OpenFile(card.Path(), false));
    CDriveClaim second;
    EXPECT_FALSE(second.Claim(0));
    EXPECT_EQ(second.Why(), ClaimError::InUse);
    // Nothing lands past the drive's end: an image never grows.
    char byte = 1;
    // The offset equals the size, so this is the first byte outside. The zeroing below starts one
    // sector before the end and would run one sector past it; it must be refused although half of
    // it fits.
    EXPECT_FALSE(claim.Write(64 * kMiB, &byte, 1));
    EXPECT_EQ(claim.Error(), ENOSPC);
    EXPECT_FALSE(claim.Zero(64 * kMiB - 512, 1024));
    struct stat st {};
    ASSERT_EQ(stat(card.Path().c_str(), &st), 0);
    EXPECT_EQ(uint64_t(st.st_size), 64 * kMiB);
    claim.Release();
    // Succeeds only because the release gave up the lock that stopped this claim before.
    EXPECT_TRUE(second.Claim(0));
}

TEST(DriveClaim, UnmountThroughTheHook)
{
    CardTestImage card("card.img", 64 * kMiB);
    std::vector<MountEntry> table = {{card.Path(), 62 * 512, 85200896, "/media/CARD", 1, true}};
    MountGuard mounts(table);
    std::vector<std::string> asked;
    SetUnmountHook([&](const std::string& point) {
        asked.push_back(point);
        return EBUSY;
    });
    EXPECT_FALSE(UnmountDrive(card.Path()));
    // The second hook empties the mount table as a real unmount would, then reports success.
    SetUnmountHook([&](const std::string& point) {
        asked.push_back(point);
        SetMountTable({});
        return 0;
    });
    EXPECT_TRUE(UnmountDrive(card.Path()));
    // The hook refers to local variables, so it must be gone before they are. The checks above are
    // EXPECTs, which do not leave the test, so this line is always reached.
    SetUnmountHook(nullptr);
    // One entry for each call: a busy mount point is asked once and not retried.
    EXPECT_EQ(asked, (std::vector<std::string>{"/media/CARD", "/media/CARD"}));
}

TEST(CardRestore, DriveFormLeftZeroed)
{
    CardTestImage card("card.img", 1024 * kMiB);
    card.Format(10005, 32);
    RecordOneBlock(card, 10005);
    std::vector<uint8_t> front = BuildBootImage();
    card.WriteBytes(0, front.data(), front.size());
    const std::string past = "data past the areas";
    // 0x19000000 is the first byte the restore must leave alone; the loop below checks the sector
    // just before it, 0x18FFFE00, for zeros.
    card.WriteBytes(0x19000000, past.data(), past.size());
    CDriveClaim claim;
    ASSERT_TRUE(claim.Claim(0));
    ASSERT_TRUE(WriteRestore(claim, false, nullptr));
    claim.Release();
    EXPECT_EQ(card.ReadBytes(0, 64 * 512), std::string(64 * 512, '\0'));
    // Byte 51200 is where the front's first FAT starts, with a nonzero entry, so it can show that
    // the zeroing stopped before it.
    EXPECT_NE(card.ReadBytes(100 * 512, 4), std::string(4, '\0'));  // past sector 64: kept
    for (uint64_t at : {kCardDiskInfo1, kCardDiskInfo2, kCardIndex1, kCardSettings, uint64_t(0x18FFFE00)})
        EXPECT_EQ(card.ReadBytes(at, 512), std::string(512, '\0')) << at;
    EXPECT_EQ(card.ReadBytes(0x19000000, past.size()), past);
    EXPECT_EQ(LoadedBlocks(), size_t(-1));  // no card any more
}

TEST(CardRestore, FailureAtEachStepReported)
{
    Fat32Layout g;
    ASSERT_TRUE(WholeDiskLayout(1024 * kMiB, &g));
    // The third offset lies 100 MiB into the zeroed range, so a failure after much of the work is
    // covered too. Each value must be the exact start of a write, or the fault never triggers.
    const uint64_t steps[] = {0, kRestoreZeroStart, kRestoreZeroStart + 100 * kMiB,
                              uint64_t(g.FatStart()) * 512, uint64_t(g.partitionStart) * 512};
    for (uint64_t at : steps) {
        CardTestImage card("card.img", 1024 * kMiB);
        CDriveClaim claim;
        ASSERT_TRUE(claim.Claim(0));
        // The zeroing of the first 64 sectors starts at 0 too: fail the
        // boot record's write instead when that is the step.
        bool hit = false;
        FaultGuard fault([&](uint64_t off, uint64_t n) {
            // The fault strikes once. If the restore went on or tried again, the later writes
            // would succeed, so the false result shows that a single failure is enough.
            bool fail = off == at && !(at == 0 && n != 512) && !hit;
            hit = hit || fail;
            return fail;
        });
        EXPECT_FALSE(WriteRestore(claim, true, nullptr)) << at;
        // Tells a step that really failed from an offset at which no write began.
        EXPECT_TRUE(hit) << at;
        EXPECT_EQ(claim.Error(), EIO);
    }
}

}  // namespace

namespace {

// Drives past the ninth keep their number; mount points lead to their
// drive; the drive of the running system is never offered.
TEST(DriveChoices, ResolveAndList)
{
    // This creates d0.img and the folder; the loop adds the other eleven files beside it, which is
    // why it skips index 0.
    CardTestImage first("d0.img", 4096);
    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i) {
        std::string p = first.Folder() + "/d" + std::to_string(i) + ".img";
        if (i > 0) {
            int fd = ::open(p.c_str(), O_RDWR | O_CREAT, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(ftruncate(fd, 4096), 0);
            ::close(fd);
        }
        paths.push_back(p);
    }
    std::string list;
    for (const std::string& p : paths)
        list += (list.empty() ? "" : ":") + p;
    DrivesEnv drives(list);
    std::string device;
    // Starts as true so that the false expected below must have been written by the call.
    bool mount = true;
    // The number is the position in the list, so the twelfth path gives 11.
    EXPECT_EQ(ResolveDriveChoice(paths[11], &device, &mount), 11);
    EXPECT_EQ(device, paths[11]);
    EXPECT_FALSE(mount);
    EXPECT_EQ(ResolveDriveChoice("/nonexistent", &device, &mount), -1);
    EXPECT_EQ(ResolveDriveChoice("", &device, &mount), -1);

    // Each range covers the whole drive. The last field separates removable from local:
    // /media/CARD is listed in the first group and /mnt/data in the second. The final entry
    // belongs to a drive outside the list and must never be found.
    MountGuard mounts({{paths[10], 0, UINT64_MAX, "/media/CARD", 0, true},
                       {paths[3], 0, UINT64_MAX, "/mnt/data", 0, false},
                       {paths[5], 0, UINT64_MAX, "/", 0, false},
                       {"/dev/not-a-listed-drive", 0, UINT64_MAX, "/mnt/other", 0, true}});
    EXPECT_EQ(ResolveDriveChoice("/media/CARD", &device, &mount), 10);
    EXPECT_EQ(device, paths[10]);
    EXPECT_TRUE(mount);
    // Only the mount point itself leads to a drive; a folder below it does not.
    EXPECT_EQ(ResolveDriveChoice("/media/CARD/sub", &device, &mount), -1);
    EXPECT_EQ(ResolveDriveChoice("/mnt/other", &device, &mount), -1);
    // /usr/bin has no mount of its own in the table, so it belongs to the drive mounted at the
    // root.
    EXPECT_TRUE(DriveHoldsPath(paths[5], "/usr/bin"));
    EXPECT_FALSE(DriveHoldsPath(paths[10], "/usr/bin"));

    // Drives without a mounted volume by path, never the system's; a
    // mounted one by its mount point only.
    DriveChoices c = ListDriveChoices();
    EXPECT_EQ(c.removable, (std::vector<std::string>{"/media/CARD"}));
    ASSERT_FALSE(c.local.empty());
    EXPECT_EQ(c.local.front(), "/mnt/data");
    for (int mounted : {3, 5, 10})
        EXPECT_EQ(std::count(c.local.begin(), c.local.end(), paths[size_t(mounted)]), 0) << mounted;
    EXPECT_EQ(std::count(c.local.begin(), c.local.end(), paths[11]), 1);
    // Of the twelve drives, 3, 5 and 10 are mounted, which leaves nine paths, and the mount point
    // /mnt/data makes ten.
    EXPECT_EQ(c.local.size(), 1 + 9u);
}

}  // namespace
