#!/usr/bin/env bash
# Builds everything and runs every test: the ordinary build, then the same tests in an
# address- and undefined-behaviour-sanitizer build.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/tools/setup.sh"
need_packages "${build_packages[@]}" "${test_packages[@]}"

jobs="$(nproc)"
run_suite() {
    local dir="$1"
    shift
    cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "$dir" -j "$jobs"
    (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

run_suite "$here/build"
run_suite "$here/build-sanitize" -DREADER_SANITIZE=ON
echo "all tests passed"
