#!/usr/bin/env python3
"""Generates the typed XML binding classes (COLLADA, MathML) from schema tables.

Usage:
  xml_bindings.py --out DIR --include-prefix lib/formats/collada \\
                  --registry COLLADASchemaClasses TABLE.txt...
  xml_bindings.py --list-outputs ...   (prints the files it would write, one a line;
                                        a source is followed by "|" and its unity batch)
  xml_bindings.py --check ...          (checks the tables, writes nothing)
  xml_bindings.py --check-each ...     (checks each file as a table of its own; exits
                                        non-zero when one fails)

The table format is described at the top of every table file. The generator checks
the tables first and fails with "file:line: error: ..." messages; it writes only
files whose content changed, so a table edit rebuilds only what it touches.

The generated code is kept lean, since it is most of what the bindings cost to
compile: accessors are one call into the XML layer, class descriptions are plain
data (tools reach members through the layer's generic access), and the getters of a
child model shared by many classes are written once, in a base class of theirs.
Sources are cut into chunks of a bounded estimated compile cost and dealt into
unity batches of even cost.
"""

import argparse
import math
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
# Class groups are named by what they hold: "geometry.lines", "mathml.presentation.tokens".
GROUP_NAME = re.compile(r"^[a-z][a-z0-9_]*(\.[a-z][a-z0-9_]*)*$")
BASE_COLLECTION = "TXMLNodeCollection"

CLASS_OPTIONS = {"iface": ("no",), "ops": None}
MEMBER_OPTIONS = {
    # option: (member kinds it applies to, allowed values or None for any)
    "name": (("attr", "value", "child", "rep", "values"), None),
    "field": (("rep", "values"), None),
    "absent": (("attr",), ("0",)),
    "ns": (("child", "bind"), None),
}

# Estimated compile cost of generated code, in milliseconds of optimising compiler
# time (measured on a build machine core): per function defined, and per entry of the
# constant tables (member descriptions, registrations).
COST_FUNCTION = 4.0
COST_MEMBER = 0.3
COST_REGISTRATION = 0.5
CHUNK_COST = 2500.0   # a unit's source is cut into chunks of at most this cost
BATCH_COST = 10000.0  # unity batches aim at this cost


class TableError(Exception):
    pass


class Member:
    def __init__(self, kind, name, where, **kw):
        self.kind = kind  # attr value child rep values rebind bind use model
        self.name = name
        self.where = where
        self.type = kw.get("type")
        self.cls = kw.get("cls")  # child class / item class
        self.list_cls = kw.get("list_cls")
        self.opts = kw.get("opts", {})
        self.order = kw.get("order")  # model members: the order used
        self.model = None  # child members that a model contributes: the model
        self.accessor = None
        self.field = None


class Model:
    """A named child model: rows registered by many classes in one of its orders."""

    def __init__(self, name, size, orders, where, unit, style):
        self.name = name
        self.size = size
        self.orders = orders  # order name -> first row (1-based)
        self.where = where
        self.unit = unit
        self.style = style
        self.rows = []
        self.users = []

    def rows_in(self, order):
        first = self.orders[order] - 1
        return self.rows[first:] + self.rows[:first]


class Class:
    def __init__(self, kind, name, where, unit, group):
        self.kind = kind  # element collection list valuelist stub
        self.name = name
        self.where = where
        self.unit = unit
        self.group = group  # the group of classes it belongs to (what they hold)
        self.base = None
        self.members = []
        self.item_tag = None
        self.item_cls = None
        self.tags = []  # list classes: the tags they serve
        self.opts = {}
        self.model = None  # (Model, order) when the class registers a child model


def fail(where, message):
    raise TableError("%s: error: %s" % (where, message))


def parse_opts(words, where):
    opts = {}
    rest = []
    for w in words:
        if "=" in w:
            k, v = w.split("=", 1)
            if k in opts:
                fail(where, "option '%s' given twice" % k)
            opts[k] = v
        else:
            rest.append(w)
    return rest, opts


