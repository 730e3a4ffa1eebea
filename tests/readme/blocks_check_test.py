#!/usr/bin/env python3
"""What readme_test.py accepts of a page and of a block's output: a tag lost
or a number shown wrong must fail, the elisions a page uses must not.

  blocks_check_test.py
"""
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import readme_test  # noqa: E402

PRINTED = """proofs =

  struct with fields:

         max_violation: 1.166906606266
     infeasible_radius: 37421666713188.2
ans = 10000
{"line": 1, "vars": {"lambda": [0.5, 0.25]}, "status": {"steps": 4.0}}
"""

# (what a page shows, the line reported as not printed or None)
SHOWN = [
    ("proofs =\n\n         max_violation: 1.166906606266\n", None),
    ("         max_violation: 1.17001415778231\n", "         max_violation: 1.17001415778231"),
    ('{"line": 1, "vars": {"lambda": […]}, "status": {…}}\n', None),
    ('{"line": 1, "vars": {"lambda": […]}, "status": {"steps": 5.0}}\n',
     '{"line": 1, "vars": {"lambda": […]}, "status": {"steps": 5.0}}'),
    ("ans = 1\n", "ans = 1"),                          # a whole line, not its start
    ("ans = 10000\nproofs =\n", "proofs ="),            # in order
    ("   max_violation: 1.166906606266\n", "   max_violation: 1.166906606266"),  # indentation counts
]

RUN = "<!-- readme-test: run -->\n```sh\necho 1\n```\n"
# (a page, a part of the fault it must report, or None when it is taken)
PAGES = [
    (RUN + "<!-- readme-output: run -->\n```text\n1\n```\n", None),
    ("<!-- readme-test: mac skip: macOS is not available here -->\n```sh\nmake\n```\n", None),
    ("text\n```sh\necho 1\n```\n", "without a readme-test tag"),
    ("<!-- readme-test: run -->\n\n```sh\necho 1\n```\n", "without a readme-test tag"),
    ("<!-- readme-test: mac skip:  -->\n```sh\nmake\n```\n", "without a reason"),
    (RUN + RUN, "used twice"),
    (RUN + "<!-- readme-output: other -->\n```text\n1\n```\n", "no block that runs"),
    ("<!-- readme-test: mac skip: no macOS -->\n```sh\nmake\n```\n"
     "<!-- readme-output: mac -->\n```text\n1\n```\n", "no block that runs"),
    ("<!-- readme-test: js -->\n```js\n1\n```\n", "no runner takes"),
]


# (a link on docs/page.md, beside docs/other.md, broken or not)
LINKS = [
    ("[x](other.md)", False),
    ("[x](other.md#the-tools---batch)", False),              # backticks and dashes as rendered
    ("[x](other.md#proven-answers-sooner-the-preset-prove)", False),
    ("[x](#top)", False),
    ("[x](https://example.org/missing)", False),
    ("[x](missing.md)", True),
    ("[x](other.md#smaller-problems)", True),
    ("[x](../README.md)", True),
]
OTHER = "## The tool's `--batch`\n### Proven answers sooner: the preset `prove`\n"


def broken_links():
    with tempfile.TemporaryDirectory() as scratch:
        docs = Path(scratch) / "docs"
        docs.mkdir()
        (docs / "other.md").write_text(OTHER)
        found = []
        for link, broken in LINKS:
            (docs / "page.md").write_text(f"# Top\n{link}\n")
            if bool(readme_test.broken_links(Path(scratch), "docs/page.md", f"# Top\n{link}\n")) != broken:
                found.append(f"link {link}: expected {'broken' if broken else 'sound'}")
        return found


def fault_of(page):
    try:
        readme_test.page_blocks("page.md", page)
    except SystemExit as stop:
        return str(stop.code)
    return None


def main():
    failures = []
    for shown, missing in SHOWN:
        found = readme_test.shown_lines_found(shown, PRINTED)
        if found != missing:
            failures.append(f"shown {shown!r}: reported {found!r}, expected {missing!r}")
    for page, fault in PAGES:
        got = fault_of(page)
        if (fault is None) != (got is None) or (fault and fault not in got):
            failures.append(f"page {page!r}: fault {got!r}, expected {fault!r}")
    failures += broken_links()
    print("\n".join(failures) or f"{len(SHOWN)} outputs, {len(PAGES)} pages and {len(LINKS)} links "
          "judged as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
