/*
 * Registers the compiled-in images once, however many callers or threads ask for it.
 */
#include "PanesResources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE declares a function, so it must be used outside any namespace.
static void registerPanes()
{
    Q_INIT_RESOURCE(panes);
}

void initPanesResources()
{
    static std::once_flag once;
    std::call_once(once, registerPanes);
}
