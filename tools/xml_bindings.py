#!/usr/bin/env python3
"""Generates the typed XML binding classes (COLLADA, MathML) from schema tables.

Usage:
  xml_bindings.py --out DIR --include-prefix lib/formats/collada \
                  --registry COLLADASchemaClasses TABLE.txt...
  xml_bindings.py --list-outputs ...   (prints the files it would write, one a line)
  xml_bindings.py --check ...          (checks the tables, writes nothing)
  xml_bindings.py --check-each ...     (checks each file as a table of its own)

The table format is described at the top of every table file. The generator checks
the tables first and fails with "file:line: error: ..." messages; it writes only
files whose content changed, so a table edit rebuilds only what it touches.
"""

import argparse
import os
import re
import sys
from collections import OrderedDict

TYPES = {
    # table type: (C++ type, TXMLValueType, setter parameter)
    "string": ("std::string", "String", "std::string_view"),
    "int64": ("int64_t", "Int64", "int64_t"),
    "uint32": ("uint32_t", "UInt32", "uint32_t"),
    "int32": ("int32_t", "Int32", "int32_t"),
    "int16": ("int16_t", "Int16", "int16_t"),
    "uint8": ("uint8_t", "UInt8", "uint8_t"),
    "double": ("double", "Double", "double"),
    "single": ("float", "Single", "float"),
    "boolean": ("bool", "Boolean", "bool"),
}
BASE_NODE = "TXMLNode"
BASE_COLLECTION = "TXMLNodeCollection"


class TableError(Exception):
    pass


class Member:
    def __init__(self, kind, name, where, **kw):
        self.kind = kind  # attr value child rep values rebind
        self.name = name
        self.where = where
        self.type = kw.get("type")
        self.cls = kw.get("cls")  # child class / item class
        self.list_cls = kw.get("list_cls")
        self.opts = kw.get("opts", {})
        self.accessor = None
        self.field = None


class Class:
    def __init__(self, kind, name, where, unit, part):
        self.kind = kind  # element collection list valuelist stub
        self.name = name
        self.where = where
        self.unit = unit
        self.part = part
        self.base = None
        self.members = []
        self.item_tag = None
        self.item_cls = None
        self.tags = []  # list classes: the tags they serve
        self.opts = {}


def fail(where, message):
    raise TableError("%s: error: %s" % (where, message))


def parse_opts(words, where):
    opts = {}
    rest = []
    for w in words:
        if "=" in w:
            k, v = w.split("=", 1)
            opts[k] = v
        else:
            rest.append(w)
    return rest, opts


