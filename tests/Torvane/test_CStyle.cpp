/*
 * Checks that loading a style sheet replaces @skinpath with the skin folder of the program it
 * belongs to, and that the shipped skin is complete. The functions ending in Of take a program
 * folder, so the tests can build one in a temporary directory with writeStyle; those without it
 * use the folder of the running program. The shipped sheet is tested in place and again under a
 * folder name with blanks.
 */
#include "CStyle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Writes bytes as skin/default/style.ss under appDir.
void writeStyle(const QString& appDir, const QByteArray& bytes)
{
    // A failed check leaves only this helper. The caller goes on and fails when it compares the
    // sheet.
    ASSERT_TRUE(QDir().mkpath(appDir + "/skin/default"));
    QFile file(appDir + "/skin/default/style.ss");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is closed on return, so the bytes are on disk before the sheet is loaded.
    file.write(bytes);
}

} // namespace

TEST(CStyle, SkinDirLiesBesideTheProgram)
{
    EXPECT_EQ(CStyle::skinDir(), QCoreApplication::applicationDirPath() + "/skin/default");
}

TEST(CStyle, PlaceholderReplacement)
{
    struct Case {
        const char* folder;
        QByteArray sheet;
        QString expected; // %1 = the skin folder
    };
    // Kept as text for the expected value and written as UTF-8 bytes, so the loader has to decode
    // the file as UTF-8.
    const QString utf8Text = QString::fromUtf8("QLabel{qproperty-text:\"Überwachung 录像\";}");
    // The placeholder is case-sensitive: the upper-case form stays as it is. Its expected text has
    // no %1, so arg leaves it unchanged.
    const Case cases[] = {
        {"plain", "a{image:url(\"@skinpath/icon/x.png\");}b{image:url(\"@skinpath/image/y.png\");}",
         "a{image:url(\"%1/icon/x.png\");}b{image:url(\"%1/image/y.png\");}"},
        {"upper", "a{image:url(@SKINPATH/icon/x.png);}", "a{image:url(@SKINPATH/icon/x.png);}"},
        {"utf8", utf8Text.toUtf8() + "@skinpath", utf8Text + "%1"},
        {"with blanks in it", "x{image:url(\"@skinpath/icon/a.png\")}", "x{image:url(\"%1/icon/a.png\")}"},
    };
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const QString appDir = tmp.path() + "/" + c.folder;
        writeStyle(appDir, c.sheet);
        const QString skin = CStyle::skinDirOf(appDir);
        EXPECT_EQ(skin, appDir + "/skin/default");
        EXPECT_EQ(CStyle::loadStyleSheetOf(appDir), QString(c.expected).arg(skin));
    }
}

TEST(CStyle, MissingStyleFileGivesAnEmptySheet)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // A folder without a skin gives an empty sheet rather than an error.
    EXPECT_TRUE(CStyle::loadStyleSheetOf(tmp.path()).isEmpty());
}

// The shipped sheet: every image url is quoted, survives a program folder
// with blanks, and names a file of the skin.
TEST(CStyle, ShippedSheetQuotesItsImagesAndNamesOnlyImagesItHas)
{
    const QString sheet = CStyle::loadStyleSheet();
    ASSERT_FALSE(sheet.isEmpty());
    EXPECT_FALSE(sheet.contains("@skinpath"));

    // Captures what stands between the brackets, quotes included, up to the first closing bracket.
    const QRegularExpression url(R"(url\(([^)]*)\))");
    int images = 0;
    for (auto it = url.globalMatch(sheet); it.hasNext();) {
        const QString arg = it.next().captured(1).trimmed();
        SCOPED_TRACE(arg.toStdString());
        ASSERT_TRUE(arg.startsWith('"') && arg.endsWith('"'));
        const QString path = arg.mid(1, arg.size() - 2);
        EXPECT_TRUE(path.startsWith(CStyle::skinDir() + "/"));
        EXPECT_TRUE(QFileInfo::exists(path));
        ++images;
    }
    // Without a match the loop would pass having checked nothing.
    EXPECT_GT(images, 0);

    // Under a folder with blanks the quoted urls keep the blanks whole.
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString appDir = tmp.path() + "/Fleet Player 2";
    QFile shipped(QCoreApplication::applicationDirPath() + "/skin/default/style.ss");
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    // Copies the raw file, because in the loaded sheet the placeholders are already replaced with
    // the real folder.
    writeStyle(appDir, shipped.readAll());
    const QString moved = CStyle::loadStyleSheetOf(appDir);
    for (auto it = url.globalMatch(moved); it.hasNext();) {
        const QString arg = it.next().captured(1).trimmed();
        EXPECT_TRUE(arg.startsWith("\"" + appDir + "/skin/default/")) << arg.toStdString();
    }
}

// Every image that the kit's widgets ask for by name is in the skin.
TEST(CStyle, SkinHoldsEveryImageTheKitNames)
{
    const QStringList names = {
        "icon/logo.png", "icon/sys_min.png", "icon/sys_max.png", "icon/sys_normal.png",
        "icon/sys_cls.png", "icon/hook.png",
        "icon/handle01.png", "icon/handle01_1.png", "icon/handle02.png", "icon/handle02_1.png",
        "icon/handle03.png", "icon/handle03_1.png", "icon/handle04.png", "icon/handle04_1.png",
        "image/arrowLeft.png", "image/arrowRight.png",
    };
    for (const QString& name : names) {
        const QString path = CStyle::skinDir() + "/" + name;
        QImage image(path);
        // QImage is null both for a missing file and for one it cannot decode.
        EXPECT_FALSE(image.isNull()) << path.toStdString();
        // Source and copy agree, so the build copied the current skin.
        EXPECT_EQ(image, QImage(QString(TORVANE_SKIN_SOURCE) + "/" + name)) << path.toStdString();
    }
}
