/*
 * Hands free heap pages back through glibc.
 */
#include "platform/freed_memory.h"

#include "platform/system_seams.h"

#if RELAY_USE_LINUX_CALLS && defined(__GLIBC__)
#include <malloc.h>
#endif

namespace relay::platform {

void returnFreedMemory() {
#if RELAY_USE_LINUX_CALLS && defined(__GLIBC__)
    // Zero padding keeps no spare at the heap's top.
    malloc_trim(0);
#endif
}

}  // namespace relay::platform
