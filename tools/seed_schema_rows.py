#!/usr/bin/env python3
"""Seeds COLLADA schema table rows (see source/lib/formats/collada/schema/core.txt)
from a Markdown description of binding classes. A one-off helper for writing the
tables by hand; it is not part of the build, and its output is reviewed and checked
by tools/xml_bindings.py --check before it is kept.

Input: Markdown with member tables whose rows read
  | `TXMLClass` | "tag" (owners) | attribute "a" (string); child "c" `TXMLC`; value "v" (64-bit float); list "l" `TXMLLList` of `IXMLL` |
and list tables whose rows read
  | `TXMLLList` | `IXMLL` | "tag" of ... |
Output: element and list rows, in input order, on standard output.

Usage: seed_schema_rows.py FILE [FIRST_LINE LAST_LINE]
"""
import re
import sys

TYPES = {
    "string": "string", "boolean": "boolean", "32-bit float": "single", "32-bit unsigned": "uint32", "64-bit float": "double",
    "32-bit signed": "int32", "8-bit unsigned": "uint8", "16-bit signed": "int16", "64-bit signed": "int64",
    "cardinal": "uint32", "integer": "int32", "double": "double", "byte": "uint8", "smallint": "int16",
    "int64": "int64",
}

MEMBER = re.compile(r'(attribute|child|value|list) "([^"]+)"\s*(?:\(([^)]*)\)|`(\w+)`(?: of `(\w+)`)?)')


def seed(lines):
    out = []
    for line in lines:
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 3 or not cells[0].startswith("`TXML"):
            continue
        name = cells[0].strip("`")
        if name.endswith("List") and cells[1].startswith("`IXML"):
            tags = re.findall(r'"([^"]+)"', cells[2])
            item = "T" + cells[1].strip("`")[1:]
            out.append("list %s %s %s\n" % (name, item, ",".join(dict.fromkeys(tags))))
            continue
        out.append("element %s" % name)
        for kind, tag, vtype, cls, iface in MEMBER.findall(cells[2]):
            if kind in ("attribute", "value"):
                t = TYPES.get(vtype.strip().lower())
                if t is None:
                    sys.exit("unknown type %r in %s" % (vtype, name))
                out.append("  %s %s %s" % ("attr" if kind == "attribute" else "value", tag, t))
            elif kind == "child":
                out.append("  child %s %s" % (tag, cls))
            else:
                out.append("  rep %s %s %s" % (tag, "T" + iface[1:], cls))
        out.append("")
    return "\n".join(out)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        lines = f.readlines()
    if len(sys.argv) == 4:
        lines = lines[int(sys.argv[2]) - 1:int(sys.argv[3])]
    sys.stdout.write(seed(lines))


if __name__ == "__main__":
    main()