def parse_tables(paths):
    classes = OrderedDict()
    groups = {}
    parts = OrderedDict()  # part -> (expected count, where)
    naming = {}
    for path in paths:
        unit = None
        part = None
        style = "collada"
        current = None
        group = None
        with open(path, encoding="utf-8") as f:
            for number, raw in enumerate(f, 1):
                where = "%s:%d" % (path, number)
                line = raw.split("#", 1)[0].strip()
                if not line:
                    continue
                words = line.split()
                key = words[0]
                if key == "@unit":
                    unit = words[1]
                    continue
                if key == "@naming":
                    style = words[1]
                    if style not in ("collada", "mathml"):
                        fail(where, "unknown naming style '%s'" % style)
                    continue
                if key == "@section":
                    part = words[1]
                    if part in parts and len(words) > 2:
                        fail(where, "section %s counted twice" % part)
                    if len(words) > 2:
                        parts[part] = (int(words[2]), where)
                    continue
                if key == "group":
                    group = (words[1], int(words[2]), where, [])
                    current = None
                    continue
                if key == "end":
                    if not group:
                        fail(where, "'end' without 'group'")
                    name, size, gwhere, members = group
                    if len(members) != size:
                        fail(gwhere, "group %s has %d members, the schema says %d" % (name, len(members), size))
                    groups[name] = members
                    group = None
                    continue
                if key in ("element", "collection", "list", "valuelist", "stub"):
                    if group:
                        fail(where, "class inside group")
                    if unit is None:
                        fail(where, "class before any @unit")
                    rest, opts = parse_opts(words[1:], where)
                    base = None
                    if ":" in rest:
                        i = rest.index(":")
                        base = rest[i + 1]
                        rest = rest[:i] + rest[i + 2:]
                    c = Class(key, rest[0], where, unit, part)
                    c.opts = opts
                    c.style = style
                    c.base = base
                    if key == "collection":
                        if len(rest) != 3:
                            fail(where, "collection CLASS ITEMTAG ITEMCLASS [: BASE]")
                        c.item_tag, c.item_cls = rest[1], rest[2]
                    elif key == "list":
                        if len(rest) != 3:
                            fail(where, "list CLASS ITEMCLASS TAG[,TAG...]")
                        c.item_cls = rest[1]
                        c.tags = rest[2].split(",")
                    elif key == "valuelist":
                        if len(rest) != 2:
                            fail(where, "valuelist CLASS TAG[,TAG...]")
                        c.tags = rest[1].split(",")
                    elif key == "stub":
                        if rest[1:] not in ([], ["collection"]):
                            fail(where, "stub CLASS [: BASE] [collection]")
                        c.stub_collection = rest[1:] == ["collection"]
                    elif len(rest) != 1:
                        fail(where, "element CLASS [: BASE]")
                    if c.name in classes:
                        fail(where, "class %s defined twice (first at %s)" % (c.name, classes[c.name].where))
                    classes[c.name] = c
                    current = c
                    continue
                # Members.
                target = group[3] if group else None
                if target is None:
                    if current is None or current.kind not in ("element", "collection"):
                        fail(where, "member '%s' outside an element class" % key)
                    target = current.members
                rest, opts = parse_opts(words[1:], where)
                if key in ("attr", "value"):
                    if len(rest) != 2:
                        fail(where, "%s NAME TYPE" % key)
                    if rest[1] not in TYPES:
                        fail(where, "unknown type '%s' (one of %s)" % (rest[1], ", ".join(TYPES)))
                    target.append(Member(key, rest[0], where, type=rest[1], opts=opts))
                elif key in ("child", "rebind"):
                    if len(rest) != 2:
                        fail(where, "%s TAG CLASS" % key)
                    target.append(Member(key, rest[0], where, cls=rest[1], opts=opts))
                elif key == "rep":
                    if len(rest) != 3:
                        fail(where, "rep TAG ITEMCLASS LISTCLASS")
                    target.append(Member(key, rest[0], where, cls=rest[1], list_cls=rest[2], opts=opts))
                elif key == "values":
                    if len(rest) != 2:
                        fail(where, "values TAG LISTCLASS")
                    target.append(Member(key, rest[0], where, list_cls=rest[1], opts=opts))
                elif key == "use":
                    if len(rest) != 1:
                        fail(where, "use GROUP")
                    if group:
                        fail(where, "'use' inside a group")
                    # Spliced once every table is read: a group may live in another file.
                    target.append(Member("use", rest[0], where))
                else:
                    fail(where, "unknown keyword '%s'" % key)
        if group:
            fail(group[2], "group %s has no 'end'" % group[0])
    for c in classes.values():
        members = []
        for m in c.members:
            if m.kind != "use":
                members.append(m)
            elif m.name not in groups:
                fail(m.where, "unknown group '%s'" % m.name)
            else:
                members.extend(groups[m.name])
        c.members = members
    return classes, parts


def member_name(name, style):
    if style == "mathml":
        name = name.replace("-", "")
        return name[:1].upper() + name[1:]
    return (name[:1].upper() + name[1:]).replace(":", "_")


def getter(style, name):
    return ("Get_" if style == "collada" else "Get") + name


def setter(style, name):
    return ("Set_" if style == "collada" else "Set") + name