def check_class_opts(opts, where):
    for k, v in opts.items():
        if k not in CLASS_OPTIONS:
            fail(where, "unknown class option '%s' (one of %s)" % (k, ", ".join(CLASS_OPTIONS)))
        allowed = CLASS_OPTIONS[k]
        if allowed and v not in allowed:
            fail(where, "class option %s=%s: the value is one of %s" % (k, v, ", ".join(allowed)))
        if k == "ops" and not v.isdigit():
            fail(where, "class option ops=%s: a count is expected" % v)


def check_member_opts(kind, opts, where):
    for k, v in opts.items():
        if k not in MEMBER_OPTIONS:
            fail(where, "unknown option '%s' (one of %s)" % (k, ", ".join(MEMBER_OPTIONS)))
        kinds, allowed = MEMBER_OPTIONS[k]
        if kind not in kinds:
            fail(where, "option '%s' does not apply to '%s'" % (k, kind))
        if allowed and v not in allowed:
            fail(where, "option %s=%s: the value is one of %s" % (k, v, ", ".join(allowed)))


def parse_tables(paths):
    classes = OrderedDict()
    groups = {}
    models = OrderedDict()
    class_groups = OrderedDict()  # group -> (expected count, where)
    for path in paths:
        unit = None
        group = None
        style = "collada"
        current = None
        block = None  # an open group or model: (kind, name, size, where, members | Model)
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
                if key == "@group":
                    if len(words) not in (2, 3) or (len(words) == 3 and not words[2].isdigit()):
                        fail(where, "@group NAME [COUNT]")
                    group = words[1]
                    if not GROUP_NAME.match(group):
                        fail(where, "group name '%s': words of a-z, 0-9 and _ joined by dots, each starting with a letter" % group)
                    if group in class_groups and len(words) > 2:
                        fail(where, "group %s counted twice (first at %s)" % (group, class_groups[group][1]))
                    if len(words) > 2:
                        class_groups[group] = (int(words[2]), where)
                    continue
                if key == "group" or (key == "model" and len(words) > 2 and words[2].isdigit()):
                    if block:
                        fail(where, "'%s' inside %s %s" % (key, block[0], block[1]))
                    if len(words) < 3 or not words[2].isdigit():
                        fail(where, "%s NAME SIZE%s" % (key, " ORDER=ROW..." if key == "model" else ""))
                    name, size = words[1], int(words[2])
                    if key == "group":
                        if len(words) != 3:
                            fail(where, "group NAME SIZE")
                        if name in groups:
                            fail(where, "group %s defined twice (first at %s)" % (name, groups[name][1]))
                        groups[name] = (None, where)
                        block = ("group", name, size, where, [])
                    else:
                        if unit is None:
                            fail(where, "model before any @unit")
                        if name in models or name in classes:
                            first = models[name].where if name in models else classes[name].where
                            fail(where, "model %s defined twice (first at %s)" % (name, first))
                        rest, orders = parse_opts(words[3:], where)
                        if rest or not orders:
                            fail(where, "model NAME SIZE ORDER=ROW... (at least one order)")
                        for o, row in orders.items():
                            if not row.isdigit() or not 1 <= int(row) <= size:
                                fail(where, "order %s of model %s starts at row %s, outside 1..%d" % (o, name, row, size))
                        models[name] = Model(name, size, {o: int(r) for o, r in orders.items()}, where, unit, style)
                        block = ("model", name, size, where, models[name])
                    current = None
                    continue
                if key == "end":
                    if not block:
                        fail(where, "'end' without 'group' or 'model'")
                    bkind, name, size, bwhere, content = block
                    members = content if bkind == "group" else content.rows
                    if len(members) != size:
                        fail(bwhere, "%s %s has %d %s, the schema says %d" % (
                            bkind, name, len(members), "members" if bkind == "group" else "rows", size))
                    if bkind == "group":
                        groups[name] = (members, bwhere)
                    block = None
                    continue
                if key in ("element", "collection", "list", "valuelist", "stub"):
                    if block:
                        fail(where, "class inside %s %s" % (block[0], block[1]))
                    if unit is None:
                        fail(where, "class before any @unit")
                    rest, opts = parse_opts(words[1:], where)
                    check_class_opts(opts, where)
                    base = None
                    if ":" in rest:
                        i = rest.index(":")
                        base = rest[i + 1]
                        rest = rest[:i] + rest[i + 2:]
                    c = Class(key, rest[0], where, unit, group)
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
                    if c.name in classes or c.name in models:
                        first = classes[c.name].where if c.name in classes else models[c.name].where
                        fail(where, "class %s defined twice (first at %s)" % (c.name, first))
                    classes[c.name] = c
                    current = c
                    continue
                # Members.
                rest, opts = parse_opts(words[1:], where)
                if block and block[0] == "model":
                    if key != "child" or opts or len(rest) != 2:
                        fail(where, "a model holds rows 'child TAG CLASS' only")
                    m = Member("child", rest[0], where, cls=rest[1])
                    m.model = block[4]
                    block[4].rows.append(m)
                    continue
                target = block[4] if block else None
                if target is None:
                    if current is None or current.kind not in ("element", "collection"):
                        fail(where, "member '%s' outside an element class" % key)
                    target = current.members
                if key in ("attr", "value", "child", "rep", "values", "rebind", "bind"):
                    check_member_opts(key, opts, where)
                if key in ("attr", "value"):
                    if len(rest) != 2:
                        fail(where, "%s NAME TYPE" % key)
                    if rest[1] not in TYPES:
                        fail(where, "unknown type '%s' (one of %s)" % (rest[1], ", ".join(TYPES)))
                    if opts.get("absent") and rest[1] == "string":
                        fail(where, "absent=0 applies to numbers and booleans")
                    target.append(Member(key, rest[0], where, type=rest[1], opts=opts))
                elif key in ("child", "rebind", "bind"):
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
                    if len(rest) != 1 or opts:
                        fail(where, "use GROUP")
                    if block:
                        fail(where, "'use' inside a group")
                    # Spliced once every table is read: a group may live in another file.
                    target.append(Member("use", rest[0], where))
                elif key == "model":
                    if len(rest) != 2 or opts:
                        fail(where, "model NAME ORDER")
                    if block:
                        fail(where, "'model' inside a group")
                    target.append(Member("model", rest[0], where, order=rest[1]))
                else:
                    fail(where, "unknown keyword '%s'" % key)
        if block:
            fail(block[3], "%s %s has no 'end'" % (block[0], block[1]))
    for c in classes.values():
        members = []
        for m in c.members:
            if m.kind == "use":
                if m.name not in groups:
                    fail(m.where, "unknown group '%s'" % m.name)
                members.extend(groups[m.name][0])
            elif m.kind == "model":
                model = models.get(m.name)
                if model is None:
                    fail(m.where, "unknown model '%s'" % m.name)
                if m.order not in model.orders:
                    fail(m.where, "model %s has no order '%s' (it has %s)" % (m.name, m.order, ", ".join(model.orders)))
                if c.model:
                    fail(m.where, "%s registers a second model" % c.name)
                if c.base or c.kind != "element":
                    fail(m.where, "a class with a model is an element without a base")
                if model.style != c.style:
                    fail(m.where, "model %s is named in the %s style, %s in the %s style" % (m.name, model.style, c.name, c.style))
                c.model = (model, m.order)
                model.users.append(c)
                members.extend(model.rows_in(m.order))
            else:
                members.append(m)
        c.members = members
    return classes, class_groups, models


