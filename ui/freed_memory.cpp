/*
 * On Linux with glibc, asks the allocator to return freed heap memory; elsewhere does nothing.
 */
#include "ui/freed_memory.h"

#include <QtGlobal>

#if defined(Q_OS_LINUX) && defined(__GLIBC__)
#include <malloc.h>
#endif

namespace relay::ui {

void returnFreedMemory() {
#if defined(Q_OS_LINUX) && defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace relay::ui
