#!/usr/bin/env bash
# The main job: build the command-line tool and solve a problem with it.
#   scripts/run.sh [PROBLEM.json] [--json]   (default: examples/feasible.json)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
need_packages "${build_packages[@]}"

build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target polyfeas_cli >/dev/null

problem="${1:-$root/examples/feasible.json}"
shift || true
exec "$build/cli/polyfeas" "$@" "$problem"
