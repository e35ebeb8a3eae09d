/*
 * Finds Config.ini, reads and writes its values, and picks the interface language from the files
 * in the Language folder. Reads go through ConfigPath and writes through WritablePath, which both
 * resolve the path anew at each call, so a first write can move later reads to the user's copy.
 * ScanLanguages must run before TranslateText can translate, since it fills present_. The free
 * functions at the end forward to one shared AppConfig.
 */
#include "AppConfig.h"

#include "LanguageTable.h"
#include "ProfileFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace {

const QString kConfigSection = QStringLiteral("Config");
const QString kConfigFile = QStringLiteral("Config.ini");

std::string Path(const QString& path)
{
    return path.toStdString();
}

QString RunningProgramFolder()
{
    // Falls back to the current directory when the link cannot be resolved.
    QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return exe.isEmpty() ? QDir::currentPath() : QFileInfo(exe).absolutePath();
}

QString WithSlash(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

}  // namespace

AppConfig::AppConfig() : AppConfig(RunningProgramFolder()) {}

AppConfig::AppConfig(const QString& programFolder) : programFolder_(WithSlash(programFolder)) {}

bool AppConfig::FolderWritable(const QString& folder) const
{
    // Asks about the folder itself, since creating files there needs that right.
    return ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

QString AppConfig::UserConfigPath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Tavrin2/") + kConfigFile;
}

QString AppConfig::ConfigPath() const
{
    // The user's copy counts only while the program folder is not writable; once it is writable, a
    // copy left from before is ignored.
    if (!FolderWritable(programFolder_)) {
        QString user = UserConfigPath();
        if (QFileInfo::exists(user))
            return user;
    }
    return programFolder_ + kConfigFile;
}

