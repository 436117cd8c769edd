#!/usr/bin/env bash
# Builds the viewer and starts it on the shipped document, from any current directory.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/tools/setup.sh"
need_packages "${build_packages[@]}"

# Only the viewer is built: a test's missing package is no reason to stop here, whatever
# ./test.sh left in the folder's cache.
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREADER_ALL_TESTS=OFF >/dev/null
cmake --build "$here/build" --target reader -j "$(nproc)" >/dev/null
cd "$here"
exec "$here/build/reader"
