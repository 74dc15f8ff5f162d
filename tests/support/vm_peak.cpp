// Preloaded (LD_PRELOAD) into a program a test runs: as the program exits,
// its peak of address space, VmPeak in KiB, is written to the file that
// TESSIO_VM_PEAK_FILE names. Used by memory_limit.cpp.
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

__attribute__((destructor)) void report_vm_peak()
{
    const char* to = std::getenv("TESSIO_VM_PEAK_FILE");
    if (!to)
        return;
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmPeak:", 7) == 0)
            kib = std::strtol(line + 7, nullptr, 10);
    }
    std::fclose(status);
    if (std::FILE* out = std::fopen(to, "w")) {
        std::fprintf(out, "%ld\n", kib);
        std::fclose(out);
    }
}

}  // namespace
