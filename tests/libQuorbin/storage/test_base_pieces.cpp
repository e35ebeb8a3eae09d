// The lock wrapper and the byte buffer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "storage/OSCritSection.h"
#include "storage/Packet.h"

namespace {

TEST(CritSection, ReentrantForItsHolderAndExclusiveForOthers)
{
    COSCritSection section;
    std::atomic<bool> otherEntered{false};
    std::thread other;
    {
        COSAutoLock outer(&section);
        {
            COSAutoLock inner(&section);  // the holder may enter again
        }
        // Leaving the inner guard must not release the outer hold.
        other = std::thread([&] {
            COSAutoLock lock(&section);
            otherEntered = true;
        });
        // The pause gives the other thread time to reach its lock. If leaving the inner guard had
        // released the section, the thread would get in now and set the flag.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(otherEntered.load()) << "entered while held";
    }
    // Joined only once the outer guard's scope has ended; a join inside it would wait forever for
    // a thread blocked on the section.
    other.join();
    EXPECT_TRUE(otherEntered.load());
}

TEST(Packet, ZeroFilledAndResizedWithoutKeepingContents)
{
    CPacket p(16);
    ASSERT_NE(p.Data(), nullptr);
    EXPECT_EQ(p.Size(), 16u);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(p.Data()[i], 0);
    // This non-zero byte gives the check after Resize its meaning: it has to be gone, not carried
    // into the larger buffer.
    p.Data()[3] = 0xAB;
    EXPECT_EQ(p.Resize(64), 64u);
    EXPECT_EQ(p.Size(), 64u);
    for (uint32_t i = 0; i < 64; ++i)
        EXPECT_EQ(p.Data()[i], 0);
}

TEST(Packet, FreeKeepsSizeAndBlocksResize)
{
    CPacket p(32);
    p.Free();
    EXPECT_EQ(p.Data(), nullptr);
    EXPECT_EQ(p.Size(), 32u);
    EXPECT_EQ(p.Resize(8), 0u);
    EXPECT_EQ(p.Data(), nullptr);
    EXPECT_EQ(p.Size(), 32u);
}

}  // namespace
