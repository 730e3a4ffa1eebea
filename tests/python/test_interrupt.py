"""Ctrl-C stops a solve that runs without the interpreter's lock.

Each case runs in a child interpreter: the test sends it SIGINT while it
solves problems whose refinement would take minutes, and waits for the
child to report the KeyboardInterrupt and end.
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
    import threading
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
    # Said from another thread, which runs while the call solves without the lock.
    threading.Timer(0.3, lambda: print("solving", flush=True)).start()
    try:
        call()
    except KeyboardInterrupt:
        print("KeyboardInterrupt", flush=True)
""")

CASES = ["solve", "batch on 1 thread", "batch on 3 threads", "dask, threaded scheduler"]

# Far above the fraction of a second it takes, for a loaded machine; far
# below the minutes the solves would take if nothing stopped them.
BOUND_SECONDS = 10.0


def line_within(child, seconds):
    """The child's next line ("" when it ends), or None if it says nothing."""
    if not select.select([child.stdout], [], [], seconds)[0]:
        return None
    return child.stdout.readline()


def interrupt_delay(case):
    """Seconds from SIGINT to the child's KeyboardInterrupt (None if none came),
    and whether the child then ended."""
    child = subprocess.Popen([sys.executable, "-c", CHILD, case], stdout=subprocess.PIPE, text=True,
                             cwd=os.path.dirname(__file__))
    try:
        # A solve that held the lock would keep the timer from saying it.
        assert line_within(child, 3 * BOUND_SECONDS) == "solving\n", f"{case}: no word from the child"
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        answer = line_within(child, 3 * BOUND_SECONDS)
        delay = time.monotonic() - sent
        try:
            child.wait(timeout=BOUND_SECONDS)
        except subprocess.TimeoutExpired:
            pass  # threads left solving
        return (delay if answer == "KeyboardInterrupt\n" else None), child.poll() is not None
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
