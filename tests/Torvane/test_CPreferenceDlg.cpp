// The preferences dialog: what it shows from config.ini and the map pages,
// what "Yes" stores, the restart question and the restart code.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTranslator>

#include "AppConfig.h"
#include "CGlobalAppData.h"
#include "CPreferenceDlg.h"
#include "CVersionInfoDlg.h"
#include "KitTestSupport.h"
#include "MapKey.h"
#include "PreferencesTestSupport.h"

using namespace prefs_test;

namespace {

// The key occurs twice in this page, so writing a new one has to replace both.
const QByteArray kBaiduPage =
    "<html>\n<script src=\"https://maps.invalid/api?v=3&ak=BAIDU_1\"></script>\n"
    "<script src=\"https://maps.invalid/more?ak=BAIDU_1\"></script>\n</html>\n";
const QByteArray kGaodePage = "<script src=\"https://maps.invalid/js?v=2&key=GAODE-2\"></script>\n";
// Here the key is followed by another parameter, so it must end at the ampersand and not at the
// closing quote.
const QByteArray kGooglePage = "  src=\"https://maps.invalid/js?key=G00GLE3&sensor=false\"\n";

// Works on real files in the application's own folder. reset runs before each test and clean after
// it, so no test sees the config, pages or folders of another.
class Preferences : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Closing the last dialog would otherwise make Qt quit the event loop by itself, and
        // several tests judge the loop's exit code.
        QApplication::setQuitOnLastWindowClosed(false);
        reset();
    }
    void TearDown() override
    {
        clean();
        oemCustom = m_oem;
    }
    // Variant 2, no config.ini, the three pages with their first keys.
    void reset()
    {
        // A known variant for the tests, since the restart text and the key field depend on it.
        // Tests wanting another one set it after reset.
        oemCustom = 2;
        clean();
        writeFile(page(0), kBaiduPage);
        writeFile(page(1), kGaodePage);
        writeFile(page(2), kGooglePage);
    }
    static void clean()
    {
        // Releasing the shared state writes the chosen folders to config.ini, so it has to come
        // before the file is removed. The other way round, the old paths would reappear for the
        // next test.
        CGlobalAppData::release();
        QFile::remove(configPath());
        for (const char* dir : {"/map", "/translations", "/Backup", "/Chosen"})
            QDir(appDir() + dir).removeRecursively();
    }
    static QString page(int index) { return appDir() + mapPageFor(index).page; }
    static QVariant stored(const QString& key) { return openConfig()->value(key); }
    static bool hasStored(const QString& key) { return openConfig()->contains(key); }
    // Finds a button by its caption, or gives null when no button has it. The translation test
    // uses that null to see which language the dialog speaks.
    static QAbstractButton* button(CPreferenceDlg& dlg, const QString& text)
    {
        for (QAbstractButton* b : dlg.buttonBox()->buttons())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    // Needs the English caption, so no translator may be installed when it is called.
    static void pressYes(CPreferenceDlg& dlg) { button(dlg, "Yes")->click(); }

    // Initialised when the fixture is constructed, before SetUp sets the variant to 2, so it holds
    // the value that TearDown puts back.
    const int m_oem = oemCustom;
};

