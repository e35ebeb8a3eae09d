// config.ini defaults and round trip, the state object's lifetime, and the
// start-up trimming of the log folder.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <thread>

#include "AppConfig.h"
#include "CGlobalAppData.h"
#include "LogTrim.h"

namespace {

// Checks the settings state object and the two log-trimming functions against real files. The
// config cases share a fixture that drops the state object and deletes config.ini before and after
// each case, so each starts from defaults whatever ran earlier. A case that needs stored values
// writes them before its first call to instance(). The log cases build temporary folders with
// Touch, run one trimming function and look at which names are left.
class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Releasing saves the paths, so it has to come before the remove; the other way round
        // config.ini would be written back.
        CGlobalAppData::release();
        QFile::remove(configPath());
        m_appDir = QCoreApplication::applicationDirPath();
    }
    void TearDown() override
    {
        CGlobalAppData::release();
        QFile::remove(configPath());
        QDir(m_appDir + "/Backup").removeRecursively();
        QDir(m_appDir + "/Pictures").removeRecursively();
    }
    QString m_appDir;
};

TEST_F(ConfigFile, MissingFileGivesDefaultsAndCreatesTheFolders)
{
    CGlobalAppData* state = CGlobalAppData::instance();
    EXPECT_EQ(state, CGlobalAppData::instance());
    EXPECT_FALSE(state->hardwareDecoding);
    EXPECT_EQ(state->renderType, 0);
    EXPECT_EQ(state->capturePath(), m_appDir + "/Backup/Picture");
    EXPECT_EQ(state->recordPath(), m_appDir + "/Backup/Record");
    EXPECT_TRUE(QDir(m_appDir + "/Backup/Picture").exists());
    EXPECT_TRUE(QDir(m_appDir + "/Backup/Record").exists());
    EXPECT_EQ(state->playDate(), QDate::currentDate());
    EXPECT_FALSE(state->inited);
}

TEST_F(ConfigFile, ValuesAreReadAndRelativeFoldersResolveAgainstTheProgram)
{
    {
        // The inner block ends before instance() is first called, so the values are stored by the
        // time the state object is created.
        auto config = openConfig();
        config->setValue("HardwareAcceleration/Dxva2", true);
        config->setValue("HardwareAcceleration/RenderType", 1);
        config->setValue("Paths/capture", "Pictures");
    }
    CGlobalAppData* state = CGlobalAppData::instance();
    EXPECT_TRUE(state->hardwareDecoding);
    EXPECT_EQ(state->renderType, 1);
    // The getter returns the text as stored, still relative; only the folder on disk is placed
    // under the program's own.
    EXPECT_EQ(state->capturePath(), "Pictures");
    EXPECT_TRUE(QDir(m_appDir + "/Pictures").exists());
}

TEST_F(ConfigFile, ReleaseSavesThePathsHeldAtThatMoment)
{
    CGlobalAppData* state = CGlobalAppData::instance();
    state->setCapturePath("/tmp/chosen-pictures");
    CGlobalAppData::release();
    QSettings config(configPath(), QSettings::IniFormat);
    EXPECT_EQ(config.value("Paths/capture").toString(), "/tmp/chosen-pictures");
    EXPECT_EQ(config.value("Paths/record").toString(), m_appDir + "/Backup/Record");
    CGlobalAppData::release();  // nothing left: does nothing
}

TEST_F(ConfigFile, WorkerWritesWhileTheGuiReads)
{
    CGlobalAppData* state = CGlobalAppData::instance();
    std::thread worker([state] {
        for (int i = 0; i < 2000; ++i) {
            state->setRecordDay(QDate(2025, 1, 1).addDays(i % 365));
            state->setDiskDate(QDate(2025, 1, 1).addDays(i % 30));
            if (i % 100 == 0)
                state->clearRecordDays();
            // Keys 0 to 1999 are all different and never cleared, so the final size shows whether
            // an insert was lost.
            state->addLocalDir(i, QString::number(i));
        }
    });
    // How the two loops interleave varies from run to run, so only a sum above zero can be
    // expected.
    int seen = 0;
    for (int i = 0; i < 2000; ++i) {
        seen += state->recordDays().size() > 0;
        seen += state->diskDate().isValid();
        seen += state->isRecordDay(QDate(2025, 1, 1));
    }
    worker.join();
    EXPECT_GT(seen, 0);
    EXPECT_EQ(state->localDirs().size(), 2000);
}

void Touch(const QString& path, qint64 secondsAgo)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    const QDateTime when = QDateTime::currentDateTime().addSecs(-secondsAgo);
    // The time is set last, through a second handle, because writing the content would move the
    // modification time to now.
    QFile g(path);
    ASSERT_TRUE(g.open(QIODevice::ReadWrite));
    ASSERT_TRUE(g.setFileTime(when, QFileDevice::FileModificationTime));
}

TEST(LogTrim, SevenDayRuleComparesNamesAsTimes)
{
    QTemporaryDir dir;
    // Seven days back from here is 2025-03-03 12:00:00. Every file is touched just now, so only
    // the stamp in its name can make it old.
    const QDateTime now(QDate(2025, 3, 10), QTime(12, 0, 0));
    const QString d = dir.path() + "/";
    Touch(d + "20250303115959.log", 0);  // older than the cutoff: removed
    Touch(d + "20250303120000.log", 0);  // exactly the cutoff: stays
    Touch(d + "20250309080000.log", 0);  // recent: stays
    Touch(d + "20200101000000.txt", 0);  // old stamp, no ".log": stays
    cleanOldLogs(d, now);
    EXPECT_EQ(QDir(d).entryList(QDir::Files, QDir::Name),
              QStringList({"20200101000000.txt", "20250303120000.log", "20250309080000.log"}));
}

TEST(LogTrim, KeepsTheTenNewestFilesOfAnyKind)
{
    QTemporaryDir dir;
    const QString d = dir.path() + "/";
    // Ages run from 100 s for f0 to 1100 s for f10, with .txt and .log alternating; one file over
    // the limit of ten means f10.txt goes.
    for (int i = 0; i < 11; ++i)
        Touch(d + QString("f%1.%2").arg(i).arg(i % 2 ? "log" : "txt"), 100 * (i + 1));
    keepNewestLogs(d, 10);
    const QStringList left = QDir(d).entryList(QDir::Files);
    EXPECT_EQ(left.size(), 10);
    EXPECT_FALSE(left.contains("f10.txt")) << "the oldest goes";
}

}  // namespace
