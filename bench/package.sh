#!/bin/sh
# package.sh -- times larkot-cli encrypt and decrypt side by side with the standard tools (zip -6 then
# openssl enc; pigz -6 -p N then openssl enc; openssl enc -d then unzip -tq then unzip -q) and with
# raw deflate plus AES of the same bytes, on the set256 and big parts of the corpus, then on packages
# of 20,000 and 65,537 small files (zip -q -r then openssl enc; unzip -q), with the peak memory of
# every run. Every ratio is printed with the threads larkot-cli was given and the cores the run
# could use: all cores of the script's CPU set (pin it with taskset), two of them (taskset -c on
# the first two, LARKOT_THREADS=2), and one thread (LARKOT_THREADS=1, all cores).
#
# usage: bench/package.sh [CORPUS_DIR]   (default: build-bench/corpus; missing parts are made, about 1.3 GB)
#   BASELINE_CLI=path/to/larkot-cli  also times that build's larkot-cli beside this one (the same
#                                    package, the same runs) and prints this / baseline
#   PACKAGE_SETS="set256 big"        the corpus parts to run; PACKAGE_MANY="20000 65537" the small-file counts
# Goals: decrypt at most 0.15 x openssl -d + unzip -tq + unzip -q on all cores, 0.20 on two; encrypt
# of one large file at most 0.95 x pigz -p N + openssl; packages at most 1.003 x the size of zip
# -6's; small files: decrypt at most 1.0 x unzip -q, encrypt at most 0.5 x zip -q -r + openssl on all
# cores; peak memory at most 64 MiB for every run, whatever the number of threads.
set -eu
. "$(dirname "$0")/common.sh"
corpus="${1:-$build/corpus}"

bench_build larkot-cli bench_raw_deflate_aes
# The cores of this script's CPU set (nproc alone would honour OMP_NUM_THREADS), the first two of
# them for the two-core rows, and the threads larkot-cli gets on all of them (at most 32).
cores=$(env -u OMP_NUM_THREADS -u OMP_THREAD_LIMIT nproc)
two=$(python3 -c 'import os; print(",".join(str(c) for c in sorted(os.sched_getaffinity(0))[:2]))')
threads=$cores
[ "$threads" -gt 32 ] && threads=32
[ -n "${LARKOT_THREADS:-}" ] && [ "$LARKOT_THREADS" -lt "$threads" ] && threads=$LARKOT_THREADS
sets=${PACKAGE_SETS:-set256 big}
manys=${PACKAGE_MANY:-20000 65537}
baseline=${BASELINE_CLI:-}

for set in $sets; do
    if [ ! -d "$corpus/$set" ]; then
        "$shared/bench/make-corpus" "$corpus" "$set"
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
# The program checks the password against larkot.ini beside it, so it runs as a copy with its
# own settings file; its temporary archives go to the work folder's disk.
mkdir "$work/bin" "$work/tmp"
cli="$work/bin/larkot-cli"
cp "$build/app/larkot-cli" "$cli"
password='Skoleår 2023-24'
hash=$(printf '%s\n' "$password" | "$cli" hash)
printf '[Password]\nhash=%s\n' "$hash" >"$work/bin/larkot.ini"
if [ -n "$baseline" ]; then
    mkdir "$work/base"
    cp "$baseline" "$work/base/larkot-cli"
    cp "$work/bin/larkot.ini" "$work/base/larkot.ini"
    baseline="$work/base/larkot-cli"
fi
export LARKOT_PASSWORD="$password" TMPDIR="$work/tmp" PIGZ_OUT="$work/std.gz"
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
# row LABEL BYTES [LARKOT-SECONDS [THREADS CORES]]: sums the steps since the last row (peak: the
# largest of them) and prints them; with larkot-cli's seconds, also larkot-cli's time over this
# row's, with the threads larkot-cli had and the cores the runs could use. The row's seconds go to
# $work/seconds.
row() {
    awk -v label="$1" -v bytes="$2" -v cli="${3:-}" -v t="${4:-}" -v c="${5:-}" -v secfile="$work/seconds" '
        { s += $1; if ($2 > m) m = $2 }
        END {
            if (s <= 0) s = 0.005
            line = sprintf("  %-46s %7.2f s %7.1f MB/s %7.1f MiB peak", label, s, bytes / 1e6 / s, m / 1024)
            if (cli != "") line = line sprintf("   larkot-cli / this: %.2f", cli / s)
            if (t != "") line = line sprintf("  [%s threads, %s cores]", t, c)
            print line
            printf "%.3f\n", s > secfile
        }' "$work/steps"
    : >"$work/steps"
}

