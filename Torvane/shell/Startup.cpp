/*
 * Runs the program from plugin paths to an optional restart, with nested scopes setting the order
 * of destruction. Settings and logging come first, then splash, translator, byte order check and
 * style, and only then is the main window built and the event loop entered. The window goes before
 * the application object, and a new copy starts after both are gone. An exception from the window
 * factory passes through to the caller, so no restart follows it.
 */
#include "Startup.h"

#include "DebugOutput.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QLocale>
#include <QPixmap>
#include <QProcess>
#include <QSettings>
#include <QSplashScreen>
#include <QSysInfo>
#include <QTranslator>

#include "AppConfig.h"
#include "CMessageBox.h"
#include "CMyStyle.h"
#include "CStyle.h"
#include "LogTrim.h"
#include "Quorbin.h"

namespace {
// The folder of argv[0] (the whole text when it has no '/').
QString ProgramFolder(const char* argv0)
{
    const QString path = QString::fromLocal8Bit(argv0 != nullptr ? argv0 : "");
    const int slash = path.lastIndexOf('/');
    // "/opt/app/torvane" gives "/opt/app".
    return slash >= 0 ? path.left(slash) : path;
}

void WriteLog(const QString& text)
{
    Quorbin_WriteLog("main", text.toLocal8Bit().constData(), 0);
}
}  // namespace

int torvaneMain(int argc, char* argv[], const MainWindowFactory& makeMainWindow)
{
    const QString programFolder = ProgramFolder(argc > 0 ? argv[0] : nullptr);
    // The paths must be known before QApplication is constructed, since it loads the platform
    // plugin then.
    QCoreApplication::addLibraryPath(programFolder);
    QCoreApplication::addLibraryPath(programFolder + "/plugins");

    installDebugGate();
    // Declared outside the block so that it outlives the application object.
    QString restartProgram;
    {
        QApplication app(argc, argv);
        const QString appDir = QCoreApplication::applicationDirPath();

        oemCustom = 0;
        oemCustom = 2;

        QSettings config(appDir + "/config.ini", QSettings::IniFormat);
        const bool print = config.value("LOG/bPrint", 0).toInt() != 0;

        const QString logDir = appDir + "/Log/";
        if (!QDir(logDir).exists())
            QDir().mkdir(logDir);
        cleanOldLogs(logDir);
        keepNewestLogs(logDir, 10);
        Quorbin_SetLog(print, logDir.toLocal8Bit().constData());

        if (oemCustom == 2) {
            // Both paths are overwritten at each such start, so a value edited by hand in
            // config.ini does not last.
            config.setValue("Paths/capture", appDir + "/Backup/Picture");
            config.setValue("Paths/record", appDir + "/Backup/Record");
            config.sync();
        }
        WriteLog(QString("OemCustom:%1").arg(oemCustom));
        WriteLog(QString("set Log Path:%1").arg(logDir));

        QPixmap logo(appDir + "/skin/default/icon/logo.png");
        QSplashScreen splash(logo);
        // The pixmap is null when the logo cannot be loaded, and the program then runs without a
        // splash.
        const bool splashShown = !logo.isNull();
        if (splashShown) {
            splash.show();
            splash.showMessage(QObject::tr("Loading"), Qt::AlignLeft | Qt::AlignBottom, Qt::white);
        }

        QString language = config.value("Language/OverrideLanguage").toString();
        if (language.isEmpty())
            language = QLocale::system().name();
        // installTranslator does not take ownership, so the translator has to live as long as the
        // window that uses it. A system locale of de_DE looks for torvane_de_DE.
        QTranslator translator;
        if (translator.load(appDir + "/translations/torvane_" + language))
            QCoreApplication::installTranslator(&translator);

        // Checked after the translator is installed, so that the warning can appear in the user's
        // language.
        if (QSysInfo::ByteOrder != QSysInfo::LittleEndian) {
            qDebug() << "Big Endian";
            CMessageBox::warning(nullptr, QObject::tr("Tips"),
                                 QObject::tr("This computer is in big-end mode and the tool is "
                                             "not supported to run"),
                                 QObject::tr("OK"));
            return 0;
        }
        qDebug() << "Little Endian";

        // QApplication takes ownership of the style object.
        QApplication::setStyle(new CMyStyle);
        app.setStyleSheet(CStyle::loadStyleSheet());

        int exitCode = 0;
        {
            std::unique_ptr<QWidget> window = makeMainWindow();
            if (splashShown)
                splash.finish(window.get());
            // A missing Size/max reads as 0 and gives a normal window.
            if (config.value("Size/max").toInt() != 0)
                window->showMaximized();
            else
                window->showNormal();
            exitCode = QApplication::exec();
        }  // the main window shuts the library and the disks down here
        // The path is read here because applicationFilePath needs the application object, which
        // ends with this block.
        if (exitCode == kRestartExitCode)
            restartProgram = QCoreApplication::applicationFilePath();
    }
    // Start the new copy only now: the old one no longer holds any disk.
    if (!restartProgram.isEmpty())
        QProcess::startDetached(restartProgram, QStringList());
    return 0;
}
