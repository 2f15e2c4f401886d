#!/usr/bin/env python3
"""One-off helper: drafts schema table rows from the binding entries of a design text.

Not part of the build. It reads the two entry notations used in the binding design
notes ("- `TXMLX` (`IXMLX`; base `B`): attributes ...; value children ...; element
children ...; repeated ...; items ..." and "**`TXMLX`**: element `x` ...; base `B`;
list class `L`. / - Attributes: ... / - Children in interface order: ...") and prints
rows in the format of source/lib/formats/collada/schema/*.txt. Entries it cannot read
are printed as "# REVIEW:" comments. Every draft is reviewed by hand against the
generator's checks (tools/xml_bindings.py --check) before it is committed.

Usage: seed_schema_rows.py FILE FIRST_LINE LAST_LINE
"""

import re
import sys

TYPES = {
    "text": "string", "string": "string", "64-bit integer": "int64", "int64": "int64",
    "unsigned 32-bit integer": "uint32", "cardinal": "uint32", "32-bit integer": "int32",
    "integer": "int32", "16-bit integer": "int16", "smallint": "int16", "8-bit unsigned integer": "uint8",
    "byte": "uint8", "double": "double", "single": "single", "boolean": "boolean",
}


def split_top(text, sep=";"):
    parts, depth, cur = [], 0, ""
    for ch in text:
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
        if ch == sep and depth == 0:
            parts.append(cur.strip())
            cur = ""
        else:
            cur += ch
    if cur.strip():
        parts.append(cur.strip())
    return parts


def runs(text):
    """`a`, `b` (T), `c` (U) -> [(a, T), (b, T), (c, U)]"""
    out, pending = [], []
    text = text.replace("`,", "` ,")
    for m in re.finditer(r"`([^`]+)`|\(([^)]*)\)", text):
        if m.group(1) is not None:
            pending.append(m.group(1))
        else:
            for n in pending:
                out.append((n, m.group(2).replace("`", "")))
            pending = []
    for n in pending:
        out.append((n, None))
    return out


def type_of(t, where):
    if t is None:
        return "string"
    t = t.split(",")[0].strip()
    t = re.sub(r"^list of ", "", t)
    if t in TYPES:
        return TYPES[t]
    print("# REVIEW: type '%s' in %s" % (t, where))
    return "string"


def list_class(cls):
    return cls + "List"


def piece04(lines):
    unit = None
    for line in lines:
        m = re.match(r"Unit `Vantrel\.DAE\.Schema\.(\w+)`", line)
        if m:
            unit = m.group(1)
            print("@unit " + unit)
            continue
        m = re.match(r"- `(TXML\w+)` \(`(\w+)`; base `(\w+)`\): (.*)$", line)
        if not m:
            continue
        name, _, base, body = m.groups()
        clauses = split_top(body.rstrip("."))
        attrs, values, elems, reps, order, items = [], [], [], [], None, None
        collection = "node-collection" in body
        valuelist = "value list" in body
        for c in clauses:
            c = c.strip().rstrip(".")
            if c.startswith("attributes none") or c.startswith("no "):
                continue
            if c.startswith("attributes ") or c.startswith("adds attributes "):
                attrs += runs(c.split(". ")[0])
            elif c.startswith("value children "):
                values += runs(c.split(". ")[0])
            elif c.startswith("element children "):
                elems += runs(c.split(". ")[0])
            elif c.startswith("repeated "):
                head = c.split(". ")[0]
                reps += runs(head)
                if ". " in c:
                    order = [n for n, _ in runs(c.split(". ", 1)[1])]
            elif c.startswith("items "):
                items = c
            if "order:" in c and order is None:
                order = [n for n, _ in runs(c.split("order:", 1)[1])]
        if name.endswith("List") and base == "TXMLNodeCollection" and not collection:
            tags = re.findall(r"tags? ((?:`[^`]+`(?:, | or | and )?)+)", items or "")
            tagnames = re.findall(r"`([^`]+)`", tags[0]) if tags else ["?"]
            if valuelist or "items text" in (items or ""):
                print("valuelist %s %s" % (name, ",".join(tagnames)))
            else:
                item = re.match(r"items `(\w+)`", items or "")
                print("list %s %s %s" % (name, item.group(1) if item else "?", ",".join(tagnames)))
            continue
        rep_names = [n for n, _ in reps]
        if collection:
            item = re.search(r"items `(\w+)`, tag `([^`]+)`", body)
            alt = re.search(r"item class `(\w+)`.*?item tag `([^`]+)`", body)
            if alt and not item:
                print("collection %s %s %s" % (name, alt.group(2), alt.group(1)))
            elif item:
                print("collection %s %s %s" % (name, item.group(2), item.group(1)))
            else:
                print("# REVIEW: collection %s: %s" % (name, body))
                print("collection %s ? ?" % name)
        else:
            print("element %s%s" % (name, "" if base == "TXMLNode" else " : " + base))
        members = {}
        for n, t in attrs:
            members.setdefault(("attr", n), "  attr %s %s" % (n, type_of(t, name)))
        child_lines = {}
        for n, t in values:
            child_lines[n] = "  value %s %s" % (n, type_of(t, name))
        reg_order = []
        for n, t in elems:
            reg_order.append(n)
            if n in rep_names:
                lc = dict(reps)[n]
                child_lines[n] = "  rep %s %s %s" % (n, t, lc)
            else:
                child_lines[n] = "  child %s %s" % (n, t)
        for n, lc in reps:
            if n not in child_lines:
                child_lines[n] = "  values %s %s" % (n, lc) if not lc.startswith("TXML") or "value" in lc else "  rep %s ? %s" % (n, lc)
        for n, _ in attrs:
            print("  attr %s %s" % (n, type_of(dict(attrs)[n], name)))
        names = order if order else [n for n, _ in values] + reg_order + [n for n in rep_names if n not in reg_order]
        if order:
            names = [n for n in order if n not in dict(attrs) or n in child_lines]
        for n in names:
            if n in child_lines:
                print(child_lines.pop(n))
        for rest in child_lines.values():
            print(rest + "   # REVIEW: not in the order note")
        print()


