#include "storage/OSCritSection.h"

// Function-local statics: alive from first use to unload, whatever the order
// in which other objects of the library are constructed.
COSCritSection& RecordFileLock()
{
    static COSCritSection lock;
    return lock;
}

COSCritSection& RecordSearchLock()
{
    static COSCritSection lock;
    return lock;
}
