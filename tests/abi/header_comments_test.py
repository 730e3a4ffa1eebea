#!/usr/bin/env python3
"""The public header's structs say what the tables say.

    header_comments_test.py ABI_DESCRIPTION HEADER

ABI_DESCRIPTION prints the structs as the tables and the compiler lay them
out (tests/abi/abi_description.cpp). Checks that HEADER declares their
members in the order of their offsets, and that the comment after each
member that a table holds is that table's help, word for word.
"""
import json
import re
import subprocess
import sys

MEMBER = re.compile(
    r"^[ \t]*[A-Za-z_][\w ]*?[ \t*(]+(?P<name>\w+)\)?(?:\[\w+\]|\([^)]*\))?;"
    r"(?:[ \t]*/\*(?P<comment>.*?)\*/)?", re.M | re.S)


def declared(header, struct):
    body = re.search(r"typedef struct %s \{(.*?)\} %s;" % (struct, struct), header, re.S).group(1)
    body = re.sub(r"^[ \t]*/\*.*?\*/[ \t]*\n", "", body, flags=re.M | re.S)  # comments of groups
    return [(m.group("name"), " ".join((m.group("comment") or "").split()) or None)
            for m in MEMBER.finditer(body)]


def main(description_program, header_path):
    description = json.loads(subprocess.run([description_program], check=True,
                                            capture_output=True, text=True).stdout)
    with open(header_path, encoding="utf-8") as file:
        header = file.read()
    failures = []
    for struct, layout in description.items():
        members = declared(header, struct)
        names = [name for name, _ in members]
        expected = [member["name"] for member in layout["members"]]
        if names != expected:
            failures.append(f"{struct} declares {names}, the tables lay out {expected}")
            continue
        for (name, comment), member in zip(members, layout["members"]):
            if member["help"] is not None and comment != member["help"]:
                failures.append(f"{struct}.{name}: the header says {comment!r}, "
                                f"the table {member['help']!r}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
