#!/usr/bin/env bash
# Builds the viewer and starts it on the shipped document, from any current directory.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/tools/setup.sh"
need_packages "${build_packages[@]}"

cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" --target reader -j "$(nproc)" >/dev/null
cd "$here"
exec "$here/build/reader"
