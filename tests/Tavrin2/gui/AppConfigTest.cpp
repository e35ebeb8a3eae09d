/*
 * Checks how AppConfig reads and writes Config.ini, and where it puts settings and snapshots when
 * the program folder cannot be written. Each test works in two scratch folders, one as the program
 * folder and one as the home folder. The fixture points HOME and XDG_CONFIG_HOME at the latter
 * before a test builds its config, so the real user's settings are not touched. TestConfig fakes
 * only the question whether the program folder is writable.
 */
#include "AppConfig.h"

#include "ProfileFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A program folder the test may declare read-only (the tests run as root,
// for whom the mode bits of a folder do not matter).
class TestConfig : public AppConfig {
public:
    using AppConfig::AppConfig;
    bool writable = true;

protected:
    // Only the answer for the program folder is faked; other folders, such as the one under the
    // scratch home, get the real check.
    bool FolderWritable(const QString& folder) const override
    {
        return folder == ProgramFolder() ? writable : AppConfig::FolderWritable(folder);
    }
};

class AppConfigTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(program_.isValid() && home_.isValid());
        // Kept so that TearDown() can put the environment back; it is shared by every test in the
        // process.
        oldHome_ = qgetenv("HOME");
        oldXdg_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home_.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home_.path() + "/.config").toUtf8());
    }
    void TearDown() override
    {
        qputenv("HOME", oldHome_);
        // A null array means the variable was not set at all, which is not the same as set to an
        // empty value, so it is removed again.
        if (oldXdg_.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldXdg_);
    }

    void WriteConfig(const QByteArray& text)
    {
        QFile f(program_.path() + "/Config.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    QByteArray ReadFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir program_;
    QTemporaryDir home_;
    QByteArray oldHome_, oldXdg_;
};

TEST_F(AppConfigTest, KeysTakeTheirDefaultsWhenMissingOrEmpty)
{
    // No Config.ini exists yet, so these reads cover the missing file. The text written below
    // covers missing and empty keys.
    TestConfig config(program_.path());
    EXPECT_TRUE(config.ProgramFolder().endsWith('/'));
    EXPECT_EQ(config.ReadConfigInt("GPS_Offset_Auto", 1), 1);
    EXPECT_EQ(config.ReadConfigString("BackupPath", "C:\\RevovAvi"), "C:\\RevovAvi");
    EXPECT_EQ(config.ReadConfigString("Language File"), QString());

    // The section is spelled "[config]" and one key is later asked for as "cut_top": names match
    // whatever their case. ShowEDR_FontName is present but empty and so yields its default.
    WriteConfig("[config]\r\nShowEDR_Left=-190\r\nShowEDR_FontName=\r\nGPS_Offset_X=0.0012\r\n"
                "[Channel-02]\r\nEnableAudio=1\r\nCut_Top=8\r\n");
    EXPECT_EQ(config.ReadConfigInt("ShowEDR_Left", 0), -190);
    EXPECT_EQ(config.ReadConfigString("ShowEDR_FontName", "Arial"), "Arial");
    EXPECT_EQ(config.ReadConfigString("GPS_Offset_X", QString()), "0.0012");
    EXPECT_EQ(config.ReadConfigInt(QString::asprintf("Channel-%.2d", 2), "EnableAudio", 0), 1);
    EXPECT_EQ(config.ReadConfigInt("Channel-02", "cut_top", 0), 8);
    EXPECT_EQ(config.ReadConfigInt("Channel-03", "EnableAudio", 0), 0);

    // Read again at every access.
    WriteConfig("[Config]\r\nShowEDR_Left=-10\r\n");
    EXPECT_EQ(config.ReadConfigInt("ShowEDR_Left", 0), -10);
}

TEST_F(AppConfigTest, WritesCreateTheFileAndKeepOtherKeys)
{
    TestConfig config(program_.path());
    ASSERT_TRUE(config.WriteConfigInt("SetEDR_Speed", 2));
    ASSERT_TRUE(config.WriteConfigInt("Channel-01", "EnableDXVA2", -1));
    ASSERT_TRUE(config.WriteConfigString("Config", "BackupPath", "/home/op/Vidéos"));
    ASSERT_TRUE(config.WriteConfigInt("SetEDR_Speed", 1));
    // The second write of SetEDR_Speed replaces the value where it stands and adds no second line.
    // New keys go to the end of their section, a new section follows after a blank line, and text
    // is stored as UTF-8.
    EXPECT_EQ(ReadFile(program_.path() + "/Config.ini"),
              QByteArray("[Config]\r\nSetEDR_Speed=1\r\nBackupPath=/home/op/Vid\xC3\xA9os\r\n\r\n"
                         "[Channel-01]\r\nEnableDXVA2=-1\r\n"));
    EXPECT_EQ(config.ReadConfigString("BackupPath"), "/home/op/Vidéos");
}

TEST_F(AppConfigTest, AReadOnlyProgramFolderMovesSettingsAndSnapshotsToXdgFolders)
{
    WriteConfig("[Config]\r\nUIMode=2\r\nAutoPlay=0\r\n");
    TestConfig config(program_.path());
    config.writable = false;
    const QString user = home_.path() + "/.config/Tavrin2/Config.ini";

    // The program's own file until the user has a copy.
    EXPECT_EQ(config.ConfigPath(), program_.path() + "/Config.ini");
    EXPECT_EQ(config.ReadConfigInt("UIMode", 0), 2);
    // The first write makes the user's copy from the program's file and then changes it there,
    // which is why UIMode still reads 2 afterwards.
    ASSERT_TRUE(config.WriteConfigInt("AutoPlay", 1));
    EXPECT_EQ(config.ConfigPath(), user);
    EXPECT_EQ(config.ReadConfigInt("UIMode", 0), 2);  // seeded from the program's file
    EXPECT_EQ(config.ReadConfigInt("AutoPlay", 0), 1);
    EXPECT_EQ(ReadFile(program_.path() + "/Config.ini"), QByteArray("[Config]\r\nUIMode=2\r\nAutoPlay=0\r\n"));
    EXPECT_TRUE(config.SnapshotFolder().startsWith(home_.path() + "/"));
    EXPECT_TRUE(config.SnapshotFolder().endsWith("/Tavrin2/Snapshot/"));

    // Once the program folder is writable again its own file is used, although the user's copy
    // still exists.
    config.writable = true;
    EXPECT_EQ(config.SnapshotFolder(), config.ProgramFolder() + "Snapshot/");
    EXPECT_EQ(config.ConfigPath(), program_.path() + "/Config.ini");
}

}  // namespace
