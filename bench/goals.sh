#!/bin/sh
# shellcheck disable=SC2086 # $files and $pin are split on purpose: names without blanks, a command prefix
# goals.sh -- larkot-cli against the anchors a Linux user would time it against, on two cores
# (taskset -c on the first two of the script's CPU set, LARKOT_THREADS=2) and on all of them:
#   encrypt    set256 and the 1 GiB file: tar -cf - FILES | pigz -6 -p N | openssl enc, streaming;
#              the package's size against zip -6 then openssl enc
#   check      the encryption with the package read back before it is called done, against the
#              same encryption without it (bench_package_check)
#   decrypt    set256 and the 1 GiB file: the limit, openssl enc -d to /dev/null then cp of the files
#   20,000 small files of 1 to 4 KiB: decrypt against tar -x of the same files, encrypt against
#              zip -q -r then openssl enc
#   list       of the 1 GiB package against its test
# with the peak memory of every run (the largest process) and, with LARKOT_THREADS=1, against the
# build in BASELINE_CLI when that is set.
#
# The contenders of a comparison run in turn, round after round (A B A B ...); each figure is the
# median of its rounds, and the ratio is ours over theirs (below 1: faster). The load average is
# printed at the start of every part: on a machine that others share, expect a few per cent of noise.
#
# usage: bench/goals.sh [CORPUS_DIR]   (default: build-bench/corpus; missing parts are made)
#   GOALS_ROUNDS=5 the rounds of every comparison; GOALS_SETS="set256 big"; GOALS_SMALL=20000
#   BASELINE_CLI=path/to/larkot-cli  the one-thread rows also run that build
set -eu
. "$(dirname "$0")/common.sh"
corpus="${1:-$build/corpus}"

bench_build larkot-cli bench_package_check
cores=$(env -u OMP_NUM_THREADS -u OMP_THREAD_LIMIT nproc)
two=$(python3 -c 'import os; print(",".join(str(c) for c in sorted(os.sched_getaffinity(0))[:2]))')
all=$(python3 -c 'import os; print(",".join(str(c) for c in sorted(os.sched_getaffinity(0))))')
threads=$cores
[ "$threads" -gt 32 ] && threads=32
rounds=${GOALS_ROUNDS:-5}
sets=${GOALS_SETS:-set256 big}
small=${GOALS_SMALL:-20000}
baseline=${BASELINE_CLI:-}

for set in $sets; do
    [ -d "$corpus/$set" ] || "$shared/bench/make-corpus" "$corpus" "$set"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/bin" "$work/tmp" "$work/out"
cli="$work/bin/larkot-cli"
cp "$build/app/larkot-cli" "$cli"
check="$build/bench/bench_package_check"
password='Skoleår 2023-24'
printf '[Password]\nhash=%s\n' "$(printf '%s\n' "$password" | "$cli" hash)" >"$work/bin/larkot.ini"
if [ -n "$baseline" ]; then
    mkdir "$work/base"
    cp "$baseline" "$work/base/larkot-cli"
    cp "$work/bin/larkot.ini" "$work/base/larkot.ini"
    baseline="$work/base/larkot-cli"
fi
export LARKOT_PASSWORD="$password" TMPDIR="$work/tmp"
key=$(printf %s "$password" | iconv -f UTF-8 -t WINDOWS-1252 | sha256sum | cut -c1-64)
iv=36303538323034373136363033383539 # the ASCII text 6058204716603859

