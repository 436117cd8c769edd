#!/usr/bin/env bash
# Builds the viewer for speed and measures it against less on the shipped document, over a
# fast terminal and over a 9600-baud line: prints the figures as Markdown tables. Arguments:
# the number of fast runs (7), --slow-runs=N (3; 0 leaves the slow line out), --no-answers
# (a terminal that answers no query).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/tools/setup.sh"
need_packages "${build_packages[@]}" "${bench_packages[@]}"

cmake -S "$here" -B "$here/build-bench" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$here/build-bench" --target reader reader_bench -j "$(nproc)" >/dev/null
exec "$here/build-bench/bench/reader_bench" "$here/build-bench/reader" "$here/marlo.qz" "$@"
