#!/usr/bin/env python3
"""Two trees' polyfeas_floor figures side by side: this tree's against another's.

Each CSV is one run of polyfeas_floor --csv; the runs of the two trees are
made alternately (scripts/bench.sh --floor --against). Per figure of time per
problem and of marginal cycles: the median over each tree's runs, and how
many times faster this tree is (the other's figure over this one's).

  floor_against.py --ours A.csv [A.csv ...] --theirs B.csv [B.csv ...]
"""
import argparse
import csv
import statistics

COMPARED = ("us per problem", "marginal")


def figures(path):
    """The compared figures of one run: {(section, family, settings, build, mode): value}."""
    with open(path, newline="") as f:
        return {(r["section"], r["family"], r["settings"], r["build"], r["mode"]): float(r["value"])
                for r in csv.DictReader(f) if r["section"] in COMPARED}


def medians(paths):
    runs = [figures(path) for path in paths]
    keys = [key for key in runs[0] if all(key in run for run in runs)]
    return {key: statistics.median(run[key] for run in runs) for key in keys}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ours", nargs="+", required=True)
    parser.add_argument("--theirs", nargs="+", required=True)
    arguments = parser.parse_args()
    ours, theirs = medians(arguments.ours), medians(arguments.theirs)
    print(f"median of {len(arguments.ours)} runs of this tree and {len(arguments.theirs)} of the "
          "other, made alternately; speed-up = other / this")
    print(f"{'figure':<62} {'other':>10} {'this':>10} {'speed-up':>9}")
    for key, value in ours.items():
        if key not in theirs:
            continue
        section, family, settings, build, mode = key
        name = f"{section}: {family}, {settings}, {build}, {mode}"
        print(f"{name:<62} {theirs[key]:10.3f} {value:10.3f} {theirs[key] / value:8.3f}x")


if __name__ == "__main__":
    main()
