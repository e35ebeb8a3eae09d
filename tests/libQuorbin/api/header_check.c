/* The public header compiles as C, with its layout checks. */
#include <stddef.h>

#include "Quorbin.h"

_Static_assert(sizeof(DISK_FILE_INFO) == 292, "DISK_FILE_INFO");
_Static_assert(offsetof(DISK_FILE_INFO, av) == 256, "av");

int QuorbinHeaderCheck(void);
int QuorbinHeaderCheck(void)
{
    DISK_FILE_DATE day = {2025, 1, 31};
    return Quorbin_GetFirstChannel(0, day);
}
