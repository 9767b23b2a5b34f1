#!/usr/bin/env bash
# Builds everything under AddressSanitizer and UndefinedBehaviorSanitizer into ./build-asan
# (or $BUILD_DIR) and runs the whole suite there, offscreen under the German locale as
# scripts/test.sh does. Any finding fails the test that made it. Arguments go to ctest
# (-R pattern, ...). $JOBS jobs at once (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=${BUILD_DIR:-build-asan}
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQAV_SANITIZE=address,undefined >/dev/null
cmake --build "$build_dir" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
unset LC_ALL
export LANG=de_DE.UTF-8
# Findings in the libraries the program loads but does not build (the ODBC drivers, Qt's
# plugins) are not ours: scripts/sanitize.supp names them.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:halt_on_error=1:detect_leaks=1:strict_string_checks=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/sanitize.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
cd "$build_dir"
ctest --output-on-failure -j "$jobs" --timeout 1800 "$@"
