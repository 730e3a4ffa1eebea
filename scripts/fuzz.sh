#!/usr/bin/env bash
# Builds the libFuzzer harnesses of the plug-ins' entry points with clang
# (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and fuzzes each
# for a bounded time (polyfeas for SECONDS, polyfeas_batch for half as long),
# then prints libFuzzer's final statistics (executions, coverage).
#
#   scripts/fuzz.sh [SECONDS] [libFuzzer flags...]     (default: 60 seconds)
#   scripts/fuzz.sh 300 -jobs=4 -workers=4
#
# The seeds in fuzz/corpus are only read; what the fuzzer adds goes to
# build-fuzz/corpus, and an input that breaks an invariant or trips a
# sanitizer is saved in build-fuzz/artifacts/. Read one back with
#   POLYFEAS_FUZZ_TRACE=1 build-fuzz/polyfeas_fuzzer build-fuzz/artifacts/crash-...
# The exit status is libFuzzer's: 0 when nothing was found.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
need_packages cmake ninja-build clang libclang-rt-14-dev python3

seconds=${1:-60}
shift || true
case "$seconds" in
  '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS] [libFuzzer flags...]" >&2; exit 2 ;;
esac

build="${POLYFEAS_FUZZ_BUILD:-$root/build-fuzz}"
cxx="${CXX:-$(command -v clang++ || command -v clang++-14)}"
cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target polyfeas_fuzzer polyfeas_batch_fuzzer

mkdir -p "$build/corpus" "$build/batch-corpus" "$build/artifacts"

# fuzz NAME SECONDS CORPUS...: one harness's run and its summary; its exit
# status is libFuzzer's.
fuzz() {
  local name=$1 time=$2
  shift 2
  local log="$build/$name.log"
  echo "Fuzzing $name for ${time}s; full log in $log"
  local status=0
  "$build/$name" -max_total_time="$time" -print_final_stats=1 -timeout=10 \
    -max_len=4096 -artifact_prefix="$build/artifacts/$name-" "${extra_flags[@]}" "$@" \
    >"$log" 2>&1 || status=$?
  # The coverage line of the last report, the final statistics, and any finding.
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "$log" | tail -n 2 || true
  grep -E '^stat::' "$log" || true
  if [ "$status" -ne 0 ]; then
    grep -E -A 30 'invariant broken|fuzzer: |ERROR: (AddressSanitizer|libFuzzer)|runtime error|SUMMARY' "$log" |
      head -n 80 || true
    ls -1 "$build/artifacts" >&2
    echo "fuzzing $name found a fault (exit status $status); see $log" >&2
  fi
  return "$status"
}

extra_flags=("$@")
status=0
fuzz polyfeas_fuzzer "$seconds" "$build/corpus" "$root/fuzz/corpus" || status=$?
fuzz polyfeas_batch_fuzzer $(( (seconds + 1) / 2 )) "$build/batch-corpus" || status=$?
exit "$status"
