// Prints how many attached drives carry a YDT area (read-only scan of the
// drives the library would see: QUORBIN_DRIVES, or the block devices).
#include <cstdio>

#include "storage/IdePort.h"

int main()
{
    const int count = ide_init(true);
    ide_close_all();
    std::printf("%d\n", count < 0 ? 0 : count);
    return 0;
}
