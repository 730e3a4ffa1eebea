#!/usr/bin/env bash
# scripts/test.sh --dry-run: the quick run runs the quick group alone and no
# stage, --all every stage and every test, each with the parallelism the
# caller asked for (one job per processor where unset).
#   test_script_plan_test.sh SOURCE_DIR
set -euo pipefail
script="$1/scripts/test.sh"
failures=0

expect() {  # expect DESCRIPTION PLAN PATTERN [present|absent]
  if grep -qE -- "$3" <<<"$2"; then found=present; else found=absent; fi
  if [ "$found" != "${4:-present}" ]; then
    echo "FAIL: $1: /$3/ is $found in the plan:"; echo "$2"; failures=$((failures + 1))
  fi
}

quick=$(CMAKE_BUILD_PARALLEL_LEVEL=3 CTEST_PARALLEL_LEVEL=2 "$script" --dry-run)
expect "quick build jobs" "$quick" '^cmake --build .* -j 3$'
expect "quick tests at once" "$quick" '^ctest .* -j 2 -L quick$'
expect "quick runs no stage" "$quick" 'scripts/(sanitize|portable_lanes|fuzz|octave_memcheck|clang_check|cross_check)\.sh' absent

all=$(env -u CMAKE_BUILD_PARALLEL_LEVEL -u CTEST_PARALLEL_LEVEL "$script" --all --dry-run)
for stage in sanitize portable_lanes fuzz octave_memcheck clang_check cross_check; do
  expect "--all runs $stage" "$all" "scripts/$stage\.sh"
done
expect "--all build jobs" "$all" "^cmake --build .* -j $(nproc)$"
expect "--all runs every test, last" "$(tail -1 <<<"$all")" "^ctest .* -j $(nproc)$"

if "$script" --quick --dry-run >/dev/null 2>&1; then
  echo "FAIL: an unknown option was taken"; failures=$((failures + 1))
fi
[ "$failures" = 0 ] && echo "the quick and full plans are as documented"
exit $((failures > 0))
