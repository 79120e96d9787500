#!/bin/sh
# package.sh -- times larkot-cli encrypt and decrypt side by side with the standard tools (zip -6 then
# openssl enc; pigz -6 -p N then openssl enc; openssl enc -d then unzip -tq then unzip -q) and with
# raw deflate plus AES of the same bytes, on the set256 and big parts of the corpus, then on packages
# of 20,000 and 65,537 small files (zip -q -r then openssl enc; unzip -q), with the peak memory of
# every run. N is the number of deflate threads larkot-cli uses (the cores, at most 32); the rows
# with LARKOT_THREADS=2 compare two threads with pigz -p 2.
#
# usage: bench/package.sh [CORPUS_DIR]   (default: build-bench/corpus; missing parts are made, about 1.3 GB)
# Goals: encrypt at most 0.35 x zip -6 + openssl and 1.15 x pigz + openssl (also with 2 threads),
# packages at most 1.003 x the size of zip -6's, decrypt at most 0.30 x the standard tools, small
# files: encrypt faster than zip -q -r + openssl, decrypt within 2 x (20,000) and 3 x (65,537)
# unzip -q; peak memory below 64 MiB for the 1 GiB file.
set -eu
. "$(dirname "$0")/common.sh"
corpus="${1:-$build/corpus}"

bench_build larkot-cli bench_raw_deflate_aes
threads=$(nproc)
[ "$threads" -gt 32 ] && threads=32
[ -n "${LARKOT_THREADS:-}" ] && [ "$LARKOT_THREADS" -lt "$threads" ] && threads=$LARKOT_THREADS

for set in set256 big; do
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
# row LABEL BYTES [LARKOT-SECONDS]: sums the steps since the last row (peak: the largest of them)
# and prints them; with larkot-cli's seconds, also larkot-cli's time over this row's. The row's
# seconds go to $work/seconds.
row() {
    awk -v label="$1" -v bytes="$2" -v cli="${3:-}" -v secfile="$work/seconds" '
        { s += $1; if ($2 > m) m = $2 }
        END {
            if (s <= 0) s = 0.005
            line = sprintf("  %-42s %7.2f s %7.1f MB/s %7.1f MiB peak", label, s, bytes / 1e6 / s, m / 1024)
            if (cli != "") line = line sprintf("   larkot-cli / this: %.2f", cli / s)
            print line
            printf "%.3f\n", s > secfile
        }' "$work/steps"
    : >"$work/steps"
}