def resolve(classes, parts):
    def need(name, where, kinds=None):
        c = classes.get(name)
        if c is None:
            fail(where, "class %s is not defined (add a row or a stub)" % name)
        if kinds and c.kind not in kinds:
            fail(where, "%s is a %s, expected %s" % (name, c.kind, " or ".join(kinds)))
        return c

    for c in classes.values():
        if c.base:
            b = need(c.base, c.where, ("element", "collection", "stub"))
            c.base_cls = b
        else:
            c.base_cls = None
        if c.kind == "collection":
            need(c.item_cls, c.where)
        if c.kind == "list":
            need(c.item_cls, c.where)

    def chain(c):
        seen = []
        while c:
            if c in seen:
                fail(c.where, "base classes of %s form a cycle" % c.name)
            seen.append(c)
            c = c.base_cls
        return seen

    def root_kind(c):
        r = chain(c)[-1]
        if r.kind == "collection" or (r.kind == "stub" and r.stub_collection):
            return "collection"
        return "element"

    for c in classes.values():
        chain(c)
        c.is_collection = c.kind in ("list", "valuelist") or root_kind(c) == "collection"

    # Members: names, fields, registrations.
    for c in classes.values():
        if c.kind not in ("element", "collection"):
            continue
        attr_names = {m.name for m in c.members if m.kind == "attr"}
        for m in c.members:
            if m.kind in ("child", "rep", "rebind"):
                need(m.cls, m.where)
            if m.kind == "rep":
                lc = need(m.list_cls, m.where, ("list",))
                # The owner may register a class derived from the list's item class
                # (its items are then handed out through the base).
                if lc.item_cls not in [k.name for k in chain(classes[m.cls])]:
                    fail(m.where, "list %s holds %s, but %s is registered as %s" % (lc.name, lc.item_cls, m.name, m.cls))
                if m.name not in lc.tags:
                    fail(m.where, "list %s is not declared for the tag '%s' (it serves %s)" % (lc.name, m.name, ",".join(lc.tags)))
            if m.kind == "values":
                lc = need(m.list_cls, m.where, ("valuelist",))
                if m.name not in lc.tags:
                    fail(m.where, "value list %s is not declared for the tag '%s'" % (lc.name, m.name))
            base = member_name(m.name, c.style)
            m.accessor = m.opts.get("name", base)
            if m.kind in ("rep", "values"):
                field = m.opts.get("field")
                if not field:
                    field = "F" + base + ("List" if m.name in attr_names else "")
                m.field = field
                m.accessor = m.opts.get("name", field[1:])

    # Registrations resolved through the bases; duplicate and collision checks.
    for c in classes.values():
        c.regs = []
        c.all_accessors = {}
    resolved = {}

    def regs_of(c):
        if c.name in resolved:
            return resolved[c.name]
        # Copies of the entries: a rebind must not change the base's table.
        regs = [list(r) for r in regs_of(c.base_cls)] if c.base_cls else []
        accessors = dict(acc_of(c.base_cls)) if c.base_cls else {}
        if c.kind == "collection":
            regs.append([c.item_tag, c.item_cls, None, c.where])
        for m in c.members:
            if m.kind in ("child", "rep", "rebind"):
                existing = [r for r in regs if r[0] == m.name and r[2] == m.opts.get("ns")]
                if m.kind == "rebind":
                    if not existing:
                        fail(m.where, "%s rebinds '%s', which no base registers" % (c.name, m.name))
                    existing[0][1] = m.cls
                    existing[0][3] = m.where
                elif existing:
                    fail(m.where, "tag '%s' registered twice in %s (first at %s)" % (m.name, c.name, existing[0][3]))
                else:
                    regs.append([m.name, m.cls, m.opts.get("ns"), m.where])
            if m.kind != "rebind":
                for acc in (m.accessor,):
                    if acc in accessors:
                        fail(m.where, "accessor %s of %s collides with the member at %s" % (acc, c.name, accessors[acc]))
                    accessors[acc] = m.where
        if c.kind == "collection":
            acc = member_name(c.item_tag.split(";")[0], c.style)
            if acc in accessors:
                fail(c.where, "item getter %s collides with the member at %s" % (acc, accessors[acc]))
            accessors[acc] = c.where
        resolved[c.name] = regs
        acc_cache[c.name] = accessors
        return regs

    acc_cache = {}

    def acc_of(c):
        regs_of(c)
        return acc_cache[c.name]

    for c in classes.values():
        if c.kind in ("element", "collection", "stub"):
            c.regs = regs_of(c)

    # Operation counts stated for a class (own getters and setters, item operations).
    for c in classes.values():
        if "ops" not in c.opts:
            continue
        ops = sum(2 if m.kind in ("attr", "value") else 1 for m in c.members if m.kind != "rebind")
        if c.kind == "collection":
            ops += 3
        if ops != int(c.opts["ops"]):
            fail(c.where, "%s has %d operations of its own, the schema says %s" % (c.name, ops, c.opts["ops"]))

    # Per-section class counts.
    counts = {}
    for c in classes.values():
        counts[c.part] = counts.get(c.part, 0) + 1
    for part, (expected, where) in parts.items():
        if counts.get(part, 0) != expected:
            fail(where, "section %s has %d classes, the schema says %d" % (part, counts.get(part, 0), expected))


