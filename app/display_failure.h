#pragma once
// Start-up on a machine where the window cannot be shown: no display at all, or a display
// named in DISPLAY whose server does not answer. Qt then ends the program with an abort
// (status 134) and an English text about reinstalling its platform plugins. While a
// DisplayFailureGuard stands, Qt's messages are held; its fatal message is replaced by one
// Portuguese line on stderr, the only line then, that says which display could not be
// reached and how to run the panel anyway, and the process ends with status 1. Released
// with the window system up, the held messages go out as Qt would have given them, except
// its notice that XDG_RUNTIME_DIR is not set (Qt then uses a folder of its own, and the
// operator has nothing to do). Made just before the application object, released right
// after it.

namespace relay::app {

class DisplayFailureGuard {
public:
    DisplayFailureGuard();
    ~DisplayFailureGuard();
    DisplayFailureGuard(const DisplayFailureGuard&) = delete;
    DisplayFailureGuard& operator=(const DisplayFailureGuard&) = delete;

    // The window system is up: Qt's messages are handled as before the guard.
    void release();

private:
    bool active_ = true;
};

}  // namespace relay::app
