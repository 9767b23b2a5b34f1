#!/usr/bin/env bash
# Installs what is needed, builds everything (tests and benchmarks included), and runs
# every test offscreen through the real ODBC driver manager, under the German locale the
# users' desktops have (LANG=de_DE.UTF-8; the tests of names and keys once more under a
# Turkish character locale, label "tr_TR"). $JOBS jobs at once for the build and the tests
# (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
unset LC_ALL
export LANG=de_DE.UTF-8
cd "${BUILD_DIR:-build}"
ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 600
