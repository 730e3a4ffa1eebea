#!/usr/bin/env python3
"""Ctrl-C in Octave: SIGINT sent to octave-cli while a plug-in runs a long
call (sigint_runs.m) ends the call with polyfeas:interrupted within a few
seconds, and the next call gives the bits of a clean one.

usage: sigint_test.py OCTAVE_CLI SUITE_DIR MEX_DIR
Prints the time from each SIGINT to the end of the call."""
import queue
import signal
import subprocess
import sys
import threading
import time

# Generous: the plug-ins look for the interrupt many times a second; this
# only tells a stop from a run that goes on.
WITHIN_SECONDS = 5.0
RUNS = {"extra_solves": "polyfeas", "iterations": "polyfeas", "refinement": "polyfeas",
        "batch": "polyfeas_batch", "batch_refinement": "polyfeas_batch"}


def main():
    octave, suite_dir, mex_dir = sys.argv[1:4]
    process = subprocess.Popen(
        [octave, "--norc", "--no-history", "--no-window-system", "--quiet",
         "--path", suite_dir, "--path", f"{suite_dir}/sigint",
         "--eval", f"sigint_runs('{mex_dir}')"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    lines = queue.Queue()

    def read_lines():
        for line in process.stdout:
            lines.put(line.rstrip("\n"))
        lines.put(None)

    threading.Thread(target=read_lines, daemon=True).start()

    def next_line(timeout):
        try:
            return lines.get(timeout=timeout)
        except queue.Empty:
            return None

    failures = []
    try:
        for name, plugin in RUNS.items():
            line = next_line(60)
            if line != f"running {name}":
                failures.append(f"{name}: expected 'running {name}', got {line!r}")
                break
            time.sleep(0.5)  # well inside the call
            process.send_signal(signal.SIGINT)
            sent = time.monotonic()
            line = next_line(30)
            waited = time.monotonic() - sent
            if line is None or not line.startswith(f"stopped {name} "):
                failures.append(f"{name}: not stopped {waited:.1f} s after SIGINT ({line!r})")
                break
            words = line.split(" ", 4)
            identifier, message = words[3], words[4] if len(words) > 4 else ""
            print(f"{name}: stopped {waited:.3f} s after SIGINT "
                  f"(the call ran {float(words[2]):.3f} s)")
            if identifier != "polyfeas:interrupted" or message != f"{plugin}: interrupted.":
                failures.append(f"{name}: ended with {identifier} '{message}'")
            if waited > WITHIN_SECONDS:
                failures.append(f"{name}: stopped only {waited:.1f} s after SIGINT")
            line = next_line(30)
            if line != f"next call {name} 1":
                failures.append(f"{name}: the next call differs from a clean one ({line!r})")
        else:
            line = next_line(30)
            if line != "done":
                failures.append(f"expected 'done', got {line!r}")
    finally:
        process.kill()
        process.wait()
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
