#!/bin/sh
# extract.sh -- builds the set256 corpus once, packs it with zip -6, and times CheckArchive and UnZip against
# raw zlib inflate and Info-ZIP unzip, side by side.
#
# usage: bench/extract.sh [CORPUS_DIR]   (default: build-bench/corpus; needs about 900 MB)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
corpus="${1:-$build/corpus}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLARKOT_BUILD_APP=OFF -DLARKOT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target bench_extract >/dev/null

if [ ! -d "$corpus/set256" ]; then
    "$root/../shared/bench/make-corpus" "$corpus" set256
fi
archive="$build/set256-zip6.zip"
if [ ! -f "$archive" ]; then
    (cd "$corpus/set256" && zip -6 -q -j "$archive" ./*)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
echo "machine: $(nproc) cores, $(uname -sr)"
"$build/bench/bench_extract" "$archive" "$work"
