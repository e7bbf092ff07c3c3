#pragma once
// A standard descriptor (input, output, error) that is closed when the program starts
// would be handed out again by the system to the next file opened (a port's device, a
// socket): what the program writes to its output would then go there. Before anything
// else is opened, holdStandardDescriptors() fills each such gap with the null device opened
// for reading only, so that the number stays taken and every write to it fails as a write
// to a closed output does.
//
// On Unix through fcntl() and open(); elsewhere (and with the portable seams) it does
// nothing, and the descriptors stay as they are.

namespace relay::platform {

void holdStandardDescriptors();

}  // namespace relay::platform
