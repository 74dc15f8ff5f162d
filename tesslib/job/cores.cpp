#include "job/cores.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace tesslib {

namespace {

// A positive integer, digits only; 0 otherwise.
std::size_t positive(const char* text)
{
    if (!text || !*text) return 0;
    const char* end = text + std::char_traits<char>::length(text);
    std::uint64_t value = 0;
    const auto [at, error] = std::from_chars(text, end, value);
    if (error != std::errc() || at != end || value == 0) return 0;
    return std::size_t(std::min<std::uint64_t>(value, kMaxThreads));
}

std::string read_text(const std::string& path)
{
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> split(const std::string& text, char by)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, by)) parts.push_back(part);
    return parts;
}

// A number of digits only, as cgroup files write it; nullopt otherwise
// ("max", "-1").
std::optional<std::uint64_t> number(const std::string& text)
{
    std::uint64_t value = 0;
    const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || at != text.data() + text.size()) return std::nullopt;
    return value;
}

std::size_t cores_of(std::uint64_t quota, std::uint64_t period)
{
    return period == 0 ? 0 : std::size_t(std::max<std::uint64_t>(1, (quota + period - 1) / period));
}

// One cgroup's quota in `dir`; 0 for none.
std::size_t quota_in(const std::string& dir, bool v2)
{
    std::istringstream in(read_text(dir + (v2 ? "/cpu.max" : "/cpu.cfs_quota_us")));
    std::string quota, period;
    if (v2) {
        if (!(in >> quota >> period)) return 0;
    } else {
        std::istringstream p(read_text(dir + "/cpu.cfs_period_us"));
        if (!(in >> quota) || !(p >> period)) return 0;
    }
    const auto q = number(quota), t = number(period);
    return q && t ? cores_of(*q, *t) : 0;
}

// mountinfo writes a space, a tab, a newline and a backslash as \ooo.
std::string unescaped(const std::string& field)
{
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2])
            && octal(field[i + 3])) {
            out += char((field[i + 1] - '0') << 6 | (field[i + 2] - '0') << 3 | (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

struct Mount {
    std::string root;  // the hierarchy's folder mounted there
    std::string point;
};

// Where a hierarchy is mounted: cgroup2 for v2, or the v1 one whose
// options name the cpu controller.
std::optional<Mount> mount_of(const std::string& mountinfo, bool v2)
{
    std::istringstream lines(mountinfo);
    for (std::string line; std::getline(lines, line);) {
        // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER
        const std::size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream before(line.substr(0, dash)), after(line.substr(dash + 3));
        std::string id, parent, device, root, point, type, source, super;
        if (!(before >> id >> parent >> device >> root >> point) || !(after >> type >> source)) continue;
        after >> super;
        if (v2 ? type != "cgroup2" : type != "cgroup") continue;
        if (!v2) {
            const std::vector<std::string> options = split(super, ',');
            if (std::find(options.begin(), options.end(), "cpu") == options.end()) continue;
        }
        return Mount{unescaped(root), unescaped(point)};
    }
    return std::nullopt;
}

// This process's cgroup in one hierarchy: v2's line "0::PATH", or the v1
// line whose controllers include cpu ("4:cpu,cpuacct:PATH").
std::optional<std::string> cgroup_of(const std::string& self_cgroup, bool v2)
{
    std::istringstream lines(self_cgroup);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string id = line.substr(0, first), controllers = line.substr(first + 1, second - first - 1);
        if (v2 ? id != "0" || !controllers.empty() : id == "0") continue;
        const std::vector<std::string> names = split(controllers, ',');
        if (!v2 && std::find(names.begin(), names.end(), "cpu") == names.end()) continue;
        return line.substr(second + 1);
    }
    return std::nullopt;
}

// The smallest quota from the cgroup up to the mounted root of its hierarchy.
std::size_t least_quota(const std::string& mountinfo, const std::string& self_cgroup, bool v2)
{
    const auto mount = mount_of(mountinfo, v2);
    auto path = cgroup_of(self_cgroup, v2);
    if (!mount || !path || path->empty() || path->front() != '/') return 0;
    // Below the mounted folder: what a container's mount shows of its own cgroup.
    std::string below = *path;
    if (mount->root != "/") {
        if (below.rfind(mount->root, 0) != 0 || (below.size() > mount->root.size() && below[mount->root.size()] != '/'))
            return 0;
        below.erase(0, mount->root.size());
        if (below.empty()) below = "/";
    }
    std::size_t least = 0;
    for (;;) {
        const std::string dir = mount->point + (below == "/" ? "" : below);
        if (const std::size_t n = quota_in(dir, v2)) least = least == 0 ? n : std::min(least, n);
        if (below == "/") break;
        below.erase(std::max<std::size_t>(1, below.find_last_of('/')));
    }
    return least;
}

}  // namespace

std::size_t affinity_cores()
{
#ifdef __linux__
    // A mask of CPU_SETSIZE bits is too small past 1024 CPUs: the kernel
    // then says EINVAL, and a larger one is tried.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 22); cpus *= 2) {
        const std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(CPU_ALLOC(cpus),
                                                                   [](cpu_set_t* s) { CPU_FREE(s); });
        if (!set) return 0;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set.get());
        if (sched_getaffinity(0, size, set.get()) == 0) return std::size_t(CPU_COUNT_S(size, set.get()));
        if (errno != EINVAL) return 0;
    }
#endif
    return 0;
}

std::size_t quota_cores(const std::string& mountinfo, const std::string& self_cgroup)
{
    std::size_t least = 0;
    for (const bool v2 : {true, false})
        if (const std::size_t n = least_quota(mountinfo, self_cgroup, v2)) least = least == 0 ? n : std::min(least, n);
    return least;
}

std::size_t usable_cores()
{
    if (const std::size_t asked = positive(std::getenv("TESSIO_THREADS"))) return asked;
    std::size_t n = affinity_cores();
    if (n == 0) n = std::thread::hardware_concurrency();
#ifdef __linux__
    if (const std::size_t quota = quota_cores(read_text("/proc/self/mountinfo"), read_text("/proc/self/cgroup")))
        n = n == 0 ? quota : std::min(n, quota);
#endif
    return std::max<std::size_t>(1, n);
}

}  // namespace tesslib
