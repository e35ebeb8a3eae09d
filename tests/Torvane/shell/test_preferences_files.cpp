// The map-page key rewrite and the language list of the preferences.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include "LanguageList.h"
#include "MapKey.h"

namespace {

// Checks the functions that read and replace a key in a map page, and the one that builds the
// language list from a folder. Each case lays out its files in a temporary folder with Write,
// calls the function under test, and compares returned values or, through Read, the bytes left on
// disk. Refused calls are checked for side effects too: the page and the caller's output string
// must stay as they were.
void Write(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// The marker text keeps a file that can't be opened from passing as an empty one.
QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The read reports the first key, while the write replaces each one: in the first row OLDKEY1 is
// returned and OLDKEY2 changes as well. A marker at the very start of a line is left alone, which
// is why "ak=atcolumn0" survives and " ak=only" does not. A key ends at a quote, at "&" or at the
// end of the text.
TEST(MapKey, EachProviderPageRewritesEveryKeyLine)
{
    struct Case {
        int index;
        QByteArray before, after;
        const char* firstKey;
    } cases[] = {
        {0,
         "<html>\n<script src=\"https://api.example/?v=3&ak=OLDKEY1\"></script>\n"
         "<script src=\"https://api.example/b?ak=OLDKEY2\"></script>\nak=atcolumn0\n",
         "<html>\n<script src=\"https://api.example/?v=3&ak=NEW_key-9\"></script>\n"
         "<script src=\"https://api.example/b?ak=NEW_key-9\"></script>\nak=atcolumn0\n",
         "OLDKEY1"},
        {1, "<script src=\"https://maps.example/js?v=2&key=abc\"></script>",
         "<script src=\"https://maps.example/js?v=2&key=NEW_key-9\"></script>", "abc"},
        {2, "  src=\"https://g.example/js?key=G00&sensor=false\"\n",
         "  src=\"https://g.example/js?key=NEW_key-9&sensor=false\"\n", "G00"},
        {7, " ak=only", " ak=NEW_key-9", "only"},  // unknown index uses the first row
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.path() + "/page.html";
        Write(path, c.before);
        const MapPage page = mapPageFor(c.index);
        QString key;
        ASSERT_TRUE(readMapKey(path, page, &key)) << c.index;
        EXPECT_EQ(key, c.firstKey) << c.index;
        ASSERT_TRUE(writeMapKey(path, page, "NEW_key-9")) << c.index;
        EXPECT_EQ(Read(path), c.after) << c.index;
    }
    EXPECT_EQ(mapPageFor(0).page, "/map/baiduMap.html");
    EXPECT_EQ(mapPageFor(1).page, "/map/gaodeMap.html");
    EXPECT_EQ(mapPageFor(2).page, "/map/googleMap.html");
}

TEST(MapKey, UnreadablePagesAndForeignCharactersChangeNothing)
{
    QTemporaryDir dir;
    const QString missing = dir.path() + "/none.html";
    EXPECT_FALSE(writeMapKey(missing, mapPageFor(0), "KEY"));
    EXPECT_FALSE(QFile::exists(missing)) << "a missing page is not created empty";

    const QString locked = dir.path() + "/locked.html";
    Write(locked, " ak=OLD\"\n");
    // Mode 0 takes away all access, so the page exists but can't be opened by an ordinary user.
    ASSERT_EQ(chmod(locked.toLocal8Bit().constData(), 0), 0);
    if (geteuid() != 0) {  // root reads anything
        EXPECT_FALSE(writeMapKey(locked, mapPageFor(0), "KEY"));
    }
    chmod(locked.toLocal8Bit().constData(), 0644);

    const QString page = dir.path() + "/page.html";
    Write(page, " ak=OLD\"\n");
    // A quote, a blank, a line break and letters outside ASCII are each refused, while the
    // letters, digits, "_" and "-" of NEW_key-9 were accepted above. One Read after the loop is
    // enough, since a write in any round would have replaced OLD.
    for (const char* bad : {"a\"><script>", "key with blanks", "k\n", "ключ"})
        EXPECT_FALSE(writeMapKey(page, mapPageFor(0), QString::fromUtf8(bad))) << bad;
    EXPECT_EQ(Read(page), " ak=OLD\"\n");

    // Filled beforehand to show that a failed read leaves the caller's string alone.
    QString key = "kept";
    EXPECT_FALSE(readMapKey(page, mapPageFor(2), &key));  // no "key=" line
    EXPECT_EQ(key, "kept");
}

TEST(LanguageList, FilesNamesAndExclusions)
{
    QTemporaryDir dir;
    for (const char* f : {"torvane_de.qm", "torvane_ja.qm", "torvane_zh_ch.qm", "torvane_fr_FR.qm",
                          "other_xx.qm"})
        Write(dir.path() + "/" + f, "");
    {
        // The settings object must be gone before languageItems() runs, so that its entry has
        // reached the disk.
        QSettings map(dir.path() + "/language.map", QSettings::IniFormat);
        map.setIniCodec("UTF-8");
        map.setValue("LanguageID/de", "Deutsch");
    }
    const QList<LanguageItem> items = languageItems(dir.path());
    QMap<QString, QString> byCode;
    for (const LanguageItem& item : items)
        byCode[item.code] = item.name;
    // Stops the case here if the list is too short for the indexing below.
    ASSERT_GE(items.size(), 2);
    EXPECT_EQ(items[0].code, "");
    EXPECT_EQ(items[1].code, "en_us");
    EXPECT_EQ(items[1].name, "English");
    // Two fixed entries come first, then de, zh_ch and fr_FR; ja and the file with another prefix
    // are left out. Only de has an entry in language.map, so the other two names come from
    // elsewhere.
    EXPECT_EQ(items.size(), 5);
    EXPECT_EQ(byCode.value("de"), "Deutsch");
    EXPECT_EQ(byCode.value("zh_ch"), "SimpChinese");
    EXPECT_EQ(byCode.value("fr_FR"), "French(France)");
    EXPECT_FALSE(byCode.contains("ja"));
}

// The code is what follows the first underscore, so zh_trad keeps its own; without an underscore
// the whole base name is returned.
TEST(LanguageList, CodeFromFileName)
{
    EXPECT_EQ(languageCode("torvane_zh_trad.qm"), "zh_trad");
    EXPECT_EQ(languageCode("torvane_de.qm"), "de");
    EXPECT_EQ(languageCode("torvane.qm"), "torvane");
}

}  // namespace
