// Tavrin2: the stand-alone card player.
#include <QApplication>

#include "CDravixApp.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return TheApp().InitInstance();
}
