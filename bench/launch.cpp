// Starts a program and watches its start-up from outside, with no hook in the program: the
// moment its main thread first sits idle in its event loop, and its resident memory once
// idle. Used on the real relay-panel, which has no measuring hook, and on
// relay-bench-startup for comparison.
//
// Idle is read from /proc/<pid>/syscall, which names the system call a thread is blocked
// in: Qt's event loop waits in poll() with a timeout other than zero (a zero timeout is a
// look at what is ready, not a wait). The first such wait that lasts kIdleStreak is the
// first idle; a wait that ends sooner (more start-up work was due) does not count. The
// sampling every kSamplePeriod adds at most that much to the figure.
//
// The program is then left idle for --idle-ms, its VmRSS read, and it is stopped with
// SIGTERM (SIGKILL after 5 s).
//
//   relay-bench-launch --key panel [--idle-ms 600] -- PROGRAM [ARGUMENTS...]
//
// Figures: <key>_idle_ms (from before the process was created), <key>_rss_mb.

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/clock.h"
#include "support/memory.h"
#include "support/report.h"

extern char** environ;

namespace {

using namespace relay::bench;

constexpr qint64 kSamplePeriodNs = 100'000;
constexpr qint64 kIdleStreakNs = 5'000'000;
constexpr qint64 kStartUpLimitNs = 10'000'000'000;

struct Arguments {
    std::string key;
    int idleMs = 600;
    std::vector<char*> program;  // null-terminated
};

bool parse(int argc, char** argv, Arguments& arguments) {
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--key") == 0 && i + 1 < argc) {
            arguments.key = argv[++i];
        } else if (std::strcmp(argv[i], "--idle-ms") == 0 && i + 1 < argc) {
            arguments.idleMs = std::atoi(argv[++i]);
        } else {
            return false;
        }
    }
    for (++i; i < argc; ++i) {
        arguments.program.push_back(argv[i]);
    }
    arguments.program.push_back(nullptr);
    return !arguments.key.empty() && arguments.program.size() > 1;
}

void sleepNs(qint64 ns) {
    const timespec period{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
    nanosleep(&period, nullptr);
}

// Whether the main thread of `pid` is blocked waiting in its event loop right now.
bool waitingInEventLoop(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/syscall", int(pid));
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        return false;
    }
    long number = -1;
    unsigned long long fds = 0, count = 0, timeout = 0;
    const int read = std::fscanf(file, "%ld %llx %llx %llx", &number, &fds, &count, &timeout);
    std::fclose(file);
    if (read != 4) {
        return false;  // "running": not in a system call
    }
    return (number == SYS_poll && timeout != 0) || number == SYS_ppoll;
}

// Nanoseconds from `startNs` to the first idle, or -1 when the program ended or took longer
// than kStartUpLimitNs.
qint64 firstIdle(pid_t pid, qint64 startNs) {
    qint64 streakStartNs = 0;
    for (qint64 now = monotonicNs(); now - startNs < kStartUpLimitNs; now = monotonicNs()) {
        if (!waitingInEventLoop(pid)) {
            streakStartNs = 0;
        } else if (streakStartNs == 0) {
            streakStartNs = now;
        } else if (now - streakStartNs >= kIdleStreakNs) {
            return streakStartNs - startNs;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            return -1;
        }
        sleepNs(kSamplePeriodNs);
    }
    return -1;
}

void stop(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            return;
        }
        sleepNs(10'000'000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (!parse(argc, argv, arguments)) {
        std::fprintf(stderr,
                     "uso: relay-bench-launch --key NOME [--idle-ms N] -- PROGRAMA [ARGS...]\n");
        return 2;
    }
    const qint64 startNs = monotonicNs();
    setenv("RELAY_BENCH_SPAWN_NS", std::to_string(startNs).c_str(), 1);
    pid_t pid = 0;
    if (posix_spawn(&pid, arguments.program[0], nullptr, nullptr, arguments.program.data(),
                    environ) != 0) {
        std::perror("relay-bench-launch: posix_spawn");
        return 1;
    }
    const qint64 idleNs = firstIdle(pid, startNs);
    if (idleNs < 0) {
        std::fprintf(stderr, "relay-bench-launch: %s never went idle\n", arguments.program[0]);
        stop(pid);
        return 1;
    }
    sleepNs(qint64(arguments.idleMs) * 1'000'000);
    const qint64 resident = residentBytes(pid);
    stop(pid);
    printFigure((arguments.key + "_idle_ms").c_str(), nsToMs(idleNs));
    printFigure((arguments.key + "_rss_mb").c_str(), bytesToMb(resident));
    return 0;
}
