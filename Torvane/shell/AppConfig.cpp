/*
 * Locates config.ini in the program's folder and opens it as INI-format QSettings.
 */
#include "AppConfig.h"

#include <QCoreApplication>

int oemCustom = 0;

QString configPath()
{
    return QCoreApplication::applicationDirPath() + "/config.ini";
}

std::unique_ptr<QSettings> openConfig()
{
    return std::make_unique<QSettings>(configPath(), QSettings::IniFormat);
}
