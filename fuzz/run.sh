#!/usr/bin/env bash
# Runs every fuzzer of a fuzz build at once, each for SECONDS, and fails when one of them found
# something: a crash, a leak, an input slower than the timeout, or an exception that escaped.
# Usage: fuzz/run.sh BUILD_DIR SECONDS
# Each fuzzer grows its corpus in BUILD_DIR/corpus/NAME from the seeds written from the demo
# (BUILD_DIR/fuzz/seeds/NAME) and the committed ones (fuzz/corpus/NAME); the input behind a
# finding is kept as BUILD_DIR/findings/NAME-*, to replay with `BUILD_DIR/fuzz/NAME_fuzzer FILE`.
set -uo pipefail
build="$1"
seconds="$2"
source_dir="$(cd "$(dirname "$0")" && pwd)"

mkdir -p "$build/findings"
pids=()
names=(dispatcher records expression)
for name in "${names[@]}"; do
  mkdir -p "$build/corpus/$name"
  corpora=("$build/corpus/$name" "$build/fuzz/seeds/$name")
  [ -d "$source_dir/corpus/$name" ] && corpora+=("$source_dir/corpus/$name")
  "$build/fuzz/${name}_fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -dict="$build/fuzz/$name.dict" -artifact_prefix="$build/findings/$name-" -print_final_stats=1 \
    "${corpora[@]}" >"$build/fuzz-$name.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!names[@]}"; do
  name="${names[$i]}"
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz-$name.log" | grep -o '[0-9]*$')
    echo "fuzz $name: ${runs:-?} inputs in ${seconds} s, nothing found"
  else
    failed=1
    echo "fuzz $name: FOUND A FAULT (log: $build/fuzz-$name.log)"
    grep -v -E '^#[0-9]+' "$build/fuzz-$name.log" | tail -n 60
  fi
done
exit "$failed"