# ---------------------------------------------------------------------------
# Output


def unit_file(unit):
    return "schema_" + re.sub(r"(?<!^)(?=[A-Z])", "_", unit).lower().replace("__", "_")


def iface(name):
    return "IXML" + name[4:] if name.startswith("TXML") else "I" + name


def cpp_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def base_of(c):
    if c.base:
        return c.base
    return BASE_COLLECTION if c.is_collection else BASE_NODE


def class_order(units_classes):
    """Classes of a unit ordered so that bases come first."""
    names = {c.name for c in units_classes}
    done = []
    seen = set()

    def visit(c):
        if c.name in seen:
            return
        seen.add(c.name)
        if c.base_cls and c.base_cls.name in names:
            visit(c.base_cls)
        done.append(c)

    for c in units_classes:
        visit(c)
    return done


def declare(c, out):
    style = getattr(c, "style", "collada")
    out.append("class %s : public %s {" % (c.name, base_of(c)))
    out.append(" public:")
    out.append("  static const TXMLClassInfo ClassInfo;")
    getters, setters, fields = [], [], []
    if c.kind == "list":
        item = c.item_cls
        getters += ["  XMLPtr<%s> Add();" % item, "  XMLPtr<%s> Insert(int AIndex);" % item,
                    "  XMLPtr<%s> Items(int AIndex);" % item]
    elif c.kind == "valuelist":
        getters += ["  XMLPtr<TXMLNode> Add(std::string_view AText);",
                    "  XMLPtr<TXMLNode> Insert(int AIndex, std::string_view AText);",
                    "  std::string Items(int AIndex);"]
    elif c.kind in ("element", "collection"):
        for m in c.members:
            if m.kind in ("attr", "value"):
                t = TYPES[m.type]
                getters.append("  %s %s();" % (t[0], getter(style, m.accessor)))
                setters.append("  void %s(%s AValue);" % (setter(style, m.accessor), t[2]))
            elif m.kind == "child":
                getters.append("  XMLPtr<%s> %s();" % (m.cls, getter(style, m.accessor)))
            elif m.kind in ("rep", "values"):
                getters.append("  XMLPtr<%s> %s();" % (m.list_cls, getter(style, m.accessor)))
                fields.append("  %s* %s = nullptr;" % (m.list_cls, m.field))
        if c.kind == "collection":
            getters.append("  XMLPtr<%s> %s(int AIndex);" % (c.item_cls, getter(style, member_name(c.item_tag.split(";")[0], style))))
            setters += ["  XMLPtr<%s> Add();" % c.item_cls, "  XMLPtr<%s> Insert(int AIndex);" % c.item_cls]
    out += getters + setters
    has_step = c.kind in ("element", "collection") and (
        c.kind == "collection" or any(m.kind in ("child", "rep", "values", "rebind") for m in c.members))
    c.has_step = has_step
    if has_step:
        out.append("")
        out.append(" protected:")
        out.append("  void AfterConstruction() override;")
    if fields:
        out.append("")
        out.append(" private:")
        out += fields
    out.append("};")
    out.append("")


