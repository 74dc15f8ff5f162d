// Linked into the tests that also run in a locale with a decimal comma: their
// second registrations set TESSIO_TEST_LOCALE beside LANG and LC_ALL. The
// process takes the locale from the environment as the programs do, and a
// run in which it did not take effect stops there, for it would prove nothing.
#include <QCoreApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void take_test_locale()
{
    const char* wanted = std::getenv("TESSIO_TEST_LOCALE");
    if (!wanted || !*wanted) return;
    const char* taken = std::setlocale(LC_ALL, "");
    char half[16];
    std::snprintf(half, sizeof half, "%.1f", 0.5);
    if (!taken || std::strcmp(half, "0,5") != 0)
        qFatal("the locale %s did not take effect (0.5 printed as %s): scripts/install-deps generates it", wanted,
               half);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(take_test_locale)
