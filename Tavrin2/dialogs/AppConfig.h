// The program's settings and translated texts. Config.ini and the Language/
// folder lie in the program's folder; the settings file is read again at every
// access. When the program's folder cannot be written, Config.ini and the
// snapshots move to the user's XDG folders: the settings are then read from
// the user's copy once it exists (seeded from the program's file at the first
// write), else from the program's file.
#pragma once

#include <QString>

#include <array>

class AppConfig {
public:
    // The folder of the running program.
    AppConfig();
    explicit AppConfig(const QString& programFolder);
    virtual ~AppConfig() = default;

    // Ends in '/'.
    const QString& ProgramFolder() const { return programFolder_; }
    // The Config.ini that reads come from.
    QString ConfigPath() const;
    // The folder snapshots are saved into, ending in '/'.
    QString SnapshotFolder() const;

    // Section "Config" unless a section is given. A missing or empty value
    // gives the default (strings cut at 259 characters).
    int ReadConfigInt(const QString& key, int def) const;
    int ReadConfigInt(const QString& section, const QString& key, int def) const;
    QString ReadConfigString(const QString& key, const QString& def = QString()) const;
    QString ReadConfigString(const QString& section, const QString& key, const QString& def) const;
    bool WriteConfigInt(const QString& key, int value);
    bool WriteConfigInt(const QString& section, const QString& key, int value);
    bool WriteConfigString(const QString& section, const QString& key, const QString& value);

    // Marks the languages whose files exist and takes the configured one
    // (start-up only).
    void ScanLanguages();
    // The text in the current language, or the text itself.
    QString TranslateText(const QString& text) const;
    // Writes the chosen language to "Language File" (exit only).
    bool SaveLanguage();

    int CurrentLanguage() const { return currentLanguage_; }
    int ChosenLanguage() const { return chosenLanguage_; }
    // The language list of the format dialog; takes effect at the next start.
    void SetChosenLanguage(int row);
    bool LanguagePresent(int row) const;
    QString LanguageFile(int row) const;

protected:
    // Whether files may be created in the folder.
    virtual bool FolderWritable(const QString& folder) const;

private:
    QString UserConfigPath() const;
    // The Config.ini that writes go to, seeding the user's copy when needed;
    // empty when it cannot be made.
    QString WritablePath();

    QString programFolder_;
    int currentLanguage_ = 0;
    int chosenLanguage_ = 0;
    std::array<bool, 40> present_{};
};

// The program's one settings object, and the operations every dialog uses.
AppConfig& TheAppConfig();
int ReadConfigInt(const QString& key, int def);
int ReadConfigInt(const QString& section, const QString& key, int def);
QString ReadConfigString(const QString& key, const QString& def = QString());
QString ReadConfigString(const QString& section, const QString& key, const QString& def);
bool WriteConfigInt(const QString& key, int value);
bool WriteConfigInt(const QString& section, const QString& key, int value);
bool WriteConfigString(const QString& section, const QString& key, const QString& value);
QString TranslateText(const QString& text);
