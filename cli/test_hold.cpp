#include "test_hold.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

void wait_if_held_for_test(double fraction)
{
    static const char* const fifo = std::getenv("TESSGRID_TEST_HOLD");
    static std::atomic<bool> held{false};
    if (!fifo || !(fraction > 0) || held.exchange(true))
        return;
    int fd = -1;
    do {
        fd = ::open(fifo, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return;
    char bytes[64];
    for (;;) {
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
    }
    ::close(fd);
}
