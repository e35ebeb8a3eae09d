#include <gtest/gtest.h>

#include <string>

#include "XvfbFixture.h"
#include "platform/X11Display.h"

namespace {
TEST(X11Display, ErrorsOnAGoneWindowAreRecordedNotFatal)
{
    std::string why;
    ASSERT_TRUE(StartXvfb(&why)) << why;
    CX11Display x;
    ASSERT_TRUE(x.Open());
    X11WindowInfo info;
    EXPECT_FALSE(x.WindowInfo(0x7FFFFF, &info));
    XMapWindow(x.Get(), 0x7FFFFF);
    EXPECT_EQ(x.SyncError(), BadWindow);
    EXPECT_EQ(x.SyncError(), 0);  // taken
    CTestWindow win(x.Get(), 20, 10);
    ASSERT_TRUE(x.WindowInfo(win.Id(), &info));
    EXPECT_EQ(info.width, 20);
    EXPECT_EQ(info.height, 10);
    EXPECT_TRUE(info.viewable);
}

TEST(X11Display, SurvivesTheServerGoingAway)
{
#if defined(__SANITIZE_THREAD__)
    // libX11 (1.8.4) unlocks the display lock once too often on this path
    // when the exit handler returns; ThreadSanitizer stops on that.
    GTEST_SKIP() << "libX11 broken-connection path under ThreadSanitizer";
#endif
    pid_t pid = -1;
    std::string display, why;
    ASSERT_TRUE(SpawnXvfb("640x480x24", false, &pid, &display, &why)) << why;
    CX11Display x;
    ASSERT_TRUE(x.Open(display.c_str()));
    ASSERT_EQ(x.SyncError(), 0);
    StopXvfb(pid);
    // The process goes on; the connection only reports itself broken.
    x.SyncError();
    EXPECT_TRUE(x.IsDead());
    X11WindowInfo info;
    EXPECT_FALSE(x.WindowInfo(1, &info));
    x.Close();
}
}  // namespace