TEST_F(Preferences, OpensWithTheStoredChoices)
{
    // Pairs the contents of config.ini with what the dialog must show. Without stored values the
    // renderer is 1, decoding 0 and the map 0. Stored numbers outside the lists fall back the same
    // way: renderer 7 shows as 1 and map 9 as 0. The key comes from the page of the map shown, so
    // map 2 gives the third page's key.
    struct Case {
        const char* name;
        QMap<QString, QVariant> config;
        int renderer, decoding, map;
        const char* key;
    } cases[] = {
        {"no config.ini", {}, 1, 0, 0, "BAIDU_1"},
        {"stored",
         {{"HardwareAcceleration/RenderType", 0}, {"HardwareAcceleration/Dxva2", true}, {"Map/Index", 2}},
         0, 1, 2, "G00GLE3"},
        {"GaoDe", {{"Map/Index", 1}}, 1, 0, 1, "GAODE-2"},
        {"out of range", {{"HardwareAcceleration/RenderType", 7}, {"Map/Index", 9}}, 1, 0, 0, "BAIDU_1"},
    };
    for (const Case& c : cases) {
        // Each case starts without a file, so values from the case before cannot leak in.
        QFile::remove(configPath());
        {
            // The inner block lets go of the settings before the dialog reads them.
            auto config = openConfig();
            for (auto it = c.config.begin(); it != c.config.end(); ++it)
                config->setValue(it.key(), it.value());
        }
        CPreferenceDlg dlg(nullptr);
        EXPECT_EQ(dlg.rendererBox()->currentIndex(), c.renderer) << c.name;
        EXPECT_EQ(dlg.decodingBox()->currentIndex(), c.decoding) << c.name;
        EXPECT_EQ(dlg.mapBox()->currentIndex(), c.map) << c.name;
        EXPECT_EQ(dlg.keyField()->text(), c.key) << c.name;
        EXPECT_EQ(dlg.pageKey(), c.key) << c.name;
        EXPECT_EQ(dlg.languageBox()->currentIndex(), 0) << c.name;
        EXPECT_EQ(dlg.languageBox()->currentText(), "<System Language>");
    }
    CPreferenceDlg dlg(nullptr);
    EXPECT_EQ(dlg.rendererBox()->itemText(0), "Windows GDI");
    EXPECT_EQ(dlg.rendererBox()->itemText(1), "Direct3D9");
    EXPECT_EQ(dlg.decodingBox()->itemText(1), "Dxva 2.0");
    EXPECT_EQ(dlg.picturePathField()->text(), CGlobalAppData::instance()->capturePath());
    EXPECT_EQ(dlg.recordPathField()->text(), CGlobalAppData::instance()->recordPath());
    // The folder fields cannot be typed into; the browse buttons fill them.
    EXPECT_FALSE(dlg.picturePathField()->isEnabled());
    EXPECT_FALSE(dlg.recordPathField()->isEnabled());
    EXPECT_TRUE(dlg.keyField()->isEnabled());
    EXPECT_EQ(dlg.keyField()->contextMenuPolicy(), Qt::NoContextMenu);

    // Has to be set before the dialog is built. In this variant the key is shown but cannot be
    // edited.
    oemCustom = 1;
    CPreferenceDlg variantOne(nullptr);
    EXPECT_FALSE(variantOne.keyField()->isEnabled());
}

