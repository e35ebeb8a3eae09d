/*
 * Checks the table of languages and how AppConfig picks and applies one of them. The fixture
 * writes Config.ini and language files into a scratch program folder. ScanLanguages() then notes
 * which files are present and settles the current row, TranslateText() looks texts up, and
 * SaveLanguage() writes the chosen row's stem back. Rows are counted from 0 in the calls, while
 * the id stored in the table is the row plus one.
 */
#include "AppConfig.h"
#include "LanguageTable.h"

#include "ProfileFile.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(LanguageTable, HoldsFortyRowsAndAnEndRow)
{
    QSet<QString> stems;
    for (int row = 0; row < kLanguageCount; ++row) {
        ASSERT_NE(kLanguageTable[row].stem, nullptr) << row;
        EXPECT_EQ(kLanguageTable[row].id, row + 1);
        stems.insert(QString::fromUtf16(kLanguageTable[row].stem));
    }
    // The set is as large as the table only if no stem occurs twice.
    EXPECT_EQ(stems.size(), kLanguageCount);
    // The end row lies one past the count and is recognised by its null stem.
    EXPECT_EQ(kLanguageTable[kLanguageCount].stem, nullptr);
    EXPECT_EQ(QString::fromUtf16(kLanguageTable[0].stem), "en_US");
    EXPECT_EQ(QString::fromUtf16(kLanguageTable[8].display), "German (Germany)");
    EXPECT_EQ(QString::fromUtf16(kLanguageTable[31].display), QString::fromUtf8("Rumänisch"));
    EXPECT_STREQ(kLanguageTable[38].name, "Traditional");
    EXPECT_EQ(QString::fromUtf16(kLanguageTable[39].stem), "vi_VN");
}

// A program folder with Config.ini and Language/ files.
class LanguageTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(program_.isValid() && QDir(program_.path()).mkdir("Language")); }

    void Config(const QByteArray& text) { Write(program_.path() + "/Config.ini", text); }
    void Language(const QString& file, const QString& text)
    {
        // Language files come in UTF-16 with a byte-order mark.
        QByteArray bytes("\xFF\xFE", 2);
        // The low byte goes first, to match the mark FF FE: U+00E4 becomes E4 00.
        for (QChar c : text) {
            bytes.append(char(c.unicode() & 0xFF));
            bytes.append(char(c.unicode() >> 8));
        }
        Write(program_.path() + "/Language/" + file, bytes);
    }
    void Write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QString ConfiguredLanguage()
    {
        return QString::fromStdU16String(ReadProfileString((program_.path() + "/Config.ini").toStdString(), u"Config",
                                                           u"Language File", u"<none>"));
    }

    QTemporaryDir program_;
};

const QString kGerman = QString::fromUtf8("[Language String]\r\n"
                                          "After change language settings please restart program="
                                          "Bitte starten Sie das Programm nach dem Ändern der Sprache neu\r\n"
                                          "Position=Stelle\r\n");

TEST_F(LanguageTest, TheConfiguredLanguageTranslatesAndMissingKeysStayEnglish)
{
    Config("[Config]\r\nLanguage File=de_DE\r\n");
    Language("de_DE.ini", kGerman);
    Language("fr_FR.ini", "[Language String]\r\nPosition=Position\r\n");
    AppConfig config(program_.path());
    config.ScanLanguages();
    EXPECT_EQ(config.CurrentLanguage(), 8);
    EXPECT_EQ(config.ChosenLanguage(), 8);
    // Row 8 is de_DE and row 14 is fr_FR; both files were written above. Row 0, en_US, has no file
    // here and is therefore not present.
    EXPECT_TRUE(config.LanguagePresent(8));
    EXPECT_TRUE(config.LanguagePresent(14));
    EXPECT_FALSE(config.LanguagePresent(0));
    EXPECT_EQ(config.TranslateText("After change language settings please restart program"),
              QString::fromUtf8("Bitte starten Sie das Programm nach dem Ändern der Sprache neu"));
    EXPECT_EQ(config.TranslateText("Position"), "Stelle");
    EXPECT_EQ(config.TranslateText("RECORD TIME"), "RECORD TIME");
    // A text without a translation comes back as it is, but cut: 300 characters become 259.
    const QString longText(300, 'x');
    EXPECT_EQ(config.TranslateText(longText), longText.left(259));

    // A language chosen in the format dialog is written at exit.
    config.SetChosenLanguage(14);
    EXPECT_EQ(config.TranslateText("Position"), "Stelle");
    ASSERT_TRUE(config.SaveLanguage());
    EXPECT_EQ(ConfiguredLanguage(), "fr_FR");
}

TEST_F(LanguageTest, AnAbsentOrMisspelledLanguageFallsBackToEnglish)
{
    struct Case {
        const char* config;
        const char* file;
    } cases[] = {
        {"[Config]\r\nLanguage File=de_DE\r\n", nullptr},        // file absent
        {"[Config]\r\nLanguage File=de_DE\r\n", "de_de.ini"},    // file name differs in case
        {"[Config]\r\nLanguage File=de_DE\r\n", "de_DE.INI"},
        {"[Config]\r\nLanguage File=DE_DE\r\n", "de_DE.ini"},    // configured stem differs in case
        {"", "de_DE.ini"},                                       // nothing configured
    };
    for (const Case& c : cases) {
        // The folder is rebuilt for each case, since a file left by the one before could satisfy
        // this one.
        QDir(program_.path() + "/Language").removeRecursively();
        QDir(program_.path()).mkdir("Language");
        Config(c.config);
        if (c.file)
            Language(c.file, kGerman);
        AppConfig config(program_.path());
        config.ScanLanguages();
        EXPECT_EQ(config.CurrentLanguage(), 0) << c.config << c.file;
        EXPECT_EQ(config.TranslateText("Position"), "Position") << c.config << c.file;
        // Saving replaces the configured stem by the language really in use: de_DE without a
        // usable file becomes en_US.
        ASSERT_TRUE(config.SaveLanguage());
        EXPECT_EQ(ConfiguredLanguage(), "en_US") << c.config << c.file;
    }
}

TEST_F(LanguageTest, EnglishIsLookedUpWhenItsFileIsPresent)
{
    // English is not simply the untranslated text: its file may reword a key, and keys it lacks
    // stay as they are.
    Language("en_US.ini", "[Language String]\r\nPosition=Play position\r\n");
    AppConfig config(program_.path());
    config.ScanLanguages();
    EXPECT_EQ(config.CurrentLanguage(), 0);
    EXPECT_EQ(config.TranslateText("Position"), "Play position");
    EXPECT_EQ(config.TranslateText("Stop"), "Stop");
}

TEST_F(LanguageTest, NoLanguageFolderLeavesTextsAsTheyAre)
{
    // SetUp() made the folder, so it is removed to reach this case.
    QDir(program_.path() + "/Language").removeRecursively();
    AppConfig config(program_.path());
    config.ScanLanguages();
    for (int row = 0; row < kLanguageCount; ++row)
        EXPECT_FALSE(config.LanguagePresent(row));
    EXPECT_EQ(config.TranslateText("Position"), "Position");
}

}  // namespace
