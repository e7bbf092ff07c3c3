#pragma once
// relayctl's two outputs, stdout (the table or the JSON document) and stderr (messages and
// --trace), and whether everything written to them arrived. A script reads the result there:
// a write that fails (a full disk or /dev/full, a closed descriptor, a pipe whose reader is
// gone, as relayctl ignores SIGPIPE: platform/broken_pipe.h) means the caller has not got the
// whole result, so it is kept, named once on stderr if stderr still takes it, and the call
// ends with its own exit status (kOutputLost) rather than reporting success.
//
// A standard descriptor that is closed when the program starts would be handed out again by
// the system to the next file opened (the port's device, a socket): the table would then go
// to the board. holdStandardDescriptors() fills such a gap with /dev/null opened for reading
// only, so that the number stays taken and every write to it fails as it should (a Unix
// call; the portable build leaves the descriptors as they are).

#include <QByteArray>
#include <QString>
#include <cstdio>

namespace relay::cli {

inline constexpr int kOutputLost = 4;

class Output {
public:
    // Before anything else is opened.
    static void holdStandardDescriptors();

    void toStdout(const QByteArray& bytes);
    void toStderr(const QByteArray& bytes);
    // "relayctl: " + message + a newline, on stderr.
    void say(const QString& message);

    bool lost() const { return lostStream_ != nullptr; }
    // Says on stderr which output was lost and why; nothing when stderr is the one lost.
    void reportLoss();

private:
    void write(std::FILE* stream, const QByteArray& bytes);

    std::FILE* lostStream_ = nullptr;
    int lostError_ = 0;
};

}  // namespace relay::cli