def member_name(name, style):
    if style == "mathml":
        name = name.replace("-", "")
        return name[:1].upper() + name[1:]
    return (name[:1].upper() + name[1:]).replace(":", "_")


def getter(style, name):
    return ("Get_" if style == "collada" else "Get") + name


def setter(style, name):
    return ("Set_" if style == "collada" else "Set") + name


def resolve(classes, class_groups, models):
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

    # Models: their rows name distinct tags of defined classes.
    for model in models.values():
        seen = {}
        for m in model.rows:
            need(m.cls, m.where)
            if m.name in seen:
                fail(m.where, "tag '%s' twice in model %s (first at %s)" % (m.name, model.name, seen[m.name]))
            seen[m.name] = m.where
            m.accessor = member_name(m.name, model.style)
        if not model.users:
            fail(model.where, "model %s is registered by no class" % model.name)

    # Members: names, fields, registrations.
    used_lists = set()
    for c in classes.values():
        if c.kind not in ("element", "collection"):
            continue
        attr_names = {m.name for m in c.members if m.kind == "attr"}
        for m in c.members:
            if m.model:
                continue
            if m.kind in ("child", "rep", "rebind", "bind"):
                need(m.cls, m.where)
            if m.kind == "rep":
                lc = need(m.list_cls, m.where, ("list",))
                used_lists.add(lc.name)
                # The owner may register a class derived from the list's item class
                # (its items are then handed out through the base).
                if lc.item_cls not in [k.name for k in chain(classes[m.cls])]:
                    fail(m.where, "list %s holds %s, but %s is registered as %s" % (lc.name, lc.item_cls, m.name, m.cls))
                if m.name not in lc.tags:
                    fail(m.where, "list %s is not declared for the tag '%s' (it serves %s)" % (lc.name, m.name, ",".join(lc.tags)))
            if m.kind == "values":
                lc = need(m.list_cls, m.where, ("valuelist",))
                used_lists.add(lc.name)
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
    resolved = {}
    acc_cache = {}

    def regs_of(c):
        if c.name in resolved:
            return resolved[c.name]
        # Copies of the entries: a rebind must not change the base's table.
        regs = [list(r) for r in regs_of(c.base_cls)] if c.base_cls else []
        accessors = dict(acc_of(c.base_cls)) if c.base_cls else {}
        if c.kind == "collection":
            regs.append([c.item_tag, c.item_cls, None, c.where])
        for m in c.members:
            if m.kind in ("child", "rep", "rebind", "bind"):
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
            if m.kind not in ("rebind", "bind"):
                if m.accessor in accessors:
                    fail(m.where, "accessor %s of %s collides with the member at %s" % (m.accessor, c.name, accessors[m.accessor]))
                accessors[m.accessor] = m.where
        if c.kind == "collection":
            acc = member_name(c.item_tag.split(";")[0], c.style)
            if acc in accessors:
                fail(c.where, "item getter %s collides with the member at %s" % (acc, accessors[acc]))
            accessors[acc] = c.where
        resolved[c.name] = regs
        acc_cache[c.name] = accessors
        return regs

    def acc_of(c):
        regs_of(c)
        return acc_cache[c.name]

    for c in classes.values():
        c.regs = regs_of(c) if c.kind in ("element", "collection", "stub") else []

    # Operation counts stated for a class (own getters and setters, item operations).
    for c in classes.values():
        if "ops" not in c.opts:
            continue
        ops = sum(2 if m.kind in ("attr", "value") else 1 for m in c.members if m.kind not in ("rebind", "bind"))
        if c.kind == "collection":
            ops += 3
        if ops != int(c.opts["ops"]):
            fail(c.where, "%s has %d operations of its own, the schema says %s" % (c.name, ops, c.opts["ops"]))

    # Class counts of the groups.
    counts = {}
    for c in classes.values():
        counts[c.group] = counts.get(c.group, 0) + 1
    for group, (expected, where) in class_groups.items():
        if counts.get(group, 0) != expected:
            fail(where, "group %s has %d classes, the table says %d" % (group, counts.get(group, 0), expected))

    for c in classes.values():
        if c.kind in ("list", "valuelist") and c.name not in used_lists:
            fail(c.where, "list %s is used by no owner (no 'rep' or 'values' names it)" % c.name)


