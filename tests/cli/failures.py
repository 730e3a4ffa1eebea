"""The failures of a test script: collected as the checks run, reported at the end."""
import sys

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run_checks(*checks):
    """Runs each check, prints the first 50 failures and exits 1 if there were any."""
    for run in checks:
        run()
    for failure in failures[:50]:
        print("FAIL:", failure)
    print(f"{len(failures)} failures")
    sys.exit(1 if failures else 0)
