#pragma once

#include <QObject>
#include <QString>

// Names the skin folder beside the program and loads its style sheet.
class CStyle : public QObject
{
    Q_OBJECT
public:
    ~CStyle() override;

    // "<application folder>/skin/default".
    static QString skinDir();
    // skin/default/style.ss with "@skinpath" replaced by skinDir(); empty when
    // the file cannot be opened.
    static QString loadStyleSheet();

    // The same two for a given application folder.
    static QString skinDirOf(const QString& appDir);
    static QString loadStyleSheetOf(const QString& appDir);

private:
    CStyle() = delete;
};
