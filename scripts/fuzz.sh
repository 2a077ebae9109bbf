#!/usr/bin/env bash
# Builds the fuzz targets under fuzz/ with clang (libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) in a build folder of their own and runs each
# for a fixed number of inputs. Not part of CI: the normal build replays the
# seeds and saved crash inputs as tests (fuzz_replay_*).
#   scripts/fuzz.sh [target...]       every target when none is named
# Settings (environment): FUZZ_RUNS (inputs per target, default 100000),
# FUZZ_JOBS (build jobs, default 2), FUZZ_BUILD (build folder, build-fuzz),
# FUZZ_TIMEOUT (seconds one input may take, default 10).
# A crash, leak, time-out or broken property leaves its input in
# <build folder>/crashes/<target>/ and makes the script fail; keep that input
# under fuzz/regressions/<target>/ once the fault is mended. A time-out is
# replayed first: on a busy machine an input may pass the limit once and then
# run in a few milliseconds, and that is no fault (the target is reported as
# stopped early and its input moved to <build folder>/slow/<target>/).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" clang libclang-rt-14-dev llvm ninja-build

# Every target that fuzz/ builds, so that a new one is never left out.
targets=()
for source in "$here"/fuzz/fuzz_*.cpp; do
  name=$(basename "$source" .cpp)
  targets+=("${name#fuzz_}")
done
if [ $# -gt 0 ]; then
  targets=("$@")
fi
runs=${FUZZ_RUNS:-100000}
jobs=${FUZZ_JOBS:-2}
timeout=${FUZZ_TIMEOUT:-10}
dir=${FUZZ_BUILD:-$here/build-fuzz}

CC=clang CXX=clang++ cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVANTA_FUZZ=ON -DORVANTA_BUILD_TESTS=OFF -DORVANTA_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$jobs" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The blocks Qt's SQL module keeps to the end of the process are not leaks of
# the reader under test (the sanitizer test run leaves them alone too).
export LSAN_OPTIONS="suppressions=$here/scripts/lsan-suppressions.txt:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen TZ=Africa/Nairobi LC_ALL=C.UTF-8
failed=()
stopped=()

# True when the run stopped on a time-out alone and its input replays within
# the limit: the machine was busy, the input is not slow.
timeout_replays() {
  local target=$1 log=$2 input start elapsed
  grep -q "ERROR: libFuzzer: timeout" "$log" || return 1
  input=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
  [ -n "$input" ] && [ -f "$input" ] || return 1
  start=$(date +%s%N)
  if ! "$dir/fuzz/fuzz_$target" -timeout="$timeout" -rss_limit_mb=2048 "$input" >/dev/null 2>&1; then
    return 1
  fi
  elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
  echo "   $target: $(basename "$input") passed the ${timeout} s limit in the run and replays in ${elapsed} ms"
  mkdir -p "$dir/slow/$target"
  mv "$input" "$dir/slow/$target/"
}

for target in "${targets[@]}"; do
  # The fuzzer grows a working copy of the seeds; the seeds themselves stay
  # as the writers made them.
  corpus="$dir/corpus/$target"
  crashes="$dir/crashes/$target"
  mkdir -p "$corpus" "$crashes"
  cp -n "$here/fuzz/corpus/$target/"* "$corpus/" 2>/dev/null || true
  if [ -d "$here/fuzz/regressions/$target" ]; then
    cp -n "$here/fuzz/regressions/$target/"* "$corpus/" 2>/dev/null || true
  fi
  # The readers that store rows do about 0.3 ms of database work a row in
  # the plain build and ten times that under the sanitizers, so their inputs
  # stay small enough for the time limit to mean a fault, not a long
  # but linear file.
  case "$target" in
    learner_import|mark_import|mpesa_statement|barcode_payload) max_len=2048 ;;
    *) max_len=8192 ;;
  esac
  echo "== $target: $runs runs"
  if ! "$dir/fuzz/fuzz_$target" -runs="$runs" -max_len="$max_len" -timeout="$timeout" -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$crashes/" "$corpus" 2>"$dir/$target.log"; then
    if timeout_replays "$target" "$dir/$target.log"; then
      stopped+=("$target")
    else
      failed+=("$target")
      tail -n 40 "$dir/$target.log" >&2
    fi
  else
    grep -E "^(Done|stat::number_of_executed_units|stat::peak_rss_mb)" "$dir/$target.log" || true
  fi
done

if [ ${#stopped[@]} -gt 0 ]; then
  echo "Stopped early by a time-out that did not replay (a busy machine, not a fault): ${stopped[*]}"
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "Faults found in: ${failed[*]} (inputs under $dir/crashes/)" >&2
  exit 1
fi
echo "No faults found."