def define(c, out, unit_group):
    style = getattr(c, "style", "collada")
    n = c.name
    members_meta = []
    if c.kind == "list":
        item = c.item_cls
        out.append("XMLPtr<%s> %s::Add() { return TypedItem<%s>(NewItem(-1)); }" % (item, n, item))
        out.append("XMLPtr<%s> %s::Insert(int AIndex) { return TypedItem<%s>(NewItem(AIndex)); }" % (item, n, item))
        out.append("XMLPtr<%s> %s::Items(int AIndex) { return TypedItem<%s>(ItemAt(AIndex)); }" % (item, n, item))
    elif c.kind == "valuelist":
        out.append("XMLPtr<TXMLNode> %s::Add(std::string_view AText) { return Insert(-1, AText); }" % n)
        out.append("XMLPtr<TXMLNode> %s::Insert(int AIndex, std::string_view AText) {" % n)
        out.append("  TXMLNode* LItem = NewItem(AIndex);")
        out.append("  LItem->SetText(AText);")
        out.append("  return Handle(LItem);")
        out.append("}")
        out.append("std::string %s::Items(int AIndex) { return XMLValueAs<std::string>(ItemAt(AIndex)->NodeValue()); }" % n)
    elif c.kind in ("element", "collection"):
        for m in c.members:
            g, s = getter(style, m.accessor), setter(style, m.accessor)
            if m.kind in ("attr", "value"):
                t = TYPES[m.type]
                what = "Attr" if m.kind == "attr" else "Value"
                if m.opts.get("absent") == "0":
                    if m.kind != "attr":
                        fail(m.where, "absent=0 applies to attributes only")
                    out.append("%s %s::%s() { return HasAttribute(%s) ? GetAttr<%s>(%s) : %s(0); }" % (
                        t[0], n, g, cpp_string(m.name), t[0], cpp_string(m.name), t[0]))
                elif m.type == "string":
                    out.append("std::string %s::%s() { return Get%sText(%s); }" % (n, g, what, cpp_string(m.name)))
                else:
                    out.append("%s %s::%s() { return Get%s<%s>(%s); }" % (t[0], n, g, what, t[0], cpp_string(m.name)))
                arg = "std::string(AValue)" if m.type == "string" else "AValue"
                out.append("void %s::%s(%s AValue) { Set%s(%s, %s); }" % (n, s, t[2], what, cpp_string(m.name), arg))
                members_meta.append(
                    "  {TXMLMemberKind::%s, %s, %s, TXMLValueType::%s, nullptr,\n"
                    "   [](TXMLNode& N) -> TXMLTypedValue { return static_cast<%s&>(N).%s(); },\n"
                    "   [](TXMLNode& N, const TXMLTypedValue& V) { static_cast<%s&>(N).%s(std::get<%s>(V)); },\n"
                    "   nullptr, %s}" % (
                        "Attribute" if m.kind == "attr" else "Value", cpp_string(m.name), cpp_string(m.accessor),
                        t[1], n, g, n, s, t[0], "true" if m.opts.get("absent") == "0" else "false"))
            elif m.kind == "child":
                ns = ", " + cpp_string(m.opts["ns"]) if m.opts.get("ns") else ""
                out.append("XMLPtr<%s> %s::%s() { return GetChild<%s>(%s%s); }" % (m.cls, n, g, m.cls, cpp_string(m.name), ns))
                members_meta.append(
                    "  {TXMLMemberKind::Child, %s, %s, TXMLValueType::String, &%s::ClassInfo, nullptr, nullptr,\n"
                    "   [](TXMLNode& N) -> TXMLNode* { return static_cast<%s&>(N).%s().get(); }, false}" % (
                        cpp_string(m.name), cpp_string(m.accessor), m.cls, n, g))
            elif m.kind in ("rep", "values"):
                out.append("XMLPtr<%s> %s::%s() { return Handle(%s); }" % (m.list_cls, n, g, m.field))
                members_meta.append(
                    "  {TXMLMemberKind::%s, %s, %s, TXMLValueType::String, &%s::ClassInfo, nullptr, nullptr,\n"
                    "   [](TXMLNode& N) -> TXMLNode* { return static_cast<%s&>(N).%s().get(); }, false}" % (
                        "List" if m.kind == "rep" else "ValueList", cpp_string(m.name), cpp_string(m.accessor),
                        m.list_cls, n, g))
        if c.kind == "collection":
            ig = getter(style, member_name(c.item_tag.split(";")[0], style))
            item = c.item_cls
            out.append("XMLPtr<%s> %s::%s(int AIndex) { return TypedItem<%s>(ItemAt(AIndex)); }" % (item, n, ig, item))
            out.append("XMLPtr<%s> %s::Add() { return TypedItem<%s>(NewItem(-1)); }" % (item, n, item))
            out.append("XMLPtr<%s> %s::Insert(int AIndex) { return TypedItem<%s>(NewItem(AIndex)); }" % (item, n, item))
        if c.has_step:
            out.append("void %s::AfterConstruction() {" % n)
            out.append("  %s::AfterConstruction();" % base_of(c))
            if c.regs:
                out.append("  SetRegistrations(kRegistrations_%s);" % n)
            if c.kind == "collection":
                out.append("  InitItems(&IsXMLNodeOf<%s>, %s);" % (c.item_cls, cpp_string(c.item_tag)))
            for m in c.members:
                if m.kind == "rep":
                    out.append("  %s = CreateCollection<%s>(&IsXMLNodeOf<%s>, %s);" % (
                        m.field, m.list_cls, m.cls, cpp_string(m.name)))
                elif m.kind == "values":
                    out.append("  %s = CreateCollection<%s>(nullptr, %s);" % (m.field, m.list_cls, cpp_string(m.name)))
            out.append("}")
    # Class description.
    regs = "kRegistrations_%s" % n if c.kind in ("element", "collection", "stub") and c.regs else "{}"
    if members_meta:
        out.append("const TXMLMemberInfo kMembers_%s[] = {\n%s};" % (n, ",\n".join(members_meta)))
    kind = {"element": "Element", "collection": "Collection", "list": "List", "valuelist": "ValueList",
            "stub": "Stub"}[c.kind]
    item_tag = c.item_tag if c.kind == "collection" else ";".join(c.tags)
    item_cls = "&%s::ClassInfo" % c.item_cls if c.item_cls else "nullptr"
    ops = "nullptr, nullptr, nullptr, nullptr, nullptr"
    if c.kind == "list" or c.kind == "collection":
        ig = "Items" if c.kind == "list" else getter(style, member_name(c.item_tag.split(";")[0], style))
        ops = ("[](TXMLNode& N) -> TXMLNode* { return static_cast<%s&>(N).Add().get(); },\n"
               "  [](TXMLNode& N, int I) -> TXMLNode* { return static_cast<%s&>(N).Insert(I).get(); },\n"
               "  [](TXMLNode& N, int I) -> TXMLNode* { return static_cast<%s&>(N).%s(I).get(); },\n"
               "  nullptr, nullptr") % (n, n, n, ig)
    elif c.kind == "valuelist":
        ops = ("nullptr, nullptr, nullptr,\n"
               "  [](TXMLNode& N, std::string_view T) -> TXMLNode* { return static_cast<%s&>(N).Add(T).get(); },\n"
               "  [](TXMLNode& N, int I) -> std::string { return static_cast<%s&>(N).Items(I); }") % (n, n)
    out.append("const TXMLClassInfo %s::ClassInfo = {%s, TXMLClassKind::%s, %s, %s, %s,\n"
               "  &CreateXMLNode<%s>, &IsXMLNodeOf<%s>, %s, %s, %s, %s,\n  %s};" % (
                   n, cpp_string(n), kind, "&%s::ClassInfo" % c.base if c.base else "nullptr",
                   cpp_string(c.unit), cpp_string(c.part or ""), n, n, regs,
                   "kMembers_%s" % n if members_meta else "{}", cpp_string(item_tag or ""), item_cls, ops))
    out.append("")