# ---------------------------------------------------------------------------
# Output


def unit_file(unit):
    return "schema_" + re.sub(r"(?<!^)(?=[A-Z])", "_", unit).lower().replace("__", "_")


def iface(name):
    return "IXML" + name[4:] if name.startswith("TXML") else "I" + name


def cpp_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def order_ident(order):
    return "".join(w[:1].upper() + w[1:] for w in re.split(r"[-_]", order))


def base_of(c):
    if c.base:
        return c.base
    if c.model:
        return c.model[0].name
    return BASE_COLLECTION if c.is_collection else BASE_NODE


def model_regs(c):
    """The model order whose array a class can share, or None when it has rows of its own."""
    if not c.model:
        return None
    model, order = c.model
    rows = model.rows_in(order)
    if len(c.regs) != len(rows):
        return None
    for r, m in zip(c.regs, rows):
        if r[0] != m.name or r[1] != m.cls or r[2]:
            return None
    return "%s::%s" % (model.name, order_ident(order))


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


def accessor_members(c):
    """The members that have accessors of this class's own (not a model's)."""
    return [m for m in c.members if not m.model and m.kind not in ("rebind", "bind")]


def declare_model(model, out):
    out.append("// The child model %s: getters of its rows, and its rows in each order," % model.name)
    out.append("// shared by the classes that register it.")
    out.append("class %s : public %s {" % (model.name, BASE_NODE))
    out.append(" public:")
    out.append("  ~%s() override;" % model.name)
    for m in model.rows:
        out.append("  XMLPtr<%s> %s();" % (m.cls, getter(model.style, m.accessor)))
    out.append("")
    for order in model.orders:
        out.append("  static const TXMLRegistration %s[%d];" % (order_ident(order), model.size))
    out.append("};")
    out.append("")