echo "machine: $(nproc) cores, $(uname -sr); $(zip -v | sed -n 2p | sed 's/^ *//'); $(openssl version)"
for set in set256 big; do
    # shellcheck disable=SC2046
    set -- $(find "$corpus/$set" -type f | LC_ALL=C sort)
    bytes=$(cat "$@" | wc -c)
    cat "$@" >/dev/null # from the page cache for every contender
    echo "== $set: $# files, $bytes bytes"
    rm -rf "$work/out"
    mkdir -p "$work/out/cli" "$work/out/std"

    echo " encrypt"
    : >"$work/steps"
    timed "$cli" encrypt "$@" -o "$work/cli.zervalarkot"
    row "larkot-cli encrypt" "$bytes"
    cli_enc=$(cat "$work/seconds")
    timed zip -6 -q -j "$work/std.zip" "$@"
    timed openssl enc -aes-256-cbc -K "$key" -iv "$iv" -in "$work/std.zip" -out "$work/std.zervalarkot"
    row "zip -6 -q -j, openssl enc (goal <= 0.35)" "$bytes" "$cli_enc"
    timed "$build/bench/bench_raw_deflate_aes" "$work/raw.bin" "$@"
    row "raw deflate + AES (one stream)" "$bytes" "$cli_enc"
    timed sh -c 'pigz -6 -p "$0" -f -c "$@" >"$PIGZ_OUT"' "$threads" "$@"
    timed openssl enc -aes-256-cbc -K "$key" -iv "$iv" -in "$work/std.gz" -out "$work/gz.enc"
    row "pigz -6 -p $threads, openssl enc (goal <= 1.15)" "$bytes" "$cli_enc"
    timed env LARKOT_THREADS=2 "$cli" encrypt "$@" -o "$work/cli2.zervalarkot"
    row "larkot-cli encrypt, LARKOT_THREADS=2" "$bytes"
    cli_enc2=$(cat "$work/seconds")
    timed sh -c 'pigz -6 -p 2 -f -c "$@" >"$PIGZ_OUT"' 2 "$@"
    timed openssl enc -aes-256-cbc -K "$key" -iv "$iv" -in "$work/std.gz" -out "$work/gz.enc"
    row "pigz -6 -p 2, openssl enc (goal <= 1.15)" "$bytes" "$cli_enc2"
    echo "  package sizes: larkot-cli $(wc -c <"$work/cli.zervalarkot"), standard tools $(wc -c <"$work/std.zervalarkot"), raw $(wc -c <"$work/raw.bin")," \
        "larkot-cli / zip -6: $(awk -v a="$(wc -c <"$work/cli.zervalarkot")" -v b="$(wc -c <"$work/std.zervalarkot")" 'BEGIN { printf "%.4f", a / b }')" \
        "(goal <= 1.003)"
    rm -f "$work/std.zip" "$work/raw.bin" "$work/std.gz" "$work/gz.enc" "$work/cli2.zervalarkot"

    echo " decrypt"
    timed "$cli" decrypt "$work/cli.zervalarkot" -d "$work/out/cli"
    row "larkot-cli decrypt" "$bytes"
    cli_dec=$(cat "$work/seconds")
    timed openssl enc -d -aes-256-cbc -K "$key" -iv "$iv" -in "$work/std.zervalarkot" -out "$work/std.zip"
    timed unzip -tq "$work/std.zip"
    timed unzip -q "$work/std.zip" -d "$work/out/std"
    row "openssl -d, unzip -tq, unzip -q (goal <= 0.30)" "$bytes" "$cli_dec"
    if ! diff -r "$work/out/cli" "$work/out/std" >/dev/null; then
        echo "  the two decryptions differ" >&2
        exit 1
    fi
    rm -rf "$work/out" "$work/std.zip" "$work/cli.zervalarkot" "$work/std.zervalarkot"
done

# Packages of many small files: 1 to 4 KiB of text each, short names, run inside their folder.
for count in 20000 65537; do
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
        timed "$cli" encrypt f*.txt -o "$work/cli.zervalarkot"
        row "larkot-cli encrypt" "$bytes"
        cli_enc=$(cat "$work/seconds")
        timed zip -q -r "$work/std.zip" .
        timed openssl enc -aes-256-cbc -K "$key" -iv "$iv" -in "$work/std.zip" -out "$work/std.zervalarkot"
        row "zip -q -r, openssl enc (goal < 1)" "$bytes" "$cli_enc"
    )
    timed "$cli" decrypt "$work/cli.zervalarkot" -d "$work/out/cli"
    row "larkot-cli decrypt" "$bytes"
    cli_dec=$(cat "$work/seconds")
    openssl enc -d -aes-256-cbc -K "$key" -iv "$iv" -in "$work/cli.zervalarkot" -out "$work/inner.zip"
    timed unzip -q "$work/inner.zip" -d "$work/out/std"
    goal=2
    [ "$count" -gt 20000 ] && goal=3
    row "unzip -q of the same archive (goal <= $goal)" "$bytes" "$cli_dec"
    if ! diff -r "$work/out/cli" "$work/out/std" >/dev/null; then
        echo "  the two extractions differ" >&2
        exit 1
    fi
    rm -rf "$work/out" "$many" "$work/std.zip" "$work/inner.zip" "$work/cli.zervalarkot" "$work/std.zervalarkot"
done