# decrypt_row LABEL-SUFFIX THREADS CORES STD-SECONDS GOAL [taskset...]: larkot-cli decrypt (and
# the baseline's) of $work/cli.zervalarkot into $work/out/cli, each as a ratio over the standard
# tools' seconds, and compared with $work/out/std.
decrypt_row() {
    suffix=$1 t=$2 c=$3 std=$4 goal=$5
    shift 5
    for which in cli baseline; do
        bin=$cli
        [ "$which" = baseline ] && bin=$baseline
        [ -z "$bin" ] && continue
        rm -rf "$work/out/cli"
        mkdir -p "$work/out/cli"
        timed "$@" env LARKOT_THREADS="$t" "$bin" decrypt "$work/cli.zervalarkot" -d "$work/out/cli"
        row "$([ "$which" = baseline ] && echo "baseline ")larkot-cli decrypt$suffix" "$bytes"
        awk -v a="$(cat "$work/seconds")" -v b="$std" -v g="$goal" -v t="$t" -v c="$c" -v w="$which" \
            'BEGIN { printf "    %s / standard tools: %.2f (goal <= %s)  [%s threads, %s cores]\n", w == "cli" ? "larkot-cli" : "baseline", a / b, g, t, c }'
        if ! diff -r "$work/out/cli" "$work/out/std" >/dev/null; then
            echo "  the two decryptions differ" >&2
            exit 1
        fi
    done
}

echo "machine: $(nproc --all) cores, this run on $cores (two-core rows on $two), $(uname -sr); load $(cut -d' ' -f1-3 /proc/loadavg);" \
    "$(zip -v | sed -n 2p | sed 's/^ *//'); $(openssl version)"
for set in $sets; do
    # shellcheck disable=SC2046
    set -- $(find "$corpus/$set" -type f | LC_ALL=C sort)
    bytes=$(cat "$@" | wc -c)
    cat "$@" >/dev/null # from the page cache for every contender
    echo "== $set: $# files, $bytes bytes"
    rm -rf "$work/out"
    mkdir -p "$work/out/cli" "$work/out/std"

    echo " encrypt"
    : >"$work/steps"
    timed env LARKOT_THREADS="$threads" "$cli" encrypt "$@" -o "$work/cli.zervalarkot"
    row "larkot-cli encrypt" "$bytes" "" "$threads" "$cores"
    cli_enc=$(cat "$work/seconds")
    if [ -n "$baseline" ]; then
        timed env LARKOT_THREADS="$threads" "$baseline" encrypt "$@" -o "$work/base.zervalarkot"
        row "baseline larkot-cli encrypt" "$bytes" "$cli_enc" "$threads" "$cores"
        rm -f "$work/base.zervalarkot"
    fi
    timed zip -6 -q -j "$work/std.zip" "$@"
    timed openssl enc -aes-256-cbc -K "$key" -iv "$iv" -in "$work/std.zip" -out "$work/std.zervalarkot"
    row "zip -6 -q -j, openssl enc" "$bytes" "$cli_enc" "$threads" "$cores"
    timed "$build/bench/bench_raw_deflate_aes" "$work/raw.bin" "$@"
    row "raw deflate + AES (one stream)" "$bytes" "$cli_enc" "$threads" "$cores"
    timed sh -c 'pigz -6 -p "$0" -f -c "$@" >"$PIGZ_OUT"' "$threads" "$@"
    timed openssl enc -aes-256-cbc -K "$key" -iv "$iv" -in "$work/std.gz" -out "$work/gz.enc"
    row "pigz -6 -p $threads, openssl enc (goal <= 0.95)" "$bytes" "$cli_enc" "$threads" "$cores"
    timed taskset -c "$two" env LARKOT_THREADS=2 "$cli" encrypt "$@" -o "$work/cli2.zervalarkot"
    row "larkot-cli encrypt" "$bytes" "" 2 2
    cli_enc2=$(cat "$work/seconds")
    timed taskset -c "$two" sh -c 'pigz -6 -p 2 -f -c "$@" >"$PIGZ_OUT"' 2 "$@"
    timed taskset -c "$two" openssl enc -aes-256-cbc -K "$key" -iv "$iv" -in "$work/std.gz" -out "$work/gz.enc"
    row "pigz -6 -p 2, openssl enc (goal <= 0.95)" "$bytes" "$cli_enc2" 2 2
    timed env LARKOT_THREADS=1 "$cli" encrypt "$@" -o "$work/cli1.zervalarkot"
    row "larkot-cli encrypt" "$bytes" "" 1 "$cores"
    cli_enc1=$(cat "$work/seconds")
    if [ -n "$baseline" ]; then
        timed env LARKOT_THREADS=1 "$baseline" encrypt "$@" -o "$work/base.zervalarkot"
        row "baseline larkot-cli encrypt" "$bytes" "$cli_enc1" 1 "$cores"
        rm -f "$work/base.zervalarkot"
    fi
    echo "  package sizes: larkot-cli $(wc -c <"$work/cli.zervalarkot"), standard tools $(wc -c <"$work/std.zervalarkot"), raw $(wc -c <"$work/raw.bin")," \
        "larkot-cli / zip -6: $(awk -v a="$(wc -c <"$work/cli.zervalarkot")" -v b="$(wc -c <"$work/std.zervalarkot")" 'BEGIN { printf "%.4f", a / b }')" \
        "(goal <= 1.003) [$threads threads, $cores cores]"
    rm -f "$work/std.zip" "$work/raw.bin" "$work/std.gz" "$work/gz.enc" "$work/cli2.zervalarkot" "$work/cli1.zervalarkot"

    echo " decrypt"
    timed openssl enc -d -aes-256-cbc -K "$key" -iv "$iv" -in "$work/std.zervalarkot" -out "$work/std.zip"
    timed unzip -tq "$work/std.zip"
    timed unzip -q "$work/std.zip" -d "$work/out/std"
    row "openssl -d, unzip -tq, unzip -q" "$bytes"
    std_dec=$(cat "$work/seconds")
    rm -rf "$work/out/std" "$work/std.zip"
    timed taskset -c "$two" openssl enc -d -aes-256-cbc -K "$key" -iv "$iv" -in "$work/std.zervalarkot" -out "$work/std.zip"
    timed taskset -c "$two" unzip -tq "$work/std.zip"
    timed taskset -c "$two" unzip -q "$work/std.zip" -d "$work/out/std"
    row "openssl -d, unzip -tq, unzip -q, two cores" "$bytes"
    std_dec2=$(cat "$work/seconds")
    rm -f "$work/std.zip"
    decrypt_row "" "$threads" "$cores" "$std_dec" 0.15
    decrypt_row ", two cores" 2 2 "$std_dec2" 0.20 taskset -c "$two"
    decrypt_row ", one thread" 1 "$cores" "$std_dec" "today's"
    rm -rf "$work/out" "$work/std.zip" "$work/cli.zervalarkot" "$work/std.zervalarkot"