def define_model(model, out):
    out.append("%s::~%s() = default;" % (model.name, model.name))
    for m in model.rows:
        out.append("XMLPtr<%s> %s::%s() { return GetChild<%s>(%s); }" % (
            m.cls, model.name, getter(model.style, m.accessor), m.cls, cpp_string(m.name)))
    for order in model.orders:
        out.append("constinit const TXMLRegistration %s::%s[] = {" % (model.name, order_ident(order)))
        for m in model.rows_in(order):
            out.append("  {%s, &%s::CreateNode}," % (cpp_string(m.name), m.cls))
        out.append("};")
    out.append("")


def declare(c, out):
    style = c.style
    out.append("class %s : public %s {" % (c.name, base_of(c)))
    out.append(" public:")
    out.append("  static const TXMLClassInfo ClassInfo;")
    out.append("  static TXMLNode* CreateNode();")
    if c.kind in ("element", "stub") and not c.is_collection:
        # Its fields are pointers into its document: nothing to destroy.
        out.append("  using TOwnsNothing = %s;" % c.name)
    out.append("  ~%s() override;" % c.name)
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
        for m in accessor_members(c):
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
        c.kind == "collection" or any(m.kind in ("child", "rep", "values", "rebind", "bind") for m in c.members))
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


def further_ns(c, m):
    """The namespace a child member's getter finds its child in besides its own: that of the
    class's "bind" row of the same tag and class, or None."""
    return next((b.opts["ns"] for b in c.members
                 if b.kind == "bind" and b.name == m.name and b.cls == m.cls and b.opts.get("ns")), None)


def member_info(c, m):
    """One TXMLMemberInfo initializer: plain data, but for a list's getter."""
    if m.kind in ("attr", "value"):
        return "  {TXMLMemberKind::%s, %s, %s, TXMLValueType::%s, nullptr, {}, {}, nullptr, %s}" % (
            "Attribute" if m.kind == "attr" else "Value", cpp_string(m.name), cpp_string(m.accessor),
            TYPES[m.type][1], "true" if m.opts.get("absent") == "0" else "false")
    if m.kind == "child":
        ns = cpp_string(m.opts["ns"]) if m.opts.get("ns") else "{}"
        further = further_ns(c, m)
        return "  {TXMLMemberKind::Child, %s, %s, TXMLValueType::String, &%s::ClassInfo, %s, %s, nullptr, false}" % (
            cpp_string(m.name), cpp_string(m.accessor), m.cls, ns, cpp_string(further) if further else "{}")
    return ("  {TXMLMemberKind::%s, %s, %s, TXMLValueType::String, &%s::ClassInfo, {}, {},\n"
            "   [](TXMLNode& N) -> TXMLNode* { return static_cast<%s&>(N).%s().get(); }, false}") % (
        "List" if m.kind == "rep" else "ValueList", cpp_string(m.name), cpp_string(m.accessor),
        m.list_cls, c.name, getter(c.style, m.accessor))


