/*
 * Builds the language choices from two fixed entries and the translation files in a folder. Each
 * file name yields a code, and the code a display name: built in for a few, otherwise from
 * language.map, otherwise from QLocale.
 */
#include "LanguageList.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QSettings>

QString languageCode(const QString& fileName)
{
    const int underscore = fileName.indexOf('_');
    const int dot = fileName.lastIndexOf('.');
    // For "torvane_zh_ch.qm" the first underscore is at 7 and the last dot at 13, so characters 8
    // to 12 give "zh_ch". Without an underscore the code starts at 0; without a dot after that
    // start it runs to the end.
    const int from = underscore >= 0 ? underscore + 1 : 0;
    const int to = dot >= from ? dot : fileName.size();
    return fileName.mid(from, to - from);
}

QList<LanguageItem> languageItems(const QString& translationsDir)
{
    QList<LanguageItem> items;
    items.append(LanguageItem{QCoreApplication::translate("CPreferenceDlg", "<System Language>"), QString()});
    items.append(LanguageItem{"English", "en_us"});

    QSettings names(translationsDir + "/language.map", QSettings::IniFormat);
    names.setIniCodec("UTF-8");
    QStringList files =
        QDir(translationsDir).entryList(QStringList("torvane*.qm"), QDir::NoFilter, QDir::Unsorted);
    for (const char* skipped : {"torvane_es_sp.qm", "torvane_ja.qm", "torvane_ko.qm"})
        files.removeAll(skipped);

    for (const QString& file : files) {
        const QString code = languageCode(file);
        QString name;
        if (code == "ko")
            name = "Korean";
        else if (code == "zh_ch")
            name = "SimpChinese";
        else if (code == "zh_trad")
            name = "TradChinese";
        else
            name = names.value(QString("LanguageID/%1").arg(code)).toString();
        // Also reached when language.map is missing. The code "fr" becomes "French(France)".
        if (name.isEmpty()) {
            const QLocale locale(code);
            name = QLocale::languageToString(locale.language());
            const QString country = QLocale::countryToString(locale.country());
            if (!country.isEmpty())
                name = QString("%1(%2)").arg(name, country);
        }
        items.append(LanguageItem{name, code});
    }
    return items;
}