# timed CMD...: appends "seconds peak-KiB" of one run to $work/steps; output is discarded.
timed() {
    if ! /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/err"; then
        echo "failed: $*" >&2
        cat "$work/err" >&2
        exit 1
    fi
    cat "$work/time" >>"$work/steps"
}
# rounds_of FN...: runs the functions in turn, $rounds times over; each run's steps are summed.
# Then $work/med.FN holds FN's median seconds and its largest peak (KiB).
rounds_of() {
    run_rounds "$@"
    for f in "$@"; do
        sort -n "$work/r.$f" | awk '{ t[NR] = $1; if ($2 > m) m = $2 }
            END { if (t[int((NR + 1) / 2)] <= 0) t[int((NR + 1) / 2)] = 0.005; printf "%s %d\n", t[int((NR + 1) / 2)], m }' \
            >"$work/med.$f"
    done
}
seconds() { cut -d' ' -f1 "$work/med.$1"; }
# row LABEL FN VS-FN GOAL CORES: ours, theirs, the ratio, the goal, both peaks.
row() {
    awk -v label="$1" -v a="$(cat "$work/med.$2")" -v b="$(cat "$work/med.$3")" -v goal="$4" -v c="$5" 'BEGIN {
        split(a, x, " "); split(b, y, " ")
        printf "  %-58s %7.2f s / %7.2f s = %.3f (goal %s) [%s cores]  peak %.1f / %.1f MiB\n",
            label, x[1], y[1], x[1] / y[1], goal, c, x[2] / 1024, y[2] / 1024 }'
}
load() { echo "  load average: $(cut -d' ' -f1-3 /proc/loadavg)"; }

# The contenders; $files holds a part's files (corpus names carry no blanks), $cpus the CPU set
# and $t the threads.
enc_cli() {
    rm -f "$work/cli.zervalarkot"
    timed taskset -c "$cpus" env LARKOT_THREADS="$t" "$cli" encrypt $files -o "$work/cli.zervalarkot"
}
enc_base() {
    rm -f "$work/base.zervalarkot"
    timed taskset -c "$cpus" env LARKOT_THREADS="$t" "$baseline" encrypt $files -o "$work/base.zervalarkot"
}
enc_pigz() {
    timed taskset -c "$cpus" sh -c 'tar -cf - "$@" | pigz -6 -p "$0" | openssl enc -aes-256-cbc -K "$KEY" -iv "$IV" \
        -out "$OUT"' "$t" $files
}
enc_checked() {
    rm -f "$work/c.zervalarkot"
    timed taskset -c "$cpus" env LARKOT_THREADS="$t" "$check" "$work/c.zervalarkot" $files
}
enc_unchecked() {
    rm -f "$work/c.zervalarkot"
    timed taskset -c "$cpus" env LARKOT_THREADS="$t" "$check" --no-check "$work/c.zervalarkot" $files
}
dec_cli() {
    rm -rf "$work/out/cli"
    mkdir -p "$work/out/cli"
    timed taskset -c "$cpus" env LARKOT_THREADS="$t" "$cli" decrypt "$work/cli.zervalarkot" -d "$work/out/cli"
}
dec_base() {
    rm -rf "$work/out/base"
    mkdir -p "$work/out/base"
    timed taskset -c "$cpus" env LARKOT_THREADS="$t" "$baseline" decrypt "$work/cli.zervalarkot" -d "$work/out/base"
}
# The limit: the AES alone, then writing the plain files.
dec_limit() {
    rm -rf "$work/out/copy"
    mkdir -p "$work/out/copy"
    timed taskset -c "$cpus" openssl enc -d -aes-256-cbc -K "$key" -iv "$iv" -in "$work/cli.zervalarkot" -out /dev/null
    timed taskset -c "$cpus" cp $files "$work/out/copy"
}
dec_tar() {
    rm -rf "$work/out/tar"
    mkdir -p "$work/out/tar"
    timed taskset -c "$cpus" tar -xf "$work/many.tar" -C "$work/out/tar"
}
enc_zip() {
    rm -f "$work/std.zip"
    timed taskset -c "$cpus" zip -q -r "$work/std.zip" .
    timed taskset -c "$cpus" openssl enc -aes-256-cbc -K "$key" -iv "$iv" -in "$work/std.zip" -out "$work/std.enc"
}
list_cli() { timed taskset -c "$cpus" env LARKOT_THREADS="$t" "$cli" list "$work/cli.zervalarkot"; }
test_cli() { timed taskset -c "$cpus" env LARKOT_THREADS="$t" "$cli" test "$work/cli.zervalarkot"; }
export KEY="$key" IV="$iv" OUT="$work/pigz.enc"

# on CORES-LABEL: sets $cpus and $t for two cores or all of them.
on() {
    case $1 in
    2) cpus=$two t=2 ;;
    all) cpus=$all t=$threads ;;
    esac
}