def define(c, out):
    """Defines a class; returns its estimated compile cost."""
    style = c.style
    n = c.name
    # The factory and the destructor, out of line here: the destructor anchors the
    # class's vtable in this one unit.
    out.append("TXMLNode* %s::CreateNode() { return CreateXMLNode<%s>(); }" % (n, n))
    out.append("%s::~%s() = default;" % (n, n))
    functions = 4  # with the class test
    if c.kind == "list":
        item = c.item_cls
        out.append("XMLPtr<%s> %s::Add() { return TypedItem<%s>(NewItem(-1)); }" % (item, n, item))
        out.append("XMLPtr<%s> %s::Insert(int AIndex) { return TypedItem<%s>(NewItem(AIndex)); }" % (item, n, item))
        out.append("XMLPtr<%s> %s::Items(int AIndex) { return TypedItem<%s>(ItemAt(AIndex)); }" % (item, n, item))
        functions += 3
    elif c.kind == "valuelist":
        out.append("XMLPtr<TXMLNode> %s::Add(std::string_view AText) { return Insert(-1, AText); }" % n)
        out.append("XMLPtr<TXMLNode> %s::Insert(int AIndex, std::string_view AText) {" % n)
        out.append("  TXMLNode* LItem = NewItem(AIndex);")
        out.append("  LItem->SetText(AText);")
        out.append("  return Handle(LItem);")
        out.append("}")
        out.append("std::string %s::Items(int AIndex) { return XMLValueAs<std::string>(ItemAt(AIndex)->NodeValue()); }" % n)
        functions += 3
    elif c.kind in ("element", "collection"):
        for m in accessor_members(c):
            g, s = getter(style, m.accessor), setter(style, m.accessor)
            name = cpp_string(m.name)
            if m.kind in ("attr", "value"):
                t = TYPES[m.type]
                functions += 2
                if m.kind == "attr":
                    if m.type == "string":
                        out.append("std::string %s::%s() { return GetAttrText(%s); }" % (n, g, name))
                        out.append("void %s::%s(std::string_view AValue) { SetAttrText(%s, AValue); }" % (n, s, name))
                        continue
                    read = "GetAttrOrZero" if m.opts.get("absent") == "0" else "GetAttr"
                    out.append("%s %s::%s() { return %s<%s>(%s); }" % (t[0], n, g, read, t[0], name))
                    out.append("void %s::%s(%s AValue) { SetAttr<%s>(%s, AValue); }" % (n, s, t[2], t[0], name))
                elif m.type == "string":
                    out.append("std::string %s::%s() { return GetValueText(%s); }" % (n, g, name))
                    out.append("void %s::%s(std::string_view AValue) { SetValueText(%s, AValue); }" % (n, s, name))
                else:
                    out.append("%s %s::%s() { return GetValue<%s>(%s); }" % (t[0], n, g, t[0], name))
                    out.append("void %s::%s(%s AValue) { SetValue<%s>(%s, AValue); }" % (n, s, t[2], t[0], name))
            elif m.kind == "child":
                ns = ", " + cpp_string(m.opts["ns"]) if m.opts.get("ns") else ""
                further = further_ns(c, m)
                if further:
                    ns = (ns or ", {}") + ", " + cpp_string(further)
                out.append("XMLPtr<%s> %s::%s() { return GetChild<%s>(%s%s); }" % (m.cls, n, g, m.cls, name, ns))
                functions += 1
            elif m.kind in ("rep", "values"):
                test = "&IsXMLNodeOf<%s>" % m.cls if m.kind == "rep" else "nullptr"
                out.append("XMLPtr<%s> %s::%s() { return Handle(ListMember(%s, %s, %s)); }" % (
                    m.list_cls, n, g, m.field, test, name))
                functions += 3  # with the getter of its description
        if c.kind == "collection":
            ig = getter(style, member_name(c.item_tag.split(";")[0], style))
            item = c.item_cls
            out.append("XMLPtr<%s> %s::%s(int AIndex) { return TypedItem<%s>(ItemAt(AIndex)); }" % (item, n, ig, item))
            out.append("XMLPtr<%s> %s::Add() { return TypedItem<%s>(NewItem(-1)); }" % (item, n, item))
            out.append("XMLPtr<%s> %s::Insert(int AIndex) { return TypedItem<%s>(NewItem(AIndex)); }" % (item, n, item))
            functions += 3
        shared = model_regs(c)
        regs = shared or ("kRegistrations_%s" % n if c.regs else None)
        if c.has_step:
            functions += 1
            out.append("void %s::AfterConstruction() {" % n)
            out.append("  %s::AfterConstruction();" % base_of(c))
            if regs:
                out.append("  SetRegistrations(%s);" % regs)
            if c.kind == "collection":
                out.append("  InitItems(&IsXMLNodeOf<%s>, %s);" % (c.item_cls, cpp_string(c.item_tag)))
            out.append("}")
    # Class description.
    shared = model_regs(c) if c.kind == "element" else None
    if shared:
        regs = shared
    else:
        regs = "kRegistrations_%s" % n if c.kind in ("element", "collection", "stub") and c.regs else "{}"
    members = [m for m in c.members if m.kind not in ("rebind", "bind")] if c.kind in ("element", "collection") else []
    if members:
        out.append("constexpr TXMLMemberInfo kMembers_%s[] = {\n%s};" % (n, ",\n".join(member_info(c, m) for m in members)))
    kind = {"element": "Element", "collection": "Collection", "list": "List", "valuelist": "ValueList",
            "stub": "Stub"}[c.kind]
    item_tag = c.item_tag if c.kind == "collection" else ";".join(c.tags)
    item_cls = "&%s::ClassInfo" % c.item_cls if c.item_cls else "nullptr"
    out.append("constinit const TXMLClassInfo %s::ClassInfo = {%s, TXMLClassKind::%s, %s, %s, %s,\n"
               "  &%s::CreateNode, &IsXMLNodeOf<%s>, %s, %s, %s, %s};" % (
                   n, cpp_string(n), kind, "&%s::ClassInfo" % c.base if c.base else "nullptr",
                   cpp_string(c.unit), cpp_string(c.group or ""), n, n, regs,
                   "kMembers_%s" % n if members else "{}", cpp_string(item_tag or ""), item_cls))
    out.append("")
    return COST_FUNCTION * functions + COST_MEMBER * len(members)


