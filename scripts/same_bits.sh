# Sourced by the scripts that build the project with another compiler or for
# another processor (clang_check.sh, cross_check.sh): runs a build's ctest
# suite and its command-line tool on the reference cases and transcripts,
# and gathers one line per build for the summary that closes the script.
#
# Needs $root; reads POLYFEAS_TEST_TIMEOUT (seconds per test, default 600:
# an emulated test is slower, but a hang still fails).

summary=()
failures=0

# Adds a line to the summary; a failure also makes finish_summary fail.
note() {
  local outcome=$1
  shift
  summary+=("$(printf '%-5s %s' "$outcome" "$*")")
  [ "$outcome" = ok ] || failures=$((failures + 1))
}

# check_suite LABEL BUILD [ctest arguments...]: the whole suite, its output
# kept in BUILD/ctest.log and shown only when a test fails.
check_suite() {
  local label=$1 build=$2
  shift 2
  local log="$build/ctest.log"
  if ctest --test-dir "$build" --output-on-failure -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}" \
       --timeout "${POLYFEAS_TEST_TIMEOUT:-600}" "$@" >"$log" 2>&1; then
    note ok "$label: $(grep -E 'tests passed' "$log" | tail -n 1)"
  else
    cat "$log"
    note FAIL "$label: $(grep -E 'tests passed|No tests were found' "$log" | tail -n 1) (log: $log)"
  fi
}

# check_cases LABEL TOOL: TOOL (one command) on every reference case and
# recorded transcript, which must give the same console text and result bits.
check_cases() {
  local label=$1 tool=$2 dir result
  for dir in "$root/tests/data/cases" "$root/tests/data/transcripts"; do
    echo "== $label: $(basename "$dir") through $tool"
    if result=$(python3 "$root/tests/tools/compare_cases.py" "$tool" "$dir"); then
      note ok "$label, $(basename "$dir"): $(tail -n 1 <<<"$result")"
    else
      echo "$result"
      note FAIL "$label, $(basename "$dir"): $(tail -n 1 <<<"$result")"
    fi
  done
}

# Prints the summary under TITLE; fails if anything did.
finish_summary() {
  echo
  echo "== $1 (${SECONDS}s)"
  printf '  %s\n' "${summary[@]}"
  [ "$failures" -eq 0 ]
}
