#!/usr/bin/env bash
# Configures and builds the project into the given folder (JOBS: parallel jobs).
#   scripts/build.sh <build-dir> [extra cmake arguments...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:?build folder}
shift
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
generator=()
# Ninja schedules the hundred-odd test links better than make and spends less
# time in the system; a folder configured earlier keeps its generator.
if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
  generator=(-G Ninja)
fi
cmake -S "$here" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