def write_if_changed(path, text, written):
    written.append(path)
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def deal_batches(sources):
    """Unity batches of even estimated cost: the costliest chunk first, each into the
    cheapest batch so far. sources: [(path, cost)]; returns {path: batch}."""
    total = sum(cost for _, cost in sources)
    count = max(1, int(math.ceil(total / BATCH_COST)))
    loads = [0.0] * count
    batches = {}
    for path, cost in sorted(sources, key=lambda s: (-s[1], s[0])):
        i = min(range(count), key=lambda k: (loads[k], k))
        loads[i] += cost
        batches[path] = i
    return batches


def generate(classes, models, args, list_only):
    prefix = args.include_prefix.rstrip("/")
    out_dir = os.path.join(args.out, prefix)
    banner = "// Generated by tools/xml_bindings.py from the schema tables. Do not edit.\n"
    units = OrderedDict()
    for c in classes.values():
        units.setdefault(c.unit, {"classes": [], "models": []})["classes"].append(c)
    for model in models.values():
        units.setdefault(model.unit, {"classes": [], "models": []})["models"].append(model)
    texts = OrderedDict()  # path -> text
    sources = []  # (path, cost)

    # Interfaces: forward declarations and the interface names.
    lines = [banner, "#pragma once", "", '#include "platform/xml/xml_binding.h"', "", "namespace vantrel {", ""]
    for c in classes.values():
        lines.append("class %s;" % c.name)
    lines.append("")
    for c in classes.values():
        if c.opts.get("iface") != "no":
            lines.append("using %s = %s;" % (iface(c.name), c.name))
    lines += ["", "}  // namespace vantrel", ""]
    texts[os.path.join(out_dir, "interfaces.h")] = "\n".join(lines)

    # Per unit: a header, and its definitions cut into chunks of bounded cost.
    for u, content in units.items():
        ordered = class_order(content["classes"])
        inc = set()
        for c in ordered:
            if c.base_cls and c.base_cls.unit != u:
                inc.add(unit_file(c.base_cls.unit))
            if c.model and c.model[0].unit != u:
                inc.add(unit_file(c.model[0].unit))
        lines = [banner, "#pragma once", "", '#include "%s/interfaces.h"' % prefix]
        for i in sorted(inc):
            lines.append('#include "%s/%s.h"' % (prefix, i))
        lines += ["", "namespace vantrel {", ""]
        for model in content["models"]:
            declare_model(model, lines)
        for c in ordered:
            declare(c, lines)
        lines += ["}  // namespace vantrel", ""]
        texts[os.path.join(out_dir, unit_file(u) + ".h")] = "\n".join(lines)

        pieces = []  # (text lines, cost)
        for model in content["models"]:
            body = []
            define_model(model, body)
            cost = COST_FUNCTION * (len(model.rows) + 1) + COST_REGISTRATION * len(model.rows) * len(model.orders)
            pieces.append((body, cost))
        for c in ordered:
            body = []
            cost = 0.0
            if c.kind in ("element", "collection", "stub") and c.regs and not model_regs(c):
                body.append("constexpr TXMLRegistration kRegistrations_%s[] = {" % c.name)
                for tag, cls, ns, _ in c.regs:
                    body.append("  {%s, &%s::CreateNode%s}," % (cpp_string(tag), cls, ", " + cpp_string(ns) if ns else ""))
                body.append("};")
                cost += COST_REGISTRATION * len(c.regs)
            cost += define(c, body)
            pieces.append((body, cost))
        chunks = [[[], 0.0]]  # lines, cost
        for body, cost in pieces:
            if chunks[-1][0] and chunks[-1][1] + cost > CHUNK_COST:
                chunks.append([[], 0.0])
            chunks[-1][0] += body
            chunks[-1][1] += cost
        for i, (body, cost) in enumerate(chunks):
            name = unit_file(u) + ("" if i == 0 else "_%d" % (i + 1)) + ".cpp"
            path = os.path.join(out_dir, name)
            texts[path] = "\n".join([banner, '#include "%s/schema_all.h"' % prefix, "", "namespace vantrel {", ""] +
                                    body + ["}  // namespace vantrel", ""])
            sources.append((path, cost))

    lines = [banner, "#pragma once", "", "#include <span>", ""]
    for u in units:
        lines.append('#include "%s/%s.h"' % (prefix, unit_file(u)))
    lines += ["", "namespace vantrel {", "",
              "// Every generated class, in table order.",
              "std::span<const TXMLClassInfo* const> %s();" % args.registry, "", "}  // namespace vantrel", ""]
    texts[os.path.join(out_dir, "schema_all.h")] = "\n".join(lines)

    lines = [banner, '#include "%s/schema_all.h"' % prefix, "", "namespace vantrel {", "",
             "namespace {", "constexpr const TXMLClassInfo* kClasses[] = {"]
    for c in classes.values():
        lines.append("  &%s::ClassInfo," % c.name)
    lines += ["};", "}  // namespace", "",
              "std::span<const TXMLClassInfo* const> %s() { return kClasses; }" % args.registry, "",
              "}  // namespace vantrel", ""]
    path = os.path.join(out_dir, "schema_classes.cpp")
    texts[path] = "\n".join(lines)
    sources.append((path, COST_FUNCTION))

    batches = deal_batches(sources)
    if list_only:
        for path in texts:
            print("%s|%d" % (path, batches[path]) if path in batches else path)
        return
    written = []
    for path, text in texts.items():
        write_if_changed(path, text, written)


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
        failed = False
        for path in args.tables:
            try:
                resolve(*parse_tables([path]))
                print("%s: ok" % path)
            except TableError as e:
                print(e)
                failed = True
        return 1 if failed else 0
    try:
        classes, class_groups, models = parse_tables(sorted(args.tables))
        resolve(classes, class_groups, models)
    except TableError as e:
        print(e, file=sys.stderr)
        return 1
    if args.check:
        return 0
    generate(classes, models, args, args.list_outputs)
    if args.stamp:
        with open(args.stamp, "w") as f:
            f.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
