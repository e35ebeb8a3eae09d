/*
 * Builds the skin path from the application folder and fills it into the style sheet text, which
 * is read afresh on each call.
 */
#include "CStyle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

CStyle::~CStyle() = default;

QString CStyle::skinDirOf(const QString& appDir)
{
    return QStringLiteral("%1/skin/default").arg(appDir);
}

QString CStyle::skinDir()
{
    return skinDirOf(QCoreApplication::applicationDirPath());
}

QString CStyle::loadStyleSheetOf(const QString& appDir)
{
    QFile file(QStringLiteral("%1/skin/default/style.ss").arg(appDir));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString sheet = QString::fromUtf8(file.readAll());
    // For appDir C:/app, "@skinpath/a.png" becomes "C:/app/skin/default/a.png".
    sheet.replace(QStringLiteral("@skinpath"), skinDirOf(appDir), Qt::CaseSensitive);
    file.close();
    return sheet;
}

QString CStyle::loadStyleSheet()
{
    return loadStyleSheetOf(QCoreApplication::applicationDirPath());
}