done

# Packages of many small files: 1 to 4 KiB of text each, short names, run inside their folder.
for count in $manys; do
    many="$work/many$count"
    python3 - "$many" "$count" <<'PY'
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
    bytes=$(find "$many" -type f -exec cat {} + | wc -c)
    echo "== $count small files, $bytes bytes"
    mkdir -p "$work/out/cli" "$work/out/std"
    (
        cd "$many"
        timed env LARKOT_THREADS="$threads" "$cli" encrypt f*.txt -o "$work/cli.zervalarkot"
        row "larkot-cli encrypt" "$bytes" "" "$threads" "$cores"
        cli_enc=$(cat "$work/seconds")
        if [ -n "$baseline" ]; then
            timed env LARKOT_THREADS="$threads" "$baseline" encrypt f*.txt -o "$work/base.zervalarkot"
            row "baseline larkot-cli encrypt" "$bytes" "$cli_enc" "$threads" "$cores"
            rm -f "$work/base.zervalarkot"
        fi
        timed zip -q -r "$work/std.zip" .
        timed openssl enc -aes-256-cbc -K "$key" -iv "$iv" -in "$work/std.zip" -out "$work/std.zervalarkot"
        row "zip -q -r, openssl enc (goal <= 0.5)" "$bytes" "$cli_enc" "$threads" "$cores"
        timed env LARKOT_THREADS=1 "$cli" encrypt f*.txt -o "$work/cli1.zervalarkot"
        row "larkot-cli encrypt" "$bytes" "" 1 "$cores"
        if [ -n "$baseline" ]; then
            cli_enc1=$(cat "$work/seconds")
            timed env LARKOT_THREADS=1 "$baseline" encrypt f*.txt -o "$work/base.zervalarkot"
            row "baseline larkot-cli encrypt" "$bytes" "$cli_enc1" 1 "$cores"
            rm -f "$work/base.zervalarkot"
        fi
        rm -f "$work/cli1.zervalarkot"
    )
    openssl enc -d -aes-256-cbc -K "$key" -iv "$iv" -in "$work/cli.zervalarkot" -out "$work/inner.zip"
    timed unzip -q "$work/inner.zip" -d "$work/out/std"
    row "unzip -q of the same archive" "$bytes"
    std_dec=$(cat "$work/seconds")
    decrypt_row "" "$threads" "$cores" "$std_dec" 1.0
    decrypt_row ", one thread" 1 "$cores" "$std_dec" "today's"
    rm -rf "$work/out" "$many" "$work/std.zip" "$work/inner.zip" "$work/cli.zervalarkot" "$work/std.zervalarkot"
done
