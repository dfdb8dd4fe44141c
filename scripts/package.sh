#!/usr/bin/env bash
# Builds the Debian package wolkenbuch_<version>_amd64.deb (installs what is missing first) and
# prints its path.
#   scripts/package.sh [BUILD-FOLDER]
# Without a folder the package gets a build of its own (build-package), without the tests; a
# folder built already (scripts/test.sh's build) is packaged as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh dpkg-dev file >&2
build=${1:-build-package}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DWOLKENBUCH_BENCH=OFF >&2
fi
cmake -S . -B "$build" -DCMAKE_INSTALL_PREFIX=/usr >&2
cmake --build "$build" -j"$(nproc)" >&2
(cd "$build" && cpack -G DEB >&2)
ls "$PWD/$build"/wolkenbuch_*_*.deb
