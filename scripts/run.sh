#!/usr/bin/env bash
# Installs what is needed, builds what the program needs (the program, the viewer, the
# archive library and the demo generator; tests and benchmarks are left to test.sh),
# creates the demo tenant in ./work and starts the program there. $JOBS compile jobs at
# once (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh
bash scripts/build.sh qavaddon50 kivlview kivofunc qavdemo
bin=${BUILD_DIR:-build}/bin
case $bin in /*) ;; *) bin=$root/$bin ;; esac
work=${WORK_DIR:-$root/work}
mkdir -p "$work"
if [ ! -f "$work/demo/tenant.db" ]; then
  "$bin/qavdemo" --out "$work/demo" --workdir "$work" --seed 1 --size small
fi
cd "$work"
exec "$bin/qavaddon50" "$@"
