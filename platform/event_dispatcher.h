#pragma once
// The event loop of a program that watches many descriptors at once (relayd: every board's
// port and timer, every client): useScalableEventDispatcher(), called before the
// QCoreApplication is made, gives the main thread a dispatcher whose cost per event does
// not grow with the number of descriptors watched.
//
// Qt's own dispatchers (glib's and Qt's Unix one) hand every watched descriptor to poll()
// at each turn of the loop, so that with a thousand boards each byte that arrives costs a
// pass over thousands of descriptors, in the kernel and out. On Linux the dispatcher here
// keeps its descriptors in an epoll set instead, level-triggered as Qt's socket notifiers
// are, and wakes on an eventfd when another thread posts to it (a call posted on its own
// thread makes its next turn not sleep, without the eventfd); its timers are kept in order
// of their moments, precise to the millisecond whatever their type. Elsewhere, and with the
// portable seams, nothing is installed and Qt's own dispatcher runs.

namespace relay::platform {

void useScalableEventDispatcher();

}  // namespace relay::platform