QString AppConfig::WritablePath()
{
    QString own = programFolder_ + kConfigFile;
    if (FolderWritable(programFolder_))
        return own;
    QString user = UserConfigPath();
    if (QFileInfo::exists(user))
        return user;
    // The folder must exist first, as QFile::copy does not create it.
    if (!QDir().mkpath(QFileInfo(user).absolutePath()))
        return QString();
    // No program file is no failure: the path is then returned with no file behind it yet.
    if (QFileInfo::exists(own) && !QFile::copy(own, user))
        return QString();
    // QFile::copy carries the permissions over, so a read-only program file would otherwise leave
    // a user copy that cannot be written.
    QFile::setPermissions(user, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return user;
}

QString AppConfig::SnapshotFolder() const
{
    if (FolderWritable(programFolder_))
        return programFolder_ + QStringLiteral("Snapshot/");
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QStringLiteral("/Tavrin2/Snapshot/");
}

int AppConfig::ReadConfigInt(const QString& key, int def) const
{
    return ReadConfigInt(kConfigSection, key, def);
}

int AppConfig::ReadConfigInt(const QString& section, const QString& key, int def) const
{
    return ReadProfileInt(Path(ConfigPath()), section.toStdU16String(), key.toStdU16String(), def);
}

QString AppConfig::ReadConfigString(const QString& key, const QString& def) const
{
    return ReadConfigString(kConfigSection, key, def);
}

QString AppConfig::ReadConfigString(const QString& section, const QString& key, const QString& def) const
{
    return QString::fromStdU16String(
        ReadProfileString(Path(ConfigPath()), section.toStdU16String(), key.toStdU16String(), def.toStdU16String()));
}

bool AppConfig::WriteConfigInt(const QString& key, int value)
{
    return WriteConfigInt(kConfigSection, key, value);
}

bool AppConfig::WriteConfigInt(const QString& section, const QString& key, int value)
{
    return WriteConfigString(section, key, QString::number(value));
}

bool AppConfig::WriteConfigString(const QString& section, const QString& key, const QString& value)
{
    QString path = WritablePath();
    // An empty path means no writable place was found, and nothing is written.
    return !path.isEmpty() &&
           WriteProfileString(Path(path), section.toStdU16String(), key.toStdU16String(), value.toStdU16String());
}

QString AppConfig::LanguageFile(int row) const
{
    if (row < 0 || row >= kLanguageCount)
        return QString();
    return programFolder_ + QStringLiteral("Language/") + QString::fromUtf16(kLanguageTable[row].stem) +
           QStringLiteral(".ini");
}

void AppConfig::ScanLanguages()
{
    QString configured = ReadConfigString(QStringLiteral("Language File"));
    // Row 0 doubles as the not yet chosen state, which the match below tests for; it stays when
    // the configured file is missing.
    if (currentLanguage_ > kLanguageCount - 1 || currentLanguage_ < 0)
        currentLanguage_ = 0;
    present_.fill(false);
    const QStringList files = QDir(programFolder_ + QStringLiteral("Language")).entryList(QDir::Files | QDir::Hidden);
    for (const QString& file : files) {
        // The table ends with a null stem. present_ has 40 places, so the table must not hold more
        // rows than that.
        for (int row = 0; kLanguageTable[row].stem; ++row) {
            QString stem = QString::fromUtf16(kLanguageTable[row].stem);
            // Names must match exactly, case included.
            if (stem + QStringLiteral(".ini") != file)
                continue;
            present_[size_t(row)] = true;
            if (currentLanguage_ == 0 && stem == configured)
                currentLanguage_ = row;
            break;
        }
    }
    // Starts equal to the current row, so saving without a new choice writes the same language
    // back.
    chosenLanguage_ = currentLanguage_;
}

QString AppConfig::TranslateText(const QString& text) const
{
    if (!LanguagePresent(currentLanguage_))
        return text;
    // The text is both the key and the default, so an entry that is missing comes back
    // untranslated.
    std::u16string key = text.toStdU16String();
    return QString::fromStdU16String(
        ReadProfileString(Path(LanguageFile(currentLanguage_)), u"Language String", key, key));
}

bool AppConfig::SaveLanguage()
{
    // The current row changes here and not in SetChosenLanguage, so that texts stay in one
    // language while the program runs.
    if (chosenLanguage_ != currentLanguage_)
        currentLanguage_ = chosenLanguage_;
    return WriteConfigString(kConfigSection, QStringLiteral("Language File"),
                             QString::fromUtf16(kLanguageTable[currentLanguage_].stem));
}

void AppConfig::SetChosenLanguage(int row)
{
    if (row >= 0 && row < kLanguageCount)
        chosenLanguage_ = row;
}

bool AppConfig::LanguagePresent(int row) const
{
    return row >= 0 && row < kLanguageCount && present_[size_t(row)];
}

AppConfig& TheAppConfig()
{
    // Created at the first call, so its folder is worked out then.
    static AppConfig config;
    return config;
}

int ReadConfigInt(const QString& key, int def)
{
    return TheAppConfig().ReadConfigInt(key, def);
}

int ReadConfigInt(const QString& section, const QString& key, int def)
{
    return TheAppConfig().ReadConfigInt(section, key, def);
}

QString ReadConfigString(const QString& key, const QString& def)
{
    return TheAppConfig().ReadConfigString(key, def);
}

QString ReadConfigString(const QString& section, const QString& key, const QString& def)
{
    return TheAppConfig().ReadConfigString(section, key, def);
}

bool WriteConfigInt(const QString& key, int value)
{
    return TheAppConfig().WriteConfigInt(key, value);
}

bool WriteConfigInt(const QString& section, const QString& key, int value)
{
    return TheAppConfig().WriteConfigInt(section, key, value);
}

bool WriteConfigString(const QString& section, const QString& key, const QString& value)
{
    return TheAppConfig().WriteConfigString(section, key, value);
}

QString TranslateText(const QString& text)
{
    return TheAppConfig().TranslateText(text);
}
