#!/bin/sh
# zip-write.sh -- builds the benchmark corpus once and times the archive writer against raw zlib
# deflate and Info-ZIP zip, side by side, on the set256 and small sets.
#
# usage: bench/zip-write.sh [CORPUS_DIR]   (default: build-bench/corpus; needs about 350 MB)
set -eu
. "$(dirname "$0")/common.sh"

corpus="${1:-$build/corpus}"

bench_build bench_zip_write

for set in set256 small; do
    if [ ! -d "$corpus/$set" ]; then
        "$shared/bench/make-corpus" "$corpus" "$set"
    fi
done

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT INT TERM
echo "machine: $(nproc) cores, $(uname -sr)"
for set in set256 small; do
    echo "== $set"
    # shellcheck disable=SC2046
    "$build/bench/bench_zip_write" "$out" $(find "$corpus/$set" -type f | LC_ALL=C sort)
done
