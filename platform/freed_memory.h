#pragma once
// Gives the system back the pages of memory the program has freed. A window that turns over
// a bounded log for days frees as much as it allocates, but the C library keeps freed
// memory scattered between live blocks mapped, so the resident size would creep up to
// several megabytes over what is in use. Cheap enough to call every few seconds (a walk of
// the free blocks); does nothing where the C library offers no such call.

namespace relay::platform {

void returnFreedMemory();

}  // namespace relay::platform
