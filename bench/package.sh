#!/bin/sh
# shellcheck disable=SC2086 # $files and $pin are split on purpose: names without blanks, a command prefix
# package.sh -- times larkot-cli encrypt and decrypt side by side with the standard tools (zip -6 then
# openssl enc; pigz -6 -p N then openssl enc; openssl enc -d then unzip -tq then unzip -q) and with
# raw deflate plus AES of the same bytes, on the set256 and big parts of the corpus, then on packages
# of 20,000 and 65,537 small files (zip -q -r then openssl enc; unzip -q), with the peak memory of
# every run. Every ratio is printed with the threads larkot-cli was given and the cores the run
# could use: all cores of the script's CPU set (pin it with taskset), two of them (taskset -c on
# the first two, LARKOT_THREADS=2), and one thread (LARKOT_THREADS=1, all cores).
#
# The contenders of a comparison run in turn, round after round (A B A B ...), and each shows its
# fastest round: on a machine that others share, load comes and goes within a round. The load
# average is printed before and after every part. For set256 and the first small-file count a
# breakdown of the decryption by stage follows (what the decryption, the inflating and the
# writing of the files each cost on their own).
#
# usage: bench/package.sh [CORPUS_DIR]   (default: build-bench/corpus; missing parts are made, about 1.3 GB)
#   BASELINE_CLI=path/to/larkot-cli  also times that build's larkot-cli beside this one (the same
#                                    package, the same runs) and prints this / baseline
#   PACKAGE_SETS="set256 big"        the corpus parts to run; PACKAGE_MANY="20000 65537" the small-file counts
#   PACKAGE_ROUNDS=3                 the rounds of every comparison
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
rounds=${PACKAGE_ROUNDS:-3}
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
# best_of FN...: runs the functions in turn, $rounds times over; each run's steps are summed. Then
# $work/best.FN holds FN's fastest round and the largest peak of all its rounds.
best_of() {
    run_rounds "$@"
    for f in "$@"; do
        awk 'NR == 1 || $1 < s { s = $1 } { if ($2 > m) m = $2 } END { if (s <= 0) s = 0.005; printf "%s %d\n", s, m }' \
            "$work/r.$f" >"$work/best.$f"
    done
}
seconds() { cut -d' ' -f1 "$work/best.$1"; }
# show FN LABEL BYTES [VS-FN GOAL THREADS CORES]: FN's best round; with VS-FN, also larkot-cli's
# time over VS-FN's (FN is larkot-cli's then), with the goal, the threads and the cores.
show() {
    awk -v label="$2" -v bytes="$3" -v vs="${4:+$(seconds "${4:-x}" 2>/dev/null)}" -v goal="${5:-}" \
        -v t="${6:-}" -v c="${7:-}" '
        {
            line = sprintf("  %-50s %7.2f s %7.1f MB/s %7.1f MiB peak", label, $1, bytes / 1e6 / $1, $2 / 1024)
            if (vs != "") line = line sprintf("   / %.3f s: %.2f (goal %s)", vs, $1 / vs, goal)
            if (t != "") line = line sprintf("  [%s threads, %s cores]", t, c)
            print line
        }' "$work/best.$1"
}
load() { echo "  load average: $(cut -d' ' -f1-3 /proc/loadavg)"; }
same_files() {
    if ! diff -r "$1" "$2" >/dev/null; then
        echo "  $1 and $2 differ" >&2
        exit 1
    fi
}

