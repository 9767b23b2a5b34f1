#!/usr/bin/env bash
# Builds everything under AddressSanitizer and UndefinedBehaviorSanitizer into ./build-asan
# (or $BUILD_DIR) and runs the whole suite there, offscreen under the German locale as
# scripts/test.sh does. Any finding fails the test that made it. Arguments go to ctest
# (-R pattern, ...). $JOBS jobs at once (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-asan}
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQAV_SANITIZE=address,undefined >/dev/null
cmake --build "$build_dir" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
unset LC_ALL
export LANG=de_DE.UTF-8
# Leak detection is off: Qt, fontconfig and the ODBC driver manager keep allocations for the
# process's lifetime.
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
cd "$build_dir"
ctest --output-on-failure -j "$jobs" --timeout 1800 "$@"
