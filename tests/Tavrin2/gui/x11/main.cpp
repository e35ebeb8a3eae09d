// The main dialog on a real X server: a private Xvfb started before the
// application, the xcb platform.
#include "support/QtXvfbMain.h"

int main(int argc, char** argv)
{
    return RunTestsOnXvfb(argc, argv, "1280x1024x24");
}
