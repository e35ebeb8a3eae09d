// config.ini beside the program; each reader or writer opens its own
// settings object for one operation.
#pragma once

#include <QSettings>
#include <QString>
#include <memory>

// appDir + "/config.ini".
QString configPath();
std::unique_ptr<QSettings> openConfig();

// The customer variant; start-up sets it to 2.
extern int oemCustom;

// Exit code with which the program asks to be started again.
constexpr int kRestartExitCode = 774;
