#!/bin/sh
# read-directory.sh -- ReadZip of an archive with 100,000 entries against `unzip -Z1` listing it.
# Usage: bench/read-directory.sh [WORK_DIR]   (BUILD_DIR picks the build folder; default build-bench/)
set -eu
. "$(dirname "$0")/common.sh"
work=${1:-/tmp/larkot-bench-corpus}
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
bench_build bench_read_directory
echo "machine: $(nproc) cores"
exec "$build/bench/bench_read_directory" "$archive"
