#!/usr/bin/env bash
# Installs what is needed, builds, creates the demo tenant in ./work and starts the program there.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh
bash scripts/build.sh
work=${WORK_DIR:-$root/work}
mkdir -p "$work"
if [ ! -f "$work/demo/tenant.db" ]; then
  "$root/build/bin/qavdemo" --out "$work/demo" --workdir "$work" --seed 1 --size small
fi
cd "$work"
exec "$root/build/bin/qavaddon50" "$@"