TEST_F(Preferences, RendererDecodingAndFoldersApplyWithoutRestart)
{
    // Stands by to answer a message box, which would otherwise wait for a user. Here it must end
    // up having seen none.
    BoxAnswerer answerer("Restart Later");
    const int code = runInEventLoop([&] {
        {
            CPreferenceDlg dlg(nullptr);
            pressYes(dlg);  // what it shows is what it stores
            EXPECT_FALSE(dlg.panel()->isVisible());
        }
        // Pressing Yes without a change still writes the defaults for renderer and decoding.
        EXPECT_EQ(stored("HardwareAcceleration/RenderType").toInt(), 1);
        EXPECT_EQ(stored("HardwareAcceleration/Dxva2").toBool(), false);
        EXPECT_EQ(CGlobalAppData::instance()->renderType, 1);

        // The second dialog changes everything that should take effect at once: renderer, decoding
        // and both folders.
        CPreferenceDlg dlg(nullptr);
        dlg.rendererBox()->setCurrentIndex(0);
        dlg.decodingBox()->setCurrentIndex(1);
        dlg.picturePathField()->setText(appDir() + "/Chosen/Pictures");
        dlg.recordPathField()->setText(appDir() + "/Chosen/Records");
        pressYes(dlg);
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(answerer.seen().isEmpty()) << "no restart question for renderer or decoding";
    EXPECT_EQ(stored("HardwareAcceleration/RenderType").toInt(), 0);
    EXPECT_EQ(stored("HardwareAcceleration/Dxva2").toBool(), true);
    // Map and language were left alone, so no entry is made for them.
    EXPECT_FALSE(hasStored("Map/Index"));
    EXPECT_FALSE(hasStored("Language/OverrideLanguage"));
    CGlobalAppData* state = CGlobalAppData::instance();
    // The running program's state changes together with the file, which is why no restart is
    // needed.
    EXPECT_EQ(state->renderType, 0);
    EXPECT_TRUE(state->hardwareDecoding);
    EXPECT_EQ(state->capturePath(), appDir() + "/Chosen/Pictures");
    EXPECT_EQ(state->recordPath(), appDir() + "/Chosen/Records");
    CGlobalAppData::release();  // the folders are written at exit
    EXPECT_EQ(stored("Paths/capture").toString(), appDir() + "/Chosen/Pictures");
    EXPECT_EQ(stored("Paths/record").toString(), appDir() + "/Chosen/Records");
    // The key was not edited, so the page keeps its exact bytes.
    EXPECT_EQ(readFile(page(0)), kBaiduPage);
}

TEST_F(Preferences, CancelStoresNothing)
{
    BoxAnswerer answerer("Restart Later");
    CPreferenceDlg dlg(nullptr);
    // Changes several kinds of setting, so that storing any of them on Cancel would show below.
    dlg.rendererBox()->setCurrentIndex(0);
    dlg.mapBox()->setCurrentIndex(2);
    dlg.keyField()->setText("OTHER");
    dlg.picturePathField()->setText("/elsewhere");
    button(dlg, "Cancel")->click();
    EXPECT_TRUE(answerer.seen().isEmpty());
    EXPECT_FALSE(hasStored("HardwareAcceleration/RenderType"));
    EXPECT_FALSE(hasStored("Map/Index"));
    EXPECT_NE(CGlobalAppData::instance()->capturePath(), "/elsewhere");
    // This page belongs to the provider chosen above and would have received the key "OTHER".
    EXPECT_EQ(readFile(page(2)), kGooglePage);
    EXPECT_FALSE(dlg.panel()->isVisible());
}

TEST_F(Preferences, EachProviderKeyIsWrittenIntoItsOwnPageOnly)
{
    // What each page must hold after its own key is replaced. Everything around the key stays byte
    // for byte, and in the first page both occurrences change.
    const QByteArray after[] = {
        "<html>\n<script src=\"https://maps.invalid/api?v=3&ak=NEW_0\"></script>\n"
        "<script src=\"https://maps.invalid/more?ak=NEW_0\"></script>\n</html>\n",
        "<script src=\"https://maps.invalid/js?v=2&key=NEW_1\"></script>\n",
        "  src=\"https://maps.invalid/js?key=NEW_2&sensor=false\"\n",
    };
    const QByteArray before[] = {kBaiduPage, kGaodePage, kGooglePage};
    for (int index = 0; index < 3; ++index) {
        // Restores all three pages and drops config.ini, so the key written in one round does not
        // show up as a difference in the next.
        reset();
        BoxAnswerer answerer("Restart Later");
        const QString key = QString("NEW_%1").arg(index);
        const int code = runInEventLoop([&] {
            CPreferenceDlg dlg(nullptr);
            dlg.mapBox()->setCurrentIndex(index);
            dlg.keyField()->setText(key);
            pressYes(dlg);
        });
        EXPECT_EQ(code, 0) << "Restart Later keeps the program running";
        // For index 0 the provider stays the same, so the new key alone is enough to bring up the
        // question.
        ASSERT_EQ(answerer.seen().size(), 1) << index;
        for (int other = 0; other < 3; ++other)
            EXPECT_EQ(readFile(page(other)), other == index ? after[other] : before[other]) << index;
        EXPECT_EQ(stored("Map/Index").toInt(), index);

        // A new dialog must find the same provider and key from the files alone.
        CPreferenceDlg reopened(nullptr);
        EXPECT_EQ(reopened.mapBox()->currentIndex(), index);
        EXPECT_EQ(reopened.keyField()->text(), key);
    }
}

TEST_F(Preferences, RestartQuestionNamesTheVariantAndRestartNowEndsTheLoopWith774)
{
    // The three variants differ in the product name within the text, and both answers are covered:
    // Restart Now ends the loop with the restart code, Restart Later leaves it to end with 0.
    struct Case {
        int oem;
        const char* answer;
        int code;
        const char* text;
    } cases[] = {
        {2, "Restart Now", kRestartExitCode, "The change will take effect after a restart of Pemvo Play."},
        {1, "Restart Later", 0, "The change will take effect after a restart of Tressel Play."},
        {0, "Restart Now", kRestartExitCode, "The change will take effect after a restart of Torvane."},
    };
    for (const Case& c : cases) {
        reset();
        // Comes after reset, which sets the variant to 2.
        oemCustom = c.oem;
        BoxAnswerer answerer(c.answer);
        const int code = runInEventLoop([] {
            CPreferenceDlg dlg(nullptr);
            // Variant 1 disables this field for the user, but setText works on a disabled field,
            // so all three cases store the key the same way.
            dlg.keyField()->setText("FRESH");
            pressYes(dlg);
        });
        EXPECT_EQ(code, c.code) << c.oem;
        ASSERT_EQ(answerer.seen().size(), 1);
        EXPECT_EQ(answerer.seen()[0].title, "Restart required");
        EXPECT_EQ(answerer.seen()[0].text, c.text);
        // Whatever the answer, the new key is in the page.
        QString key;
        // The default map is 0, so the first page is the one to read back.
        EXPECT_TRUE(readMapKey(page(0), mapPageFor(0), &key));
        EXPECT_EQ(key, "FRESH") << c.oem;
    }
}

TEST_F(Preferences, ProviderWithoutPageKeepsTheKeyAndIsNeverCreated)
{
    // SetUp wrote all three pages; this provider now has none.
    QFile::remove(page(2));
    {
        // The block ends this answerer before the second one starts, so each counts just its own
        // boxes.
        BoxAnswerer answerer("Restart Later");
        runInEventLoop([&] {
            CPreferenceDlg dlg(nullptr);
            dlg.mapBox()->setCurrentIndex(2);
            EXPECT_EQ(dlg.keyField()->text(), "BAIDU_1") << "the previous provider's key stays";
            pressYes(dlg);  // provider changed, key not: nothing to write
        });
        // One box means only the restart question: with the key unchanged no write was tried, so
        // none could fail.
        ASSERT_EQ(answerer.seen().size(), 1);
        EXPECT_EQ(stored("Map/Index").toInt(), 2);
        EXPECT_FALSE(QFile::exists(page(2)));
    }

    BoxAnswerer second("Restart Later");
    runInEventLoop([&] {
        // Map 2 is now the stored provider, so this dialog opens straight onto the missing page.
        CPreferenceDlg dlg(nullptr);
        EXPECT_EQ(dlg.keyField()->text(), "") << "no page, no key";
        dlg.keyField()->setText("LOST");
        pressYes(dlg);
    });
    ASSERT_EQ(second.seen().size(), 2) << "the question, then the failed write";
    EXPECT_TRUE(second.seen()[1].text.contains("could not be saved")) << second.seen()[1].text.toStdString();
    EXPECT_FALSE(QFile::exists(page(2))) << "a missing page is not created empty";
    EXPECT_EQ(readFile(page(0)), kBaiduPage);
}

TEST_F(Preferences, BrowseButtonsChooseTheFoldersAndAnEmptyAnswerKeepsThem)
{
    const QString chosen = appDir() + "/Chosen/Shots";
    // The file dialog can only choose a folder that exists.
    QDir().mkpath(chosen);
    CPreferenceDlg dlg(nullptr);
    const QList<QToolButton*> browse = dlg.panel()->findChildren<QToolButton*>();
    // Fatal, because the buttons are picked by position below: first capture, then record.
    ASSERT_EQ(browse.size(), 2);
    const QString before = dlg.recordPathField()->text();

    QString title, start;
    // Set up before the click, since the click opens the file dialog and returns only once it has
    // closed.
    kit_test::whenShown<QFileDialog>([&](QFileDialog* files) {
        title = files->windowTitle();
        start = files->directory().absolutePath();
        files->selectFile(chosen);
        // accept is protected in QFileDialog but public in QDialog. It is virtual, so the file
        // dialog's own version still runs.
        static_cast<QDialog*>(files)->accept();
    });
    browse[0]->click();
    EXPECT_EQ(title, "Select the path for capture");
    // Both sides go through absolutePath, so differences in how the path is written do not matter.
    EXPECT_EQ(start, QDir(CGlobalAppData::instance()->capturePath()).absolutePath());
    EXPECT_EQ(dlg.picturePathField()->text(), chosen);
    // A long path then shows its beginning.
    EXPECT_EQ(dlg.picturePathField()->cursorPosition(), 0);

    kit_test::whenShown<QFileDialog>([&](QFileDialog* files) {
        title = files->windowTitle();
        // Dismissing the dialog yields no folder, and the field must keep its old text.
        files->reject();
    });
    browse[1]->click();
    EXPECT_EQ(title, "Select the path for record");
    EXPECT_EQ(dlg.recordPathField()->text(), before);
}

TEST_F(Preferences, KeyFieldTakesKeyCharactersOnly)
{
    CPreferenceDlg dlg(nullptr);
    dlg.keyField()->clear();
    // Typed key by key, so the field filters each character. Quotes, angle brackets, blanks,
    // ampersands and equals signs are dropped: inside the page they would end the key or the
    // attribute around it.
    QTest::keyClicks(dlg.keyField(), "ab\"><c d&e=f_-9");
    EXPECT_EQ(dlg.keyField()->text(), "abcdef_-9");
}

TEST_F(Preferences, LanguagesFromTheTranslationsFolder)
{
    const QByteArray qm = readFile(TORVANE_TEST_QM);
    // readFile returns this marker for a file it cannot find, which would otherwise be copied on
    // as if it were a translation.
    ASSERT_NE(qm, "<missing>");
    // All three hold the same translation; the list depends on their names.
    for (const char* name : {"torvane_de.qm", "torvane_ja.qm", "torvane_zh_ch.qm"})
        writeFile(appDir() + "/translations/" + name, qm);
    // Names German only. Japanese, without an entry, is expected to be missing from the list,
    // while zh_ch is expected under a name this file does not give.
    writeFile(appDir() + "/translations/language.map", "[LanguageID]\nde=Deutsch\n");
    openConfig()->setValue("Language/OverrideLanguage", "de");

    BoxAnswerer answerer("Restart Later");
    runInEventLoop([&] {
        CPreferenceDlg dlg(nullptr);
        QComboBox* box = dlg.languageBox();
        // Collected by language code, so the order of the items does not matter.
        QMap<QString, QString> items;
        for (int i = 0; i < box->count(); ++i)
            items.insert(box->itemData(i).toString(), box->itemText(i));
        const QMap<QString, QString> expected{
            {"", "<System Language>"}, {"en_us", "English"}, {"de", "Deutsch"}, {"zh_ch", "SimpChinese"}};
        EXPECT_EQ(items, expected);
        EXPECT_EQ(box->currentData().toString(), "de");

        // Item 0 is the system language, whose code is empty.
        box->setCurrentIndex(0);
        pressYes(dlg);
    });
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_FALSE(hasStored("Language/OverrideLanguage")) << "the system language removes the key";

    runInEventLoop([&] {
        CPreferenceDlg dlg(nullptr);
        dlg.languageBox()->setCurrentIndex(dlg.languageBox()->findData("en_us"));
        pressYes(dlg);
    });
    // English is an explicit choice with its own code, unlike the system language, which leaves no
    // entry.
    EXPECT_EQ(stored("Language/OverrideLanguage").toString(), "en_us");
}

// The start-up loads appDir/translations/torvane_ + the stored language.
TEST_F(Preferences, StoredLanguageIsTheTranslationTheNextStartLoads)
{
    writeFile(appDir() + "/translations/torvane_de.qm", readFile(TORVANE_TEST_QM));
    BoxAnswerer answerer("Restart Later");
    runInEventLoop([&] {
        CPreferenceDlg dlg(nullptr);
        dlg.languageBox()->setCurrentIndex(dlg.languageBox()->findData("de"));
        pressYes(dlg);
    });
    const QString language = stored("Language/OverrideLanguage").toString();
    ASSERT_EQ(language, "de");

    QTranslator translator;
    // QTranslator tries the name with .qm added, so the stored code completes the file name.
    ASSERT_TRUE(translator.load(appDir() + "/translations/torvane_" + language));
    // Installed before the dialogs are built, so that their captions come out translated.
    QCoreApplication::installTranslator(&translator);
    {
        CPreferenceDlg dlg(nullptr);
        EXPECT_NE(button(dlg, "Ja"), nullptr);
        EXPECT_NE(button(dlg, "Abbrechen"), nullptr);
        EXPECT_EQ(dlg.languageBox()->itemText(0), "<Systemsprache>");
        CVersionInfoDlg version(nullptr);
        QStringList captions;
        for (QLabel* label : version.panel()->findChildren<QLabel*>())
            captions << label->text();
        EXPECT_TRUE(captions.contains("Versionsnummer")) << captions.join('|').toStdString();
    }
    // Later tests look for the English "Yes", so the translation must not outlive this one.
    QCoreApplication::removeTranslator(&translator);
}

TEST_F(Preferences, PanelSitsCentredOverTheLayer)
{
    CPreferenceDlg dlg(nullptr);
    dlg.setGeometry(100, 80, 1000, 700);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_TRUE(dlg.panel()->isVisible());
    // As a window of its own the panel has screen coordinates, so its centre can be compared
    // directly with the dialog's.
    EXPECT_TRUE(dlg.panel()->isWindow());
    EXPECT_GE(dlg.panel()->width(), 400);
    EXPECT_GE(dlg.panel()->height(), 150);
    // Halving allows for rounding: a dialog at x 100 and 1000 wide has its centre at 599, and both
    // 598 and 599 halve to 299.
    EXPECT_EQ(dlg.panel()->geometry().center().x() / 2, dlg.geometry().center().x() / 2);
    EXPECT_EQ(dlg.panel()->geometry().center().y() / 2, dlg.geometry().center().y() / 2);
    EXPECT_FALSE(dlg.panel()->mask().isEmpty()) << "rounded corners";
    dlg.reject();
    // Rejecting the dialog must take the separate panel window away too.
    EXPECT_FALSE(dlg.panel()->isVisible());
    EXPECT_FALSE(dlg.isVisible());
}

// What the build puts beside the program carries the lines the dialogs read.
TEST(ShippedResources, MapPagesCarryARewritableKeyLineAndVersionIniItsKeys)
{
    for (int index = 0; index < 3; ++index) {
        QTemporaryDir dir;
        // Works on a copy, so the source pages keep their own key lines.
        const QString copy = dir.path() + "/page.html";
        ASSERT_TRUE(QFile::copy(TORVANE_RESOURCES_SOURCE + mapPageFor(index).page, copy)) << index;
        QString key = "unset";
        ASSERT_TRUE(readMapKey(copy, mapPageFor(index), &key)) << index;
        // Uses letters, digits, underscore and hyphen, the kinds of character the key field
        // accepts.
        ASSERT_TRUE(writeMapKey(copy, mapPageFor(index), "Shipped_Key-1")) << index;
        // Reading the key back shows that the page can still be parsed after the rewrite.
        ASSERT_TRUE(readMapKey(copy, mapPageFor(index), &key)) << index;
        EXPECT_EQ(key, "Shipped_Key-1") << index;
    }
    const QSettings version(TORVANE_RESOURCES_SOURCE "/version.ini", QSettings::IniFormat);
    EXPECT_FALSE(version.value("version/No").toString().isEmpty());
    EXPECT_FALSE(version.value("version/date").toString().isEmpty());
}

}  // namespace