# The contenders. $files holds the part's files (corpus names carry no blanks).
# encrypt_into FILE CMD...: CMD (an encryption into FILE), the FILE of the round before removed first.
encrypt_into() {
    rm -f "$1"
    shift
    timed "$@"
}
enc_cli() { encrypt_into "$work/cli.zervalarkot" env LARKOT_THREADS="$threads" "$cli" encrypt $files -o "$work/cli.zervalarkot"; }
enc_base() { encrypt_into "$work/base.zervalarkot" env LARKOT_THREADS="$threads" "$baseline" encrypt $files -o "$work/base.zervalarkot"; }
enc_zip() {
    rm -f "$work/std.zip"
    timed zip -6 -q -j "$work/std.zip" $files
    timed openssl enc -aes-256-cbc -K "$key" -iv "$iv" -in "$work/std.zip" -out "$work/std.zervalarkot"
}
enc_raw() { timed "$build/bench/bench_raw_deflate_aes" "$work/raw.bin" $files; }
enc_pigz() {
    timed sh -c 'pigz -6 -p "$0" -f -c "$@" >"$PIGZ_OUT"' "$threads" $files
    timed openssl enc -aes-256-cbc -K "$key" -iv "$iv" -in "$work/std.gz" -out "$work/gz.enc"
}
enc_cli2() { encrypt_into "$work/cli2.zervalarkot" taskset -c "$two" env LARKOT_THREADS=2 "$cli" encrypt $files -o "$work/cli2.zervalarkot"; }
enc_pigz2() {
    timed taskset -c "$two" sh -c 'pigz -6 -p 2 -f -c "$@" >"$PIGZ_OUT"' 2 $files
    timed taskset -c "$two" openssl enc -aes-256-cbc -K "$key" -iv "$iv" -in "$work/std.gz" -out "$work/gz.enc"
}
enc_cli1() { encrypt_into "$work/cli1.zervalarkot" env LARKOT_THREADS=1 "$cli" encrypt $files -o "$work/cli1.zervalarkot"; }
enc_base1() { encrypt_into "$work/base.zervalarkot" env LARKOT_THREADS=1 "$baseline" encrypt $files -o "$work/base.zervalarkot"; }
# The standard decryption: the package into an archive, the test, the extraction.
dec_std() {
    rm -rf "$work/out/std" "$work/std.zip"
    timed $pin openssl enc -d -aes-256-cbc -K "$key" -iv "$iv" -in "$work/std.zervalarkot" -out "$work/std.zip"
    timed $pin unzip -tq "$work/std.zip"
    timed $pin unzip -q "$work/std.zip" -d "$work/out/std"
}
dec_unzip() {
    rm -rf "$work/out/std"
    timed unzip -q "$work/inner.zip" -d "$work/out/std"
}
# larkot-cli decrypt with $t threads (pinned by $pin) into $work/out/cli.
dec_with() {
    rm -rf "$work/out/cli"
    mkdir -p "$work/out/cli"
    timed $pin env LARKOT_THREADS="$t" "$1" decrypt "$work/cli.zervalarkot" -d "$work/out/cli"
}
dec_cli() { dec_with "$cli"; }
dec_base() { dec_with "$baseline"; }
# The stages of a decryption, each on its own: AES alone, the test (decryption and inflating, no
# file written), and writing the plain files (a copy of the source files).
stage_aes() { timed openssl enc -d -aes-256-cbc -K "$key" -iv "$iv" -in "$work/cli.zervalarkot" -out /dev/null; }
stage_test() { timed env LARKOT_THREADS=1 "$cli" test "$work/cli.zervalarkot"; }
stage_copy() {
    rm -rf "$work/out/copy"
    mkdir -p "$work/out/copy"
    timed cp $files "$work/out/copy"
}
stages() {
    echo " decryption by stage (one thread unless said)"
    t=1 pin=""
    best_of stage_aes stage_test stage_copy dec_cli
    show stage_aes "openssl enc -d of the package (AES alone)" "$1"
    show stage_test "larkot-cli test (decryption, inflating, CRC)" "$1"
    show stage_copy "cp of the plain files (writing them)" "$1"
    show dec_cli "larkot-cli decrypt, one thread" "$1"
    t=$threads
    best_of dec_cli
    show dec_cli "larkot-cli decrypt, $threads threads" "$1"
}

echo "machine: $(nproc --all) cores, this run on $cores (two-core rows on $two), $(uname -sr); $rounds rounds;" \
    "$(zip -v | sed -n 2p | sed 's/^ *//'); $(openssl version)"
