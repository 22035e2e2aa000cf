#!/bin/sh
# Runs every built fuzz target for a bounded time each: fuzz.sh FOLDER SECONDS.
set -eu
folder=$1
seconds=$2
count=0
for target in "$folder"/Fuzz*; do
    [ -x "$target" ] || continue
    corpus=$(mktemp -d)
    name=$(basename "$target")
    seeds="fuzz/seeds/$name"
    [ -d "$seeds" ] || seeds=""
    echo "fuzz: $name for ${seconds}s"
    "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 "$corpus" $seeds 2>"$corpus.log" \
        || { tail -n 60 "$corpus.log"; exit 1; }
    rm -rf "$corpus" "$corpus.log"
    count=$((count + 1))
done
echo "fuzz: $count targets ran clean"
