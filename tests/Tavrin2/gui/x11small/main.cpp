// The player on a private Xvfb of a 1366 x 768 laptop screen: the small
// interface.
#include "support/QtXvfbMain.h"

int main(int argc, char** argv)
{
    return RunTestsOnXvfb(argc, argv, "1366x768x24");
}