def write_if_changed(path, text, written):
    written.append(path)
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def generate(classes, args, list_only):
    prefix = args.include_prefix.rstrip("/")
    out_dir = os.path.join(args.out, prefix)
    units = OrderedDict()
    for c in classes.values():
        units.setdefault(c.unit, []).append(c)
    files = [os.path.join(out_dir, "interfaces.h"), os.path.join(out_dir, "schema_all.h"),
             os.path.join(out_dir, "schema_classes.cpp")]
    for u in units:
        files += [os.path.join(out_dir, unit_file(u) + ".h"), os.path.join(out_dir, unit_file(u) + ".cpp")]
    if list_only:
        print("\n".join(files))
        return
    banner = "// Generated by tools/xml_bindings.py from the schema tables. Do not edit.\n"
    written = []

    # Interfaces: forward declarations and the interface names.
    lines = [banner, "#pragma once", "", '#include "platform/xml/xml_binding.h"', "", "namespace vantrel {", ""]
    for c in classes.values():
        lines.append("class %s;" % c.name)
    lines.append("")
    for c in classes.values():
        if c.opts.get("iface") != "no":
            lines.append("using %s = %s;" % (iface(c.name), c.name))
    lines += ["", "}  // namespace vantrel", ""]
    write_if_changed(files[0], "\n".join(lines), written)

    # Per unit.
    for u, ucs in units.items():
        ordered = class_order(ucs)
        inc = set()
        for c in ordered:
            if c.base_cls and c.base_cls.unit != u:
                inc.add(unit_file(c.base_cls.unit))
        lines = [banner, "#pragma once", "", '#include "%s/interfaces.h"' % prefix]
        for i in sorted(inc):
            lines.append('#include "%s/%s.h"' % (prefix, i))
        lines += ["", "namespace vantrel {", ""]
        for c in ordered:
            declare(c, lines)
        lines += ["}  // namespace vantrel", ""]
        write_if_changed(os.path.join(out_dir, unit_file(u) + ".h"), "\n".join(lines), written)

        body = [banner, '#include "%s/schema_all.h"' % prefix, "", "namespace vantrel {", ""]
        for c in ordered:
            if c.kind in ("element", "collection", "stub") and c.regs:
                body.append("const TXMLRegistration kRegistrations_%s[] = {" % c.name)
                for tag, cls, ns, _ in c.regs:
                    body.append("  {%s, &CreateXMLNode<%s>%s}," % (
                        cpp_string(tag), cls, ", " + cpp_string(ns) if ns else ""))
                body.append("};")
            define(c, body, u)
        body += ["}  // namespace vantrel", ""]
        write_if_changed(os.path.join(out_dir, unit_file(u) + ".cpp"), "\n".join(body), written)

    lines = [banner, "#pragma once", "", "#include <span>", ""]
    for u in units:
        lines.append('#include "%s/%s.h"' % (prefix, unit_file(u)))
    lines += ["", "namespace vantrel {", "",
              "// Every generated class, in table order.",
              "std::span<const TXMLClassInfo* const> %s();" % args.registry, "", "}  // namespace vantrel", ""]
    write_if_changed(files[1], "\n".join(lines), written)

    lines = [banner, '#include "%s/schema_all.h"' % prefix, "", "namespace vantrel {", "",
             "namespace {", "const TXMLClassInfo* const kClasses[] = {"]
    for c in classes.values():
        lines.append("  &%s::ClassInfo," % c.name)
    lines += ["};", "}  // namespace", "",
              "std::span<const TXMLClassInfo* const> %s() { return kClasses; }" % args.registry, "",
              "}  // namespace vantrel", ""]
    write_if_changed(files[2], "\n".join(lines), written)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("tables", nargs="+")
    parser.add_argument("--out", default=".")
    parser.add_argument("--include-prefix", default="lib/formats/collada")
    parser.add_argument("--registry", default="COLLADASchemaClasses")
    parser.add_argument("--list-outputs", action="store_true")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--stamp")
    parser.add_argument("--check-each", action="store_true",
                        help="check every table file on its own and report each (for tests)")
    args = parser.parse_args()
    if args.check_each:
        for path in args.tables:
            try:
                resolve(*parse_tables([path]))
                print("%s: ok" % path)
            except TableError as e:
                print(e)
        return 0
    try:
        classes, parts = parse_tables(sorted(args.tables))
        resolve(classes, parts)
    except TableError as e:
        print(e, file=sys.stderr)
        return 1
    if args.check:
        return 0
    generate(classes, args, args.list_outputs)
    if args.stamp:
        with open(args.stamp, "w") as f:
            f.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
