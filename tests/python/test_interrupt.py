"""Ctrl-C stops a solve that runs without the interpreter's lock.

Each case runs in a child interpreter: the test sends it SIGINT while it
solves problems whose refinement would take minutes, and waits for the
child to report the KeyboardInterrupt.
"""
import os
import select
import signal
import subprocess
import sys
import textwrap
import time

import pytest

CHILD = textwrap.dedent("""
    import sys
    import numpy as np
    import polyfeas
    from conftest import random_problems

    A, b = random_problems(200, seed=1)
    endless = {"refine_steps": 30_000_000}
    CALLS = {
        "solve": lambda: polyfeas.solve(A[0], b[0], **endless),
        "batch on 1 thread": lambda: polyfeas.solve_batch(A, b, threads=1, **endless),
        "batch on 3 threads": lambda: polyfeas.solve_batch(A, b, threads=3, **endless),
        "dask, threaded scheduler": lambda: dask_compute(A, b),
    }

    def dask_compute(A, b):
        import dask
        import dask.array as da
        import polyfeas.dask
        fields = polyfeas.dask.solve(da.from_array(A, chunks=50), da.from_array(b, chunks=50), **endless)
        dask.compute(fields, scheduler="threads", num_workers=2)

    call = CALLS[sys.argv[1]]
    print("solving", flush=True)
    try:
        call()
    except KeyboardInterrupt:
        print("KeyboardInterrupt", flush=True)
""")

CASES = ["solve", "batch on 1 thread", "batch on 3 threads", "dask, threaded scheduler"]

# Far above the fraction of a second it takes, for a loaded machine; far
# below the minutes the solves would take if nothing stopped them.
BOUND_SECONDS = 10.0


def interrupt_delay(case):
    """Seconds from SIGINT to the child's KeyboardInterrupt (None if none came),
    and whether the child then ended."""
    child = subprocess.Popen([sys.executable, "-c", CHILD, case], stdout=subprocess.PIPE, text=True,
                             cwd=os.path.dirname(__file__))
    try:
        assert child.stdout.readline() == "solving\n"
        time.sleep(0.5)  # well into the solve
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        # The child's answer, or "" when it ends; nothing if it goes on solving.
        if not select.select([child.stdout], [], [], 3 * BOUND_SECONDS)[0]:
            return None, False
        line = child.stdout.readline()
        delay = time.monotonic() - sent
        try:
            child.wait(timeout=BOUND_SECONDS)
        except subprocess.TimeoutExpired:
            pass  # threads left solving
        return (delay if line == "KeyboardInterrupt\n" else None), child.poll() is not None
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()


@pytest.mark.parametrize("case", CASES)
def test_ctrl_c_stops_the_solve(case):
    if case.startswith("dask"):
        pytest.importorskip("dask.array")
    delay, ended = interrupt_delay(case)
    assert delay is not None, f"{case}: no KeyboardInterrupt"
    assert delay < BOUND_SECONDS, f"{case}: KeyboardInterrupt after {delay:.1f} s"
    assert ended, f"{case}: the interpreter does not end after the KeyboardInterrupt"


if __name__ == "__main__":  # the delays, for the record
    for case in CASES:
        delay, ended = interrupt_delay(case)
        print(f"{case}: " + ("no KeyboardInterrupt" if delay is None else f"{delay * 1000:.0f} ms")
              + ("" if ended else ", and the interpreter does not end"))
