// The program's start-up and shutdown.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

// Builds the main window once the application, translator and style are in place.
using MainWindowFactory = std::function<std::unique_ptr<QWidget>()>;

// Runs the whole program: settings, log folder, splash, translator,
// style, the main window and the event loop. When the loop ends with the
// restart code, a new copy of the program is started after the main
// window has been destroyed. Returns 0.
int torvaneMain(int argc, char* argv[], const MainWindowFactory& makeMainWindow);
