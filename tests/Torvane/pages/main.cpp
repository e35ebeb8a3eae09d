/*
 * Runs the page tests in one QApplication, on Qt's offscreen platform unless QT_QPA_PLATFORM is
 * already set.
 */
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
