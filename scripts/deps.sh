#!/usr/bin/env bash
# Installs the Debian packages the build needs, when they are missing.
# Usage: scripts/deps.sh [extra package ...]
set -euo pipefail

packages=(cmake g++ make qt6-base-dev qt6-serialport-dev libgtest-dev libgmock-dev
          libbenchmark-dev fonts-dejavu-core fonts-liberation qt6-translations-l10n poppler-utils libqt6svg6
          libqcustomplot-dev libqt6sql6-sqlite libfontconfig-dev pkg-config
          libxcb-damage0-dev "$@")
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
