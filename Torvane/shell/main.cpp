#include "Startup.h"
#include "Torvane.h"

int main(int argc, char* argv[])
{
    try {
        return torvaneMain(argc, argv, [] { return std::make_unique<Torvane>(); });
    } catch (const PictureBufferError&) {
        // The operator was told; the window never showed.
        return 1;
    }
}
