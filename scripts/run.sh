#!/usr/bin/env bash
# The main job: build the command-line tool and solve a problem with it.
#   scripts/run.sh [PROBLEM.json | -] [--json]   (default: examples/feasible.json)
# Options go to the tool in any order; POLYFEAS_TOOL names a tool to run
# instead of building one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

options=()
problem="$root/examples/feasible.json"
for arg in "$@"; do
  case "$arg" in
    -?*) options+=("$arg") ;;
    *) problem="$arg" ;;
  esac
done

tool="${POLYFEAS_TOOL:-}"
if [ -z "$tool" ]; then
  . "$root/scripts/deps.sh"
  . "$root/scripts/main_build.sh"
  need_packages "${build_packages[@]}"
  build="$root/build"
  configure_main_build "$build" >/dev/null
  cmake --build "$build" --target polyfeas_cli >/dev/null
  tool="$build/cli/polyfeas"
fi
exec "$tool" "${options[@]}" "$problem"
