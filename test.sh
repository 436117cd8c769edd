#!/usr/bin/env bash
# Builds everything and runs every test: the ordinary build, then the same tests in an
# address- and undefined-behaviour-sanitizer build, then each fuzz target for a bounded
# time (READER_FUZZ_SECONDS, 30 unless set; 0 skips them), then the Windows build with its
# tests under wine and its ZIP (READER_WINDOWS=0 skips it).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/tools/setup.sh"
fuzz_seconds="${READER_FUZZ_SECONDS:-30}"
windows="${READER_WINDOWS:-1}"
mapfile -t node < <(missing_node)
packages=("${build_packages[@]}" "${test_packages[@]}" "${node[@]}")
if [ "$fuzz_seconds" -gt 0 ]; then packages+=("${fuzz_packages[@]}"); fi
if [ "$windows" != 0 ]; then packages+=("${windows_packages[@]}"); fi
need_packages "${packages[@]}"
for name in "${test_locales[@]}"; do need_locale "$name"; done

jobs="$(nproc)"
# Every test, whatever a folder's cache says: a missing need is an error at configure, and
# a run of no tests fails. Further arguments go to ctest after "--".
run_suite() {
    local dir="$1" configure=()
    shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do configure+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
        -DREADER_ALL_TESTS=ON "${configure[@]}"
    cmake --build "$dir" -j "$jobs"
    (cd "$dir" && ctest --output-on-failure --no-tests=error -j "$jobs" "$@")
}

# Each fuzz target from its seed corpus; new inputs and any crash stay in build-fuzz/.
run_fuzzers() {
    local dir="$here/build-fuzz" name work
    cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DREADER_FUZZ=ON -DBUILD_TESTING=OFF
    cmake --build "$dir" -j "$jobs" --target loader_fuzz keys_fuzz
    for name in loader keys; do
        work="$dir/run-$name"
        rm -rf "$work"
        mkdir -p "$work/corpus" "$work/artifacts"
        # Absolute paths: the loader target changes its directory.
        if ! "$dir/fuzz/${name}_fuzz" -max_total_time="$fuzz_seconds" -max_len=1048576 \
            -artifact_prefix="$work/artifacts/" "$work/corpus" "$here/fuzz/corpus/$name" \
            >"$work/log" 2>&1; then
            tail -n 40 "$work/log"
            echo "fuzz $name: FAILED; the input is in $work/artifacts" >&2
            return 1
        fi
        echo "fuzz $name: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$work/log"), clean"
    done
}

# The Windows build (the preset of CMakePresets.json), its tests under wine (the first
# run makes the build's own wine prefix), and the ZIP of the program.
run_windows() {
    (cd "$here" && cmake --preset windows -DBUILD_TESTING=ON -DREADER_ALL_TESTS=ON &&
        cmake --build --preset windows -j "$jobs" &&
        ctest --preset windows --no-tests=error -j "$jobs")
    (cd "$here/build-windows" && cpack)
    local zip listed name
    zip="$(ls "$here"/build-windows/reader-*-windows-x86_64.zip)"
    listed="$(cmake -E tar tf "$zip")"
    for name in reader.exe marlo.qz README.md LICENSE; do
        grep -q "/$name\$" <<<"$listed" || { echo "windows: $name is not in $zip" >&2; return 1; }
    done
    echo "windows: $zip holds reader.exe, marlo.qz, README.md and LICENSE"
}

run_suite "$here/build" -DREADER_WINDOWS_BUILD=
# The tests that build the program anew (label rebuilds) test the sources, not this build:
# once is enough.
run_suite "$here/build-sanitize" -DREADER_SANITIZE=ON -- -LE rebuilds
if [ "$fuzz_seconds" -gt 0 ]; then run_fuzzers; fi
if [ "$windows" != 0 ]; then
    run_windows
    # reader.exe end to end in wine's console, driven from the Linux build (label wine).
    run_suite "$here/build" -DREADER_WINDOWS_BUILD="$here/build-windows" -- -L wine
fi
echo "all tests passed"
