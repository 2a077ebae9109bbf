#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages.
#   scripts/setup.sh [extra packages...]   (scripts/fuzz.sh adds clang)
# Safe to run again: it asks apt only for packages that are missing.
set -euo pipefail

packages=(
  cmake g++ make ninja-build lld ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-serialport-dev libgl-dev
  libssl-dev libsqlite3-dev libbenchmark-dev zlib1g-dev
  fonts-dejavu-core fonts-inter fonts-noto-color-emoji fonts-noto-core fonts-wqy-microhei
  zbar-tools poppler-utils socat
  chromium chromium-driver
  texlive-latex-base
  python3-aiosmtpd openssl
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  run=()
elif command -v sudo >/dev/null 2>&1; then
  run=(sudo)
else
  echo "Missing packages (${missing[*]}) and neither root nor sudo is available." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${run[@]}" apt-get update -qq
"${run[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
