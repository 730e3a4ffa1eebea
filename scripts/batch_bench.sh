#!/usr/bin/env bash
# The tool's --batch against the library, and its peak memory on bad lines:
#   1. 100,000 comfortable problems read from a file, results (certificate
#      included) written to a file: `polyfeas --batch --threads 1` against
#      polyfeas_solve_batch(..., 1) of the same build on the same problems,
#      and both on every core;
#   2. the peak memory (/usr/bin/time -v) of --batch on GOOD good lines with
#      2,000 lines of one 4 MiB string spread among them, and on 100 such
#      lines alone.
#
#   scripts/batch_bench.sh [BUILD_DIR [GOOD]]    defaults: build, 1000000
# Every run is timed ROUNDS times (default 3; the environment's ROUNDS) and
# the fastest is reported.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
good=${2:-1000000}
rounds=${ROUNDS:-3}
tool="$build/cli/polyfeas"
library="$build/bench/polyfeas_batch_file_solve"
cmake --build "$build" -j 6 --target polyfeas_cli polyfeas_batch_file_solve >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The fastest of `rounds` runs of a command, in seconds.
fastest() {
  local best="" took
  for _ in $(seq "$rounds"); do
    /usr/bin/time -f "%e" -o "$work/took.txt" "$@" >/dev/null
    took=$(tail -n 1 "$work/took.txt")
    if [ -z "$best" ] || awk "BEGIN { exit !($took < $best) }"; then best=$took; fi
  done
  echo "$best"
}

# The library's own time for its solve alone, the fastest of `rounds`.
library_time() {
  local best="" took
  for _ in $(seq "$rounds"); do
    took=$("$library" "$work/problems.f64" "$1" | awk '{ print $(NF-5) }')
    if [ -z "$best" ] || awk "BEGIN { exit !($took < $best) }"; then best=$took; fi
  done
  echo "$best"
}

python3 "$root/bench/batch_lines.py" comfortable 100000 "$work/lines.jsonl" "$work/problems.f64"
echo "100,000 comfortable problems, $(du -m "$work/lines.jsonl" | cut -f1) MB of JSON Lines; fastest of $rounds"
for threads in 1 0; do
  lib=$(library_time "$threads")
  tool_time=$(fastest sh -c "\"$tool\" --batch \"$work/lines.jsonl\" --threads $threads > \"$work/out.jsonl\"")
  name=$([ "$threads" = 0 ] && echo "all cores" || echo "1 thread")
  awk -v n="$name" -v t="$tool_time" -v l="$lib" \
    'BEGIN { printf "  %-9s  --batch %.3f s   polyfeas_solve_batch %.3f s   ratio %.2f\n", n, t, l, t / l }'
done

peak() {  # the peak resident memory of --batch on the lines that "$@" writes, in MB
  "$@" | /usr/bin/time -v "$tool" --batch - --threads 0 2>"$work/time.txt" >/dev/null || true
  awk '/Maximum resident set size/ { printf "%.0f", $NF / 1024 }' "$work/time.txt"
}
echo "peak memory of --batch on every core:"
echo "  $good good lines, 2000 bad 4 MiB lines among them: $(peak python3 "$root/bench/batch_lines.py" mixed "$good" 2000 $((4 << 20)) -) MB"
echo "  100 bad 4 MiB lines alone: $(peak python3 "$root/bench/batch_lines.py" mixed 0 100 $((4 << 20)) -) MB"
