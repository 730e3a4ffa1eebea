#!/usr/bin/env python3
"""The figures of polyfeas_floor --csv as one plot.

Three panels: us per problem by family, settings and mode, per build (log
scale); marginal core cycles per problem-iteration of each build against its
floor; the batch's speed-up by thread count against the register-only loop's.

  plot_floor.py FIGURES.csv OUTPUT.svg|OUTPUT.png
"""
import csv
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (after the backend is chosen)

MODES = ["polyfeas_solve", "batch 1 thread", "batch all cores"]
MODE_COLOURS = {"polyfeas_solve": "#4c72b0", "batch 1 thread": "#dd8452",
                "batch all cores": "#55a868"}
BUILD_HATCHES = ["", "//", "..", "xx"]


def read_figures(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def in_order(values):
    """The distinct values, in the order they first come."""
    return list(dict.fromkeys(values))


def per_problem_panel(ax, rows):
    rows = [r for r in rows if r["section"] == "us per problem"]
    cases = in_order((r["family"], r["settings"]) for r in rows)
    builds = in_order(r["build"] for r in rows)
    value = {(r["family"], r["settings"], r["build"], r["mode"]): float(r["value"]) for r in rows}
    bars = len(builds) * len(MODES)
    width = 0.8 / bars
    for b, build in enumerate(builds):
        for m, mode in enumerate(MODES):
            offset = (b * len(MODES) + m - (bars - 1) / 2) * width
            heights = [value.get((family, settings, build, mode), float("nan"))
                       for family, settings in cases]
            ax.bar([k + offset for k in range(len(cases))], heights, width,
                   color=MODE_COLOURS[mode], hatch=BUILD_HATCHES[b % len(BUILD_HATCHES)],
                   edgecolor="white", label=f"{mode}, {build}")
    ax.set_xticks(range(len(cases)))
    ax.set_xticklabels([f"{family}\n{settings}" for family, settings in cases])
    ax.set_yscale("log")
    ax.set_ylabel("µs per problem")
    ax.set_title("Time per problem")
    ax.legend(fontsize="x-small", ncol=len(builds))
    ax.grid(axis="y", which="both", alpha=0.3)


def marginal_panel(ax, rows):
    marginal = [r for r in rows if r["section"] == "marginal"]
    floors = {r["build"]: float(r["value"]) for r in rows if r["section"] == "floor"}
    builds = in_order(r["build"] for r in marginal)
    ways = in_order(r["mode"] for r in marginal)
    value = {(r["build"], r["mode"]): float(r["value"]) for r in marginal}
    width = 0.8 / len(ways)
    for w, way in enumerate(ways):
        ax.bar([k + (w - (len(ways) - 1) / 2) * width for k in range(len(builds))],
               [value[(build, way)] for build in builds], width,
               color=MODE_COLOURS.get(way, "grey"), label=way)
    for k, build in enumerate(builds):
        ax.hlines(floors[build], k - 0.45, k + 0.45, colors="black", linestyles="dashed",
                  label="floor" if k == 0 else None)
        for w, way in enumerate(ways):
            x = k + (w - (len(ways) - 1) / 2) * width
            ax.annotate(f"{value[(build, way)] / floors[build]:.1f}×", (x, value[(build, way)]),
                        ha="center", va="bottom", fontsize="small")
    ax.set_xticks(range(len(builds)))
    ax.set_xticklabels(builds)
    ax.set_ylabel("core cycles per problem-iteration")
    ax.set_title("One more iteration against the floor")
    ax.legend(fontsize="small")
    ax.grid(axis="y", alpha=0.3)


def threads_panel(ax, rows):
    rows = [r for r in rows if r["section"] == "threads"]
    for mode, style in (("loop speed-up", "o--"), ("batch speed-up", "s-")):
        points = sorted((int(r["threads"]), float(r["value"])) for r in rows if r["mode"] == mode)
        build = next((r["build"] for r in rows if r["mode"] == mode), "")
        label = "register-only loop" if mode.startswith("loop") else f"batch ({build})"
        ax.plot([t for t, _ in points], [v for _, v in points], style, label=label)
    counts = sorted({int(r["threads"]) for r in rows})
    if counts:
        ax.plot(counts, counts, ":", color="grey", label="threads")
        ax.set_xticks(counts)
    ax.set_xlabel("threads")
    ax.set_ylabel("speed-up over 1 thread")
    ax.set_title("Threads against the ceiling")
    ax.legend(fontsize="small")
    ax.grid(alpha=0.3)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1].strip())
    rows = read_figures(sys.argv[1])
    # The same figures give the same file.
    plt.rcParams["svg.hashsalt"] = "polyfeas_floor"
    plt.rcParams["svg.fonttype"] = "none"  # text as text: a smaller file
    figure, axes = plt.subplots(1, 3, figsize=(17, 5), width_ratios=[2.2, 1, 1.2])
    per_problem_panel(axes[0], rows)
    marginal_panel(axes[1], rows)
    threads_panel(axes[2], rows)
    figure.tight_layout()
    figure.savefig(sys.argv[2], metadata={"Date": None} if sys.argv[2].endswith(".svg") else None)


if __name__ == "__main__":
    main()