def piece05(lines):
    i = 0
    while i < len(lines):
        line = lines[i]
        m = re.match(r"\*\*`(TXML\w+)`\*\*: (.*)$", line)
        i += 1
        if not m:
            mu = re.search(r"unit `Vantrel\.DAE\.Schema\.(\w+)`", line)
            if mu and line.startswith(("These", "The ")):
                print("@unit " + mu.group(1))
            continue
        name, head = m.groups()
        tags = re.findall(r"element `([^`]+)`", head) + re.findall(r"elements? ((?:`[^`]+`(?:, | and )?)+)", head)
        mb = re.search(r"base `(\w+)`", head) or re.search(r"base class `(\w+)`", head)
        if not mb:
            print("# REVIEW: no base in %s: %s" % (name, head))
            continue
        base = mb.group(1)
        lc = re.search(r"list class `(\w+)`", head)
        attrs, children = [], []
        while i < len(lines) and lines[i].startswith("- "):
            body = lines[i][2:]
            if body.startswith("Attributes:"):
                attrs = runs(body.split(":", 1)[1])
            elif body.startswith("Children"):
                children = split_top(body.split(":", 1)[1].strip().rstrip("."), ";")
            i += 1
        collection = base == "TXMLNodeCollection"
        if collection:
            print("# REVIEW: node-collection element %s" % name)
            print("collection %s ? ?" % name)
        else:
            print("element %s%s" % (name, "" if base == "TXMLNode" else " : " + base))
        for n, t in attrs:
            print("  attr %s %s" % (n, type_of(t, name)))
        for c in children:
            if c.lower().startswith("none"):
                continue
            m2 = re.match(r"`([^`]+)` \((.*)\)$", c)
            if not m2:
                print("  # REVIEW: %s" % c)
                continue
            tag, what = m2.groups()
            cls = re.findall(r"`(\w+)`", what)
            mv = re.match(r"(\w+(?: \w+)?) value", what)
            if mv and not cls:
                print("  value %s %s" % (tag, type_of(mv.group(1), name)))
                continue
            if what.startswith("list of names") or (cls and cls[0] in ("TXMLNCNameList", "TXMLString_List", "TXMLAnyURIList")):
                print("  values %s %s" % (tag, cls[0]))
            elif what.startswith("list of"):
                print("  rep %s %s %s" % (tag, cls[0], list_class(cls[0])))
            elif cls:
                print("  child %s %s" % (tag, cls[0]))
            else:
                print("  value %s %s" % (tag, type_of(what, name)))
        if lc:
            alltags = []
            for t in tags:
                alltags += re.findall(r"`?([\w:]+)`?", t) if "`" in t else [t]
            print("list %s %s %s" % (lc.group(1), name, ",".join(dict.fromkeys(x for x in alltags if x))))
        print()


def main():
    path, first, last = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    with open(path, encoding="utf-8") as f:
        lines = [l.rstrip("\n") for l in f][first - 1:last]
    text = "\n".join(lines)
    for part in re.finditer(r"^# Part (\d+\.\d+): (.*)$", text, re.M):
        pass
    current = []
    for line in lines:
        m = re.match(r"^# Part (\d+\.\d+): (.*)$", line)
        if m:
            if current:
                emit(current)
            current = [line]
        else:
            current.append(line)
    if current:
        emit(current)


def emit(lines):
    m = re.match(r"^# Part (\d+\.\d+): (.*)$", lines[0])
    if not m:
        return
    print("# ---------------------------------------------------------------------------")
    print("# %s" % m.group(2))
    print("@part %s" % m.group(1))
    first_unit = re.search(r"[Uu]nits? `Vantrel\.DAE\.Schema\.(\w+)`", "\n".join(lines))
    if first_unit:
        print("@unit " + first_unit.group(1))
    if any(l.startswith("**`TXML") for l in lines):
        piece05(lines)
    else:
        piece04(lines)


if __name__ == "__main__":
    main()
