#!/usr/bin/env python3
"""Reads valgrind's XML report and prints the errors whose stack holds a frame
of a plug-in (by default an object file named polyfeas.mex), at any depth,
with their stacks.

    plugin_errors.py REPORT.xml [PLUGIN_FILE_NAME ...]

Exit status: 0 when there are none, 1 when there are, 2 when the report is
missing or unreadable (valgrind did not finish). The other errors are
counted, not judged: they belong to Octave and its libraries.
"""
import os
import sys
import xml.etree.ElementTree as ET

MAX_FRAMES = 12


def frame_text(frame):
    fn = frame.findtext("fn") or frame.findtext("ip") or "?"
    obj = os.path.basename(frame.findtext("obj") or "")
    where = frame.findtext("file")
    line = frame.findtext("line")
    place = f" ({where}:{line})" if where and line else ""
    return f"    {fn}  [{obj}]{place}"


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    report, plugins = sys.argv[1], set(sys.argv[2:] or ["polyfeas.mex"])
    try:
        root = ET.parse(report).getroot()
    except (OSError, ET.ParseError) as problem:
        print(f"cannot read valgrind's report {report}: {problem}", file=sys.stderr)
        return 2

    ours, others = [], 0
    for error in root.iter("error"):
        # Every stack of the error: where it happened, and for invalid
        # accesses also where the block was allocated or freed.
        frames = list(error.iter("frame"))
        if any(os.path.basename(f.findtext("obj") or "") in plugins for f in frames):
            ours.append(error)
        else:
            others += 1

    for error in ours:
        what = error.findtext("xwhat/text") or error.findtext("what") or ""
        print(f"{error.findtext('kind')}: {what}")
        # The innermost frames say what happened; the interpreter's below
        # them only how Octave got there.
        for stack in error.findall("stack"):
            frames = stack.findall("frame")
            for frame in frames[:MAX_FRAMES]:
                print(frame_text(frame))
            if len(frames) > MAX_FRAMES:
                print(f"    ... {len(frames) - MAX_FRAMES} more")
            print("    --")
    suppressed = sum(int(p.findtext("count") or 0) for p in root.iter("pair"))
    print(f"valgrind: {len(ours)} error(s) in stacks through {', '.join(sorted(plugins))}, "
          f"{others} other (Octave's own), {suppressed} suppressed")
    return 1 if ours else 0


if __name__ == "__main__":
    sys.exit(main())
