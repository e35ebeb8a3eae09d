// The languages offered by the preferences: the translation files of the
// program's translations folder and their names from language.map.
#pragma once

#include <QList>
#include <QString>

struct LanguageItem {
    QString name;
    QString code;  // "" for the system language
};

// "<System Language>", "English" (en_us), then one item per
// torvane_<code>.qm file in folder order (es_sp, ja and ko are not offered).
QList<LanguageItem> languageItems(const QString& translationsDir);

// The code part of a translation file name: after the first '_', before
// the last '.'.
QString languageCode(const QString& fileName);
