// How many threads the library's pools run at once.
#pragma once

#include <cstddef>
#include <string>

namespace tesslib {

// The most TESSIO_THREADS may ask for.
constexpr std::size_t kMaxThreads = 1024;

// TESSIO_THREADS when it holds a positive integer (at most kMaxThreads);
// else the CPUs this thread may run on: its affinity mask (taskset, a
// container's cpuset), and no more than its cgroup's CPU quota allows. At
// least 1. std::thread::hardware_concurrency() counts the machine's CPUs,
// where a process given two of them would start a thread for each of the
// others too and have them fight for those two.
std::size_t usable_cores();

// The CPUs in the calling thread's affinity mask; 0 when it cannot be read.
std::size_t affinity_cores();

// The CPUs that the CPU quota of the cgroups in `self_cgroup` (the text of
// /proc/self/cgroup) allows, found where `mountinfo` (/proc/self/mountinfo)
// mounts their hierarchies: cgroup v2's cpu.max ("quota period") or v1's
// cpu.cfs_quota_us over cpu.cfs_period_us, rounded up, at least 1; the
// smallest of the cgroup's own and its ancestors'. 0 when none has one.
std::size_t quota_cores(const std::string& mountinfo, const std::string& self_cgroup);

}  // namespace tesslib
