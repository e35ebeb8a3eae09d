// The program itself on a device event: with the demo disk image listed,
// Tavrin2 starts the Torvane beside it and ends. The program is copied to a
// folder of its own with a stand-in Torvane that leaves a mark.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <string>
#include "support/QtWait.h"

namespace {

#if defined(QUORBIN_CARD_SCENARIOS) && defined(TAVRIN2_PROGRAM)
TEST(HandOverProcess, ArrivalOfTheDemoDiskStartsTorvaneAndEndsTavrin2)
{
    const char* build = std::getenv("QUORBIN_BINARY_DIR");
    ASSERT_NE(build, nullptr);
    const QString image = QString::fromUtf8(build) + "/demo/demo.img";
    ASSERT_TRUE(QFile::exists(image)) << image.toStdString();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath("Tavrin2");
    ASSERT_TRUE(QFile::copy(TAVRIN2_PROGRAM, program));
    const QString marker = dir.filePath("started");
    {
        QFile f(dir.filePath("Torvane"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The listed drive is absent at the start; it appears while the
    // program runs (an arrival; had it been seen at the start, the start-up
    // check would hand over the same way).
    const QString disk = dir.filePath("disk.img");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORBIN_DRIVES", disk);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, QStringList());
    ASSERT_TRUE(p.waitForStarted(30000));
    ASSERT_TRUE(QFile::link(image, disk));
    ASSERT_TRUE(p.waitForFinished(120000)) << "Tavrin2 did not end";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    WAIT_VERIFY(QFile::exists(marker), 30000);
}
#endif

}  // namespace
