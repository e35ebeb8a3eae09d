// Waits in the event loop until a condition holds, failing through
// GoogleTest. QTest's QTRY_* macros report to QTest's own log, which a
// GoogleTest program never reads: their failures pass silently there.
#pragma once

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

// Runs the event loop until pred holds or ms have passed; pred's last value.
template <class Pred>
bool QtWaitFor(Pred pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return pred();
        QTest::qWait(10);
    }
    return true;
}

#define WAIT_VERIFY(cond, ms) ASSERT_TRUE(QtWaitFor([&] { return bool(cond); }, ms)) << #cond
#define WAIT_COMPARE(actual, expected, ms)                                                         \
    do {                                                                                           \
        QtWaitFor([&] { return (actual) == (expected); }, ms);                                     \
        ASSERT_EQ(actual, expected);                                                               \
    } while (0)
