// The frameless dialogs on a real X server: a private Xvfb, with the
// window manager and compositor that the environment asks for.
#include "support/QtXvfbMain.h"

int main(int argc, char** argv)
{
    return RunTestsOnXvfb(argc, argv, "1280x800x24");
}
