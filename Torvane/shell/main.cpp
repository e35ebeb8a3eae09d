#include "Startup.h"
#include "Torvane.h"

int main(int argc, char* argv[])
{
    return torvaneMain(argc, argv, [] { return std::make_unique<Torvane>(nullptr, Qt::WindowFlags()); });
}
