// A program run with its address space capped, for tests of what it does
// when memory runs out, and the cap's baseline measured on the machine at
// hand: the peak of address space (VmPeak) of a run that must succeed.
//
// A thread's cost is made small and fixed, so that the room a cap leaves
// above a measured run is the same on 2 cores or 64: each run has one
// malloc arena (MALLOC_ARENA_MAX=1) and 1 MiB thread stacks (RLIMIT_STACK,
// which glibc takes as a new thread's stack size). With an arena for each
// thread that meets contention, each reserving 64 MiB, and 8 MiB stacks, the
// peak of one small job varied by 400 MiB between runs on 15 cores; so
// made, by under 5 MiB. The peak is read uncapped, because a capped run is
// no measure of the need: where a thread cannot be started the library runs
// on fewer, so a job that fails under some cap can pass under a lower one.
#pragma once

#include <QString>
#include <QStringList>

#include <source_location>

namespace tessio::test {

struct LimitedRun {
    bool exited = false;  // exited on its own, within the two minutes given
    int exit_code = -1;
    QString err;  // standard error, trimmed
};

// Runs `program` with `args` in `dir`, its address space capped at `limit`
// bytes (RLIMIT_AS).
LimitedRun run_with_memory_limit(const QString& program, const QStringList& args, const QString& dir,
                                 qint64 limit);

// What the run needs on this machine: its peak of address space in bytes,
// run uncapped. A run that fails, or whose peak cannot be read, fails the
// running test at the caller's line, and the call returns -1.
qint64 measured_memory_need(const QString& program, const QStringList& args, const QString& dir,
                            std::source_location at = std::source_location::current());

}  // namespace tessio::test
