#!/bin/sh
# extract.sh -- builds the set256 corpus once, packs it with the engine's writer, and times CheckArchive and UnZip against
# raw zlib inflate and Info-ZIP unzip, side by side, with each inflate backend (ISA-L, where it is installed, and zlib).
#
# usage: bench/extract.sh [CORPUS_DIR]   (default: build-bench/corpus; needs about 900 MB)
set -eu
. "$(dirname "$0")/common.sh"

corpus="${1:-$build/corpus}"

bench_build bench_extract

if [ ! -d "$corpus/set256" ]; then
    "$shared/bench/make-corpus" "$corpus" set256
fi
# The archive is written by the engine's own writer (level 6), as the packages are.
archive="$build/set256-tzip6.zip"
if [ ! -f "$archive" ]; then
    # shellcheck disable=SC2046
    "$build/bench/bench_extract" --make "$archive" $(find "$corpus/set256" -type f | LC_ALL=C sort)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
echo "machine: $(nproc) cores, $(uname -sr)"
echo "inflate backend: $(sed -n 's/^LARKOT_INFLATE:STRING=//p' "$build/CMakeCache.txt")"
"$build/bench/bench_extract" "$archive" "$work"
if [ "$(sed -n 's/^LARKOT_INFLATE:STRING=//p' "$build/CMakeCache.txt")" != zlib ]; then
    zbuild="$build-zlib"
    cmake -S "$root" -B "$zbuild" -DCMAKE_BUILD_TYPE=Release -DLARKOT_BUILD_APP=OFF -DLARKOT_BUILD_TESTS=OFF \
        -DLARKOT_INFLATE=zlib >/dev/null
    cmake --build "$zbuild" -j"$(nproc)" --target bench_extract >/dev/null
    echo "inflate backend: zlib"
    "$zbuild/bench/bench_extract" "$archive" "$work"
fi