for set in $sets; do
    files=$(find "$corpus/$set" -type f | LC_ALL=C sort | tr '\n' ' ')
    # shellcheck disable=SC2086
    bytes=$(cat $files | wc -c)
    # shellcheck disable=SC2086
    cat $files >/dev/null # from the page cache for every contender
    echo "== $set: $(echo $files | wc -w) files, $bytes bytes"
    load
    rm -rf "$work/out"
    mkdir -p "$work/out/cli" "$work/out/std"

    echo " encrypt"
    pin=""
    best_of enc_cli enc_zip enc_raw enc_pigz ${baseline:+enc_base}
    show enc_zip "zip -6 -q -j, openssl enc" "$bytes"
    show enc_raw "raw deflate + AES (one stream)" "$bytes"
    show enc_pigz "pigz -6 -p $threads, openssl enc" "$bytes"
    show enc_cli "larkot-cli encrypt / zip, openssl" "$bytes" enc_zip "<= 0.35" "$threads" "$cores"
    show enc_cli "larkot-cli encrypt / raw deflate + AES" "$bytes" enc_raw "(reported)" "$threads" "$cores"
    show enc_cli "larkot-cli encrypt / pigz, openssl" "$bytes" enc_pigz "<= 0.95" "$threads" "$cores"
    [ -n "$baseline" ] && show enc_cli "larkot-cli encrypt / baseline" "$bytes" enc_base "(reported)" "$threads" "$cores"
    best_of enc_cli2 enc_pigz2
    show enc_pigz2 "pigz -6 -p 2, openssl enc, two cores" "$bytes"
    show enc_cli2 "larkot-cli encrypt / pigz -p 2, openssl" "$bytes" enc_pigz2 "<= 0.95" 2 2
    best_of enc_cli1 ${baseline:+enc_base1}
    show enc_cli1 "larkot-cli encrypt, one thread" "$bytes"
    [ -n "$baseline" ] && show enc_cli1 "larkot-cli encrypt / baseline, one thread" "$bytes" enc_base1 "not worse" 1 "$cores"
    echo "  package sizes: larkot-cli $(wc -c <"$work/cli.zervalarkot"), standard tools $(wc -c <"$work/std.zervalarkot"), raw $(wc -c <"$work/raw.bin")," \
        "larkot-cli / zip -6: $(awk -v a="$(wc -c <"$work/cli.zervalarkot")" -v b="$(wc -c <"$work/std.zervalarkot")" 'BEGIN { printf "%.4f", a / b }')" \
        "(goal <= 1.003) [$threads threads, $cores cores]"
    rm -f "$work/std.zip" "$work/raw.bin" "$work/std.gz" "$work/gz.enc" "$work/cli2.zervalarkot" "$work/cli1.zervalarkot" "$work/base.zervalarkot"
    load

    echo " decrypt"
    t=$threads pin=""
    best_of dec_std dec_cli ${baseline:+dec_base}
    show dec_std "openssl -d, unzip -tq, unzip -q" "$bytes"
    show dec_cli "larkot-cli decrypt / standard tools" "$bytes" dec_std "<= 0.15" "$threads" "$cores"
    same_files "$work/out/cli" "$work/out/std"
    [ -n "$baseline" ] && show dec_base "baseline decrypt / standard tools" "$bytes" dec_std "(reported)" "$threads" "$cores"
    t=2 pin="taskset -c $two"
    best_of dec_std dec_cli ${baseline:+dec_base}
    show dec_std "openssl -d, unzip -tq, unzip -q, two cores" "$bytes"
    show dec_cli "larkot-cli decrypt / standard tools, two cores" "$bytes" dec_std "<= 0.20" 2 2
    [ -n "$baseline" ] && show dec_base "baseline decrypt / standard tools, two cores" "$bytes" dec_std "(reported)" 2 2
    t=1 pin=""
    best_of dec_std dec_cli ${baseline:+dec_base}
    show dec_cli "larkot-cli decrypt / standard tools, one thread" "$bytes" dec_std "not worse" 1 "$cores"
    [ -n "$baseline" ] && show dec_cli "larkot-cli decrypt / baseline, one thread" "$bytes" dec_base "not worse" 1 "$cores"
    same_files "$work/out/cli" "$work/out/std"
    [ "$set" = set256 ] && stages "$bytes"
    load
    rm -rf "$work/out" "$work/std.zip" "$work/cli.zervalarkot" "$work/std.zervalarkot"
done

# Packages of many small files: 1 to 4 KiB of text each, short names, run inside their folder.
first=${manys%% *}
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
    load
    mkdir -p "$work/out/cli" "$work/out/std"
    cd "$many"
    files="f*.txt"
    enc_zip() {
        rm -f "$work/std.zip"
        timed zip -q -r "$work/std.zip" .
        timed openssl enc -aes-256-cbc -K "$key" -iv "$iv" -in "$work/std.zip" -out "$work/std.zervalarkot"
    }
    best_of enc_cli enc_zip ${baseline:+enc_base}
    show enc_zip "zip -q -r, openssl enc" "$bytes"
    show enc_cli "larkot-cli encrypt / zip -q -r, openssl" "$bytes" enc_zip "<= 0.5" "$threads" "$cores"
    [ -n "$baseline" ] && show enc_cli "larkot-cli encrypt / baseline" "$bytes" enc_base "(reported)" "$threads" "$cores"
    best_of enc_cli1 ${baseline:+enc_base1}
    show enc_cli1 "larkot-cli encrypt, one thread" "$bytes"
    [ -n "$baseline" ] && show enc_cli1 "larkot-cli encrypt / baseline, one thread" "$bytes" enc_base1 "not worse" 1 "$cores"
    rm -f "$work/cli1.zervalarkot" "$work/base.zervalarkot"
    cd "$work"
    openssl enc -d -aes-256-cbc -K "$key" -iv "$iv" -in "$work/cli.zervalarkot" -out "$work/inner.zip"
    t=$threads pin=""
    best_of dec_unzip dec_cli ${baseline:+dec_base}
    show dec_unzip "unzip -q of the same archive" "$bytes"
    show dec_cli "larkot-cli decrypt / unzip -q" "$bytes" dec_unzip "<= 1.0" "$threads" "$cores"
    [ -n "$baseline" ] && show dec_base "baseline decrypt / unzip -q" "$bytes" dec_unzip "(reported)" "$threads" "$cores"
    same_files "$work/out/cli" "$work/out/std"
    t=1
    best_of dec_unzip dec_cli ${baseline:+dec_base}
    show dec_cli "larkot-cli decrypt / unzip -q, one thread" "$bytes" dec_unzip "not worse" 1 "$cores"
    [ -n "$baseline" ] && show dec_cli "larkot-cli decrypt / baseline, one thread" "$bytes" dec_base "not worse" 1 "$cores"
    if [ "$count" = "$first" ]; then
        files="$many/f*.txt"
        stages "$bytes"
    fi
    load
    rm -rf "$work/out" "$many" "$work/std.zip" "$work/inner.zip" "$work/cli.zervalarkot" "$work/std.zervalarkot"
done
