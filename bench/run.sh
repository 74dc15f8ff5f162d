#!/bin/sh
# Runs the benchmarks against the build in ${BUILD:-build}.
set -eu
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
/usr/bin/python3 bench/peers.py "$BUILD/cli/tessgrid" "${RUNS:-5}"
