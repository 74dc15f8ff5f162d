#!/bin/sh
# The window's endurance run: 500 rounds of load, render, save and copy on
# Qt's offscreen platform (tests/app/test_endurance.cpp), bounded to 5 MiB of
# resident memory growth after a 50-round warm-up. Prints the figures.
# Usage: bench/endurance.sh [ROUNDS]   (against the build in ${BUILD:-build})
set -eu
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
# QtTest stops a test function after 5 minutes unless told otherwise.
QT_QPA_PLATFORM=offscreen QTEST_FUNCTION_TIMEOUT=3600000 TESSIO_ENDURANCE_ROUNDS=${1:-500} TESSIO_ENDURANCE_MAX_GROWTH_KIB=5120 \
  "$BUILD/tests/app/test_endurance" -maxwarnings 0 2>&1 | grep -E 'endurance:|PASS|FAIL|Totals|Loc|Actual|Expected'
