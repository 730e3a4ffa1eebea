#!/usr/bin/env python3
"""Writes the example problems of this folder.

Each problem is built from a seeded generator, so running the script again
gives the same files: A has standard normal entries, and b = A*x0 + margin for
a hidden point x0, so x0 satisfies every row with room to spare.
"""
import json
import os
import random

ROWS, COLS = 42, 8
HERE = os.path.dirname(os.path.abspath(__file__))


def feasible(seed):
    rng = random.Random(seed)
    A = [[rng.gauss(0.0, 1.0) for _ in range(COLS)] for _ in range(ROWS)]
    x0 = [rng.uniform(-1.0, 1.0) for _ in range(COLS)]
    b = [sum(a * x for a, x in zip(row, x0)) + rng.uniform(0.1, 1.0) for row in A]
    return A, b


def infeasible(seed):
    # Rows 0 and 1 say a.x <= -1 and -a.x <= -1: a.x would have to be both
    # at most -1 and at least 1.
    A, b = feasible(seed)
    A[1] = [-a for a in A[0]]
    b[0] = b[1] = -1.0
    return A, b


def write(name, A, b, settings=None):
    # One row of A per line, so the file reads like the matrix.
    rows = ",\n".join("    " + json.dumps(row) for row in A)
    text = '{"params": {\n  "A": [\n' + rows + '\n  ],\n  "b": ' + json.dumps(b) + "\n}"
    if settings is not None:
        text += ',\n "settings": ' + json.dumps(settings)
    text += "}\n"
    json.loads(text)
    with open(os.path.join(HERE, name), "w") as out:
        out.write(text)


def main():
    write("feasible.json", *feasible(1))
    write("infeasible.json", *infeasible(2))
    write("with_settings.json", *feasible(3),
          settings={"max_iters": 50, "refine_steps": 2, "verbose_refinement": 1})


if __name__ == "__main__":
    main()