echo "machine: $(nproc --all) cores, this run on $cores (two-core rows on $two), $(uname -sr); $rounds rounds;" \
    "$(pigz --version 2>&1); $(openssl version); $(zip -v | sed -n 2p | sed 's/^ *//')"
for set in $sets; do
    files=$(find "$corpus/$set" -type f | LC_ALL=C sort | tr '\n' ' ')
    bytes=$(cat $files | wc -c)
    cat $files >/dev/null # from the page cache for every contender
    echo "== $set: $(echo $files | wc -w) files, $bytes bytes"
    for c in 2 all; do
        on $c
        load
        rounds_of enc_cli enc_pigz
        row "encrypt / tar | pigz -6 | openssl enc" enc_cli enc_pigz "<= 0.55" "$t"
        rounds_of enc_checked enc_unchecked
        row "encryption with the check / without it" enc_checked enc_unchecked "<= 1.10" "$t"
        rounds_of dec_cli dec_limit
        row "decrypt / openssl enc -d, cp of the files" dec_cli dec_limit "<= 1.3" "$t"
        if [ "$set" = big ]; then
            rounds_of list_cli test_cli
            row "list / test of the package" list_cli test_cli "<= 0.05" "$t"
        fi
    done
    rm -f "$work/std.zip"
    timed zip -6 -q -j "$work/std.zip" $files
    openssl enc -aes-256-cbc -K "$key" -iv "$iv" -in "$work/std.zip" -out "$work/std.enc"
    echo "  package size: $(wc -c <"$work/cli.zervalarkot") / zip -6 then openssl enc $(wc -c <"$work/std.enc") =" \
        "$(awk -v a="$(wc -c <"$work/cli.zervalarkot")" -v b="$(wc -c <"$work/std.enc")" 'BEGIN { printf "%.4f", a / b }')" \
        "(goal <= 1.000)"
    if [ -n "$baseline" ]; then
        cpus=$all t=1
        rounds_of enc_cli enc_base
        row "encrypt, LARKOT_THREADS=1 / the baseline build" enc_cli enc_base "not worse" 1
        rounds_of dec_cli dec_base
        row "decrypt, LARKOT_THREADS=1 / the baseline build" dec_cli dec_base "not worse" 1
    fi
    rm -rf "$work/out"/* "$work/cli.zervalarkot" "$work/std.zip" "$work/std.enc" "$work/pigz.enc" "$work/c.zervalarkot"
done

# Many small files: 1 to 4 KiB of text each, short names, run inside their folder.
many="$work/many"
python3 - "$many" "$small" <<'PY'
import os, random, sys
folder, count = sys.argv[1], int(sys.argv[2])
os.makedirs(folder)
rng = random.Random(count)
words = ["elev", "klasse", "rapport", "vurdering", "skole", "time", "fag", "prøve"]
for i in range(count):
    size = rng.randint(1024, 4096)
    text = " ".join(rng.choice(words) for _ in range(size // 6))
    with open(os.path.join(folder, "f%05d.txt" % i), "w", encoding="utf-8") as f:
        f.write(text[:size])
PY
(cd "$many" && tar -cf "$work/many.tar" .)
bytes=$(find "$many" -type f -exec cat {} + | wc -c)
echo "== $small small files, $bytes bytes"
cd "$many"
files="f*.txt"
for c in 2 all; do
    on $c
    load
    rounds_of enc_cli enc_zip
    row "encrypt / zip -q -r, openssl enc" enc_cli enc_zip "<= 0.25" "$t"
    rounds_of dec_cli dec_tar
    row "decrypt / tar -x of the same files" dec_cli dec_tar "<= 1.2" "$t"
done
if [ -n "$baseline" ]; then
    cpus=$all t=1
    rounds_of enc_cli enc_base
    row "encrypt, LARKOT_THREADS=1 / the baseline build" enc_cli enc_base "not worse" 1
    rounds_of dec_cli dec_base
    row "decrypt, LARKOT_THREADS=1 / the baseline build" dec_cli dec_base "not worse" 1
fi
