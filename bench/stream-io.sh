#!/bin/sh
# stream-io.sh -- makes the 1 GiB corpus file and times TLFNFileStream against plain read(2)/write(2).
# Usage: bench/stream-io.sh [CORPUS_DIR] [ROUNDS]   (BUILD_DIR picks the build folder; default build/)
set -eu
"$(dirname "$0")/need-tools"
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-/tmp/larkot-bench-corpus}
rounds=${2:-5}
build=${BUILD_DIR:-$here/../build}
big="$out/big/mixed-1g.bin"
if [ ! -f "$big" ]; then
    mkdir -p "$out"
    python3 "$here/../../shared/bench/make-corpus" "$out" big
fi
bin="$build/bench/bench_stream_io"
if [ ! -x "$bin" ]; then
    echo "no $bin: build the target bench_stream_io first" >&2
    exit 1
fi
exec "$bin" "$big" "$out" "$rounds"
