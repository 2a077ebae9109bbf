#!/usr/bin/env bash
# Sets up, builds and runs every test.
#   scripts/test.sh              the plain build (what CI runs)
#   scripts/test.sh --sanitize   the same tests under AddressSanitizer + UBSan
# JOBS sets the parallel build and test jobs (default: every core).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
if [ "${1:-}" = "--sanitize" ]; then
  dir="$here/build-asan"
  "$here/scripts/build.sh" "$dir" -DORVANTA_SANITIZE=ON
  # The leak check at the end scans each thread's thread-local blocks. This
  # GCC's sanitizer guesses the bounds of a block that a library loaded later
  # (libjpeg, under the JPEG image plugin) got from malloc by reading the 16
  # bytes before it whenever it starts 16 bytes into a page, which the heap's
  # layout decides: it then takes a neighbour's bytes for the bounds and the
  # check crashes ("Tracer caught signal 11"). Such a block is a heap block
  # reached through the thread's own table like any other, so the check loses
  # nothing by not following __tls_get_addr.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # Blocks Qt's SQL module keeps to the end of the process are not ours; the
  # tests that start the program read its error output, so LSan stays quiet
  # about the suppressions it used.
  export LSAN_OPTIONS="suppressions=$here/scripts/lsan-suppressions.txt:print_suppressions=0"
else
  dir="$here/build"
  "$here/scripts/build.sh" "$dir"
fi
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
