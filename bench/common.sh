# common.sh -- sourced by every benchmark script: the tools, the repository root, the shared folder
# and the one optimised build tree of every benchmark.
#   root     the repository
#   shared   the shared folder: LARKOT_SHARED_DIR, else ../shared beside the repository
#   build    the benchmarks' build tree: BUILD_DIR, else build-bench/ (Release, no window program,
#            no tests); bench_build TARGET... configures it and builds the targets
"$(dirname "$0")/need-tools"
root=$(cd "$(dirname "$0")/.." && pwd)
shared=${LARKOT_SHARED_DIR:-$root/../shared}
build=${BUILD_DIR:-$root/build-bench}
bench_build() {
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLARKOT_BUILD_APP=OFF -DLARKOT_BUILD_TESTS=OFF \
        -Wno-dev >/dev/null
    cmake --build "$build" -j"$(nproc)" --target "$@" >/dev/null
}
# run_rounds FN...: runs the functions in turn, $rounds times over (A B A B ...), each run's steps
# ("seconds peak-KiB" lines that the function appends to $work/steps) summed; $work/r.FN then
# holds one "seconds peak-KiB" line per round of FN.
run_rounds() {
    for f in "$@"; do
        : >"$work/r.$f"
    done
    r=0
    while [ "$r" -lt "$rounds" ]; do
        for f in "$@"; do
            : >"$work/steps"
            "$f"
            awk '{ s += $1; if ($2 > m) m = $2 } END { printf "%.3f %d\n", s, m }' "$work/steps" >>"$work/r.$f"
        done
        r=$((r + 1))
    done
}
