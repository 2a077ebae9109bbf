#!/usr/bin/env bash
# Sets up, builds and starts Orvanta.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh" "$here/build"
exec "$here/build/app/orvanta" "$@"
