#!/bin/sh
# legacy-decoders.sh -- the legacy decoders against `unzip -tq` on the largest fixture of each method.
# Usage: bench/legacy-decoders.sh [ROUNDS]   (BUILD_DIR picks the build folder; default build-bench/)
# Our figure is decoding in memory with the CRC check; unzip's is the whole `unzip -tq` process on the
# same archive (file already in the page cache), so it includes start-up and reading the directory.
set -eu
. "$(dirname "$0")/common.sh"
rounds=${1:-10}
fixtures="$shared/fixtures/legacy"
bench_build bench_legacy_decoders
bin="$build/bench/bench_legacy_decoders"
# Largest archive of each method. UnZip 6.0 refuses VARIED.BIN in shrink-varied.zip (its unshrink fails on
# some streams with partial clears), so the Shrink comparison also runs on shrink-hamlet.zip.
set -- shrink-varied.zip shrink-hamlet.zip reduce-f2.zip moby-imploded.zip implode-8k-lit.zip
now() { date +%s.%N; }
printf '%-22s %-8s %10s %12s %12s %8s\n' archive method bytes "larkot MB/s" "unzip MB/s" ratio
for name in "$@"; do
    archive="$fixtures/$name"
    set -- $("$bin" "$archive")
    method=$2 bytes=$3 ours=$5
    if [ "$method" = reduce ]; then
        printf '%-22s %-8s %10s %12s %12s %8s\n' "$name" "$method" "$bytes" "$ours" "n/a" "n/a"
        continue
    fi
    unzip -tq "$archive" >/dev/null 2>&1 || true # warm the cache
    start=$(now)
    i=0
    while [ $i -lt "$rounds" ]; do
        unzip -tq "$archive" >/dev/null 2>&1 || true
        i=$((i + 1))
    done
    end=$(now)
    theirs=$(echo "$bytes $rounds $start $end" | awk '{ printf "%.1f", $1 * $2 / ($4 - $3) / 1e6 }')
    ratio=$(echo "$ours $theirs" | awk '{ printf "%.2fx", $1 / $2 }')
    printf '%-22s %-8s %10s %12s %12s %8s\n' "$name" "$method" "$bytes" "$ours" "$theirs" "$ratio"
done
