#!/bin/sh
# read-directory.sh -- ReadZip of an archive with 100,000 entries against `unzip -Z1` listing it.
# Usage: bench/read-directory.sh [WORK_DIR]   (BUILD_DIR picks the build folder; default build/)
set -eu
"$(dirname "$0")/need-tools"
here=$(cd "$(dirname "$0")" && pwd)
work=${1:-/tmp/larkot-bench-corpus}
build=${BUILD_DIR:-$here/../build}
archive="$work/entries-100000.zip"
if [ ! -f "$archive" ]; then
    mkdir -p "$work"
    python3 - "$archive" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(100000):
        z.writestr("folder%03d/file%06d.txt" % (i % 500, i), "entry %d\n" % i)
PY
fi
echo "machine: $(nproc) cores"
exec "$build/bench/bench_read_directory" "$archive"
