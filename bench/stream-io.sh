#!/bin/sh
# stream-io.sh -- makes the 1 GiB corpus file and times TLFNFileStream against plain read(2)/write(2).
# Usage: bench/stream-io.sh [CORPUS_DIR] [ROUNDS]   (BUILD_DIR picks the build folder; default build-bench/)
set -eu
. "$(dirname "$0")/common.sh"
out=${1:-/tmp/larkot-bench-corpus}
rounds=${2:-5}
big="$out/big/mixed-1g.bin"
if [ ! -f "$big" ]; then
    mkdir -p "$out"
    python3 "$shared/bench/make-corpus" "$out" big
fi
bench_build bench_stream_io
bin="$build/bench/bench_stream_io"
exec "$bin" "$big" "$out" "$rounds"
