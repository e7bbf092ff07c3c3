#pragma once
// relayctl's two outputs, stdout (the table or the JSON document) and stderr (messages and
// --trace), and whether everything written to them arrived. A script reads the result there:
// a write that fails (a full disk or /dev/full, a closed descriptor, a pipe whose reader is
// gone, as relayctl ignores SIGPIPE: platform/broken_pipe.h) means the caller has not got the
// whole result, so it is kept, named once on stderr if stderr still takes it, and the call
// ends with its own exit status (kOutputLost) rather than reporting success. An output that
// was closed before the program started fails the same way, once its number is held
// (platform/standard_descriptors.h) before anything is opened: the table must never reach
// the board through a descriptor handed out again.

#include <QByteArray>
#include <QString>
#include <cstdio>

namespace relay::cli {

inline constexpr int kOutputLost = 4;

class Output {
public:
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
