/*
 * Spawns a program, waits for it and measures it by differences: the monotonic clock, and the
 * kernel's CPU total for reaped children, before and after. That total covers every child this
 * process reaps, so no other child may be reaped during a run.
 */
#include "support/quiet_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <vector>

#include "support/clock.h"

extern char** environ;

namespace relay::bench {
namespace {

qint64 childrenCpuNs() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ns = [](const timeval& t) {
        return qint64(t.tv_sec) * 1000000000 + t.tv_usec * 1000;
    };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

// Started with both outputs on /dev/null; 0 when it could not be.
pid_t spawnQuietly(QList<QByteArray> words) {
    std::vector<char*> argv;
    // `words` is this function's own copy, so data() gives writable buffers that live until the
    // spawn call has returned.
    for (QByteArray& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    return spawned == 0 ? child : 0;
}

}  // namespace

QuietRun runQuietly(const QList<QByteArray>& words) {
    QuietRun run;
    const qint64 cpuBefore = childrenCpuNs();
    const qint64 start = monotonicNs();
    const pid_t child = spawnQuietly(words);
    if (child == 0) {
        return run;
    }
    int status = 0;
    // The child's CPU time joins RUSAGE_CHILDREN only once it is reaped, so the second reading
    // must follow this wait.
    waitpid(child, &status, 0);
    run.wallNs = monotonicNs() - start;
    run.cpuNs = childrenCpuNs() - cpuBefore;
    run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

}  // namespace relay::bench
