#!/usr/bin/env python3
"""Writes the tables of docs/protocol.md from docs/protocol.schema.json, or checks them.

    protocol_tables.py --check DOC SCHEMA     fails when a table differs from the schema
    protocol_tables.py --write DOC SCHEMA     rewrites the tables in place

A table sits between `<!-- schema: PATH -->` and `<!-- /schema -->`, PATH naming a
piece of the schema with dots: `$defs.InitParams` (a parameter table: a schema
that `$defs/Methods` names as a method's params), `$defs.InitError` (an error
table: one it names as a method's error), `$defs.InitResult`,
`$defs.TryReplayProgressParams` or `$defs.liveTarget` (a member table), `$defs`
(the table of the enumerations: every def with a `title` and its `enum` or
`words` note) and `ids` (the members that hold a resource id as a JSON number).
A member table lists every member path (`a.b`, `a[].b`, `a.<word>.b`) with its
type, when it is present and what it means; the schema's `description` and the
`type`, `present` and `apis` notes of its `$comment` (one `name: text` per
line) say so.
"""
import json
import re
import sys

APIS = ["OpenGL", "Vulkan", "D3D11", "D3D12"]
MARKER = re.compile(r"<!-- schema: (\S+) -->\n(.*?)<!-- /schema -->\n", re.S)
NOTE_KEYS = ("description", "$comment", "default")


def notes(schema):
    """The notes of a schema's $comment, one `name: text` per line."""
    out = {}
    for line in schema.get("$comment", "").splitlines():
        name, sep, text = line.partition(": ")
        if sep:
            out[name] = text
    return out


def note(schema, name, default=None):
    return notes(schema).get(name, default)


class TableError(Exception):
    pass


class Tables:
    def __init__(self, root):
        self.root = root
        self.defs = root["$defs"]
        index = self.defs["Methods"]["properties"]
        self.method_parts = {part: {e["properties"][part]["$ref"].rsplit("/", 1)[1] for e in index.values()}
                             for part in ("params", "result", "error")}

    def piece(self, path):
        node = self.root
        for part in path.split("."):
            if part not in node:
                raise TableError("no %s in the schema" % path)
            node = node[part]
        return node

    def resolve(self, schema):
        """The schema a $ref names, with the referring schema's notes on top. A
        reference with notes is an allOf of the bare $ref (so that a generator
        keeps one type for the named schema); an object whose members come with
        alternatives is an allOf of the members and the alternatives."""
        name = None
        while True:
            parts = schema.get("allOf")
            if parts and len(parts) == 1 and set(parts[0]) == {"$ref"}:
                schema = dict({k: v for k, v in schema.items() if k != "allOf"}, **parts[0])
            elif parts and "properties" not in schema and "properties" in parts[0]:
                members = dict(parts[0])
                for k in ("title",) + NOTE_KEYS:
                    if k in schema:
                        members[k] = schema[k]
                schema = members
                continue
            if "$ref" not in schema:
                break
            name = schema["$ref"].rsplit("/", 1)[1]
            target = dict(self.defs[name])
            for k in NOTE_KEYS:
                if k in schema and k != "$comment":
                    target[k] = schema[k]
            # The referring schema's notes replace the target's of the same name.
            merged = dict(notes(target), **notes(schema))
            if merged:
                target["$comment"] = "\n".join("%s: %s" % kv for kv in merged.items())
            schema = target
        return schema, name

    # --- type texts
    def type_text(self, schema):
        resolved, name = self.resolve(schema)
        if note(resolved, "type"):
            return note(resolved, "type")
        if name and "title" in self.defs[name] and ("enum" in self.defs[name] or "anyOf" in self.defs[name]):
            return "string (%s)" % self.defs[name]["title"]
        if "const" in resolved:
            return "`%s`" % json.dumps(resolved["const"], ensure_ascii=False)
        if "enum" in resolved:
            return ", ".join("`%s`" % json.dumps(v, ensure_ascii=False) for v in resolved["enum"])
        t = resolved.get("type")
        if t == "array":
            items, item_name = self.resolve(resolved.get("items", {}))
            if items.get("type") == "object" or "properties" in items:
                title = items.get("title")
                return "array of %s" % (title + " objects" if title else "objects")
            if not resolved.get("items"):
                return "array"
            return "array of " + self.type_text(resolved["items"])
        if t == "object" and "title" in resolved:
            return "object (%s)" % resolved["title"]
        if t is None and resolved.get("anyOf") and all(set(a) >= {"type"} for a in resolved["anyOf"]):
            return " or ".join(a["type"] for a in resolved["anyOf"])
        if t:
            return t
        raise TableError("no type for %s" % json.dumps(schema)[:200])

    # --- member tables
    def member_rows(self, schema, prefix, required, stack):
        rows = []
        resolved, _ = self.resolve(schema)
        props = resolved.get("properties", {})
        req = set(resolved.get("required", []))
        for key, sub in props.items():
            rows.extend(self.member(prefix + key, sub, key in req, stack))
        extra = resolved.get("additionalProperties")
        if isinstance(extra, dict) and extra:
            names = resolved.get("propertyNames", {})
            word = "<%s>" % ("stage" if names else "name")
            rows.extend(self.member(prefix + word, extra, None, stack, map_entry=True))
        return rows

    def presence(self, schema, required):
        if note(schema, "apis"):
            apis = note(schema, "apis").split(", ")
            return "with a pipeline state" if apis == APIS else "for " + join_and(apis)
        if required:
            return "always"
        if note(schema, "present"):
            return note(schema, "present")
        if required is None:
            return "per entry"
        raise TableError("an optional member without a present note: %s" % json.dumps(schema)[:200])

    def member(self, path, schema, required, stack, map_entry=False):
        resolved, name = self.resolve(schema)
        described = dict(resolved)
        if map_entry and not note(described, "present"):
            present = "one per bound stage" if "stage" in path else "per name"
            described["$comment"] = (described.get("$comment", "") + "\npresent: " + present).strip()
        rows = []
        recursive = name is not None and name in stack
        type_text = self.type_text(schema)
        if recursive:
            type_text += " (the same form as `%s`)" % stack[name]
        rows.append((path, type_text, self.presence(described, required), described.get("description", "")))
        if recursive:
            return rows
        inner_stack = dict(stack)
        if name:
            inner_stack[name] = path
        if resolved.get("type") == "object" or "properties" in resolved:
            rows.extend(self.member_rows(resolved, path + ".", None, inner_stack))
        elif resolved.get("type") == "array":
            items, item_name = self.resolve(resolved.get("items", {}))
            if item_name and item_name in inner_stack:
                return rows
            if item_name:
                inner_stack[item_name] = path + "[]"
            if items.get("properties"):
                rows.extend(self.member_rows(items, path + "[].", None, inner_stack))
            elif items.get("type") == "array":
                pass
        return rows

    def member_table(self, schema):
        rows = self.member_rows(schema, "", None, {})
        out = ["| member | type | present | meaning |", "|---|---|---|---|"]
        for path, t, present, meaning in rows:
            out.append("| `%s` | %s | %s | %s |" % (path, t, present, meaning))
        return "\n".join(out) + "\n"

    # --- parameter tables
    def params_table(self, schema):
        props = schema.get("properties", {})
        if not props:
            raise TableError("a parameter table for a method without parameters")
        req = set(schema.get("required", []))
        out = ["| parameter | type | default | meaning |", "|---|---|---|---|"]
        for key, sub in props.items():
            resolved, _ = self.resolve(sub)
            if key in req:
                default = "required"
            elif "default" in resolved:
                default = "`%s`" % json.dumps(resolved["default"], ensure_ascii=False)
            else:
                default = "none"
            out.append("| `%s` | %s | %s | %s |" % (key, self.type_text(sub), default, resolved.get("description", "")))
        return "\n".join(out) + "\n"

    # --- error tables
    def errors_table(self, schema):
        out = ["| code | message |", "|---|---|"]
        n = 0
        # The error member, then its alternatives.
        for alt in schema["allOf"][1]["anyOf"]:
            if "$ref" in alt:
                continue  # -999 and "No replay active", listed once for all methods
            code = alt["properties"]["code"]["const"]
            message = alt["properties"].get("message")
            desc = alt.get("description", "")
            if message is None:
                text = desc
            elif "const" in message:
                text = "`%s`" % message["const"] + (" (%s)" % desc if desc else "")
            else:
                text = "`%s` %s" % (note(alt, "prefix"), desc)
            out.append("| %d | %s |" % (code, text.strip()))
            n += 1
        if not n:
            raise TableError("an error table without errors of the method's own")
        return "\n".join(out) + "\n"

    # --- the enumerations
    def enums_table(self):
        out = ["| name | words |", "|---|---|"]
        for name, d in self.defs.items():
            if "title" not in d:
                continue
            if note(d, "words"):
                words = note(d, "words")
            elif "enum" in d:
                words = ", ".join("`%s`" % v for v in d["enum"])
            else:
                continue
            out.append("| %s | %s |" % (d["title"], words))
        return "\n".join(out) + "\n"

    # --- the ids written as numbers
    def ids_table(self):
        out = ["| method | members holding an id as a JSON number |", "|---|---|"]
        for method, entry in self.defs["Methods"]["properties"].items():
            result = entry["properties"]["result"]
            rows = self.member_rows(result, "", None, {}) if "properties" in self.resolve(result)[0] else []
            paths = [p for p, t, _, _ in rows if t == note(self.defs["idNumber"], "type")]
            if paths:
                out.append("| `%s` | %s |" % (method, ", ".join("`%s`" % p for p in paths)))
        return "\n".join(out) + "\n"

    def table(self, path):
        if path == "$defs":
            return self.enums_table()
        if path == "ids":
            return self.ids_table()
        schema = self.piece(path)
        last = path.rsplit(".", 1)[-1]
        if path.startswith("$defs.") and last in self.method_parts["params"]:
            return self.params_table(schema)
        if path.startswith("$defs.") and last in self.method_parts["error"]:
            return self.errors_table(schema)
        return self.member_table(schema)


def check_apis(node, path="", problems=None):
    """The members a table marks with an apis note must be exactly the members that one
    alternative of the object's anyOf requires, for each API: the doc's notes and
    the schema's checks say the same."""
    if problems is None:
        problems = []
    if isinstance(node, dict):
        props = node.get("properties", {})
        marked = {k: note(v, "apis").split(", ") for k, v in props.items() if isinstance(v, dict) and note(v, "apis")}
        if marked:
            alternatives = [set(a.get("required", [])) for a in node.get("anyOf", [])]
            for api in APIS:
                keys = {k for k, apis in marked.items() if api in apis}
                if keys not in alternatives:
                    problems.append("%s: the members marked for %s (%s) are no alternative of its anyOf"
                                    % (path or "/", api, ", ".join(sorted(keys))))
        for k, v in node.items():
            check_apis(v, path + "/" + k, problems)
    elif isinstance(node, list):
        for i, v in enumerate(node):
            check_apis(v, "%s/%d" % (path, i), problems)
    return problems


def join_and(items):
    return items[0] if len(items) == 1 else ", ".join(items[:-1]) + " and " + items[-1]


def render(doc, tables):
    return MARKER.sub(lambda m: "<!-- schema: %s -->\n%s<!-- /schema -->\n" % (m.group(1), tables.table(m.group(1))), doc)


def main(argv):
    if len(argv) != 4 or argv[1] not in ("--check", "--write"):
        print(__doc__, file=sys.stderr)
        return 2
    doc_path, schema_path = argv[2], argv[3]
    with open(doc_path, encoding="utf-8") as f:
        doc = f.read()
    with open(schema_path, encoding="utf-8") as f:
        tables = Tables(json.load(f))
    try:
        new = render(doc, tables)
    except TableError as e:
        print("protocol_tables: %s" % e)
        return 1
    problems = check_apis(tables.root)
    for p in problems:
        print("protocol_tables: %s" % p)
    if problems:
        return 1
    if argv[1] == "--write":
        with open(doc_path, "w", encoding="utf-8") as f:
            f.write(new)
        return 0
    if new != doc:
        old_lines, new_lines = doc.splitlines(), new.splitlines()
        for i, (a, b) in enumerate(zip(old_lines, new_lines)):
            if a != b:
                print("%s:%d: the table differs from the schema\n  doc:    %s\n  schema: %s" % (doc_path, i + 1, a, b))
                break
        else:
            print("%s: the tables differ from the schema in length" % doc_path)
        print("run tests/schema/protocol_tables.py --write %s %s" % (doc_path, schema_path))
        return 1
    print("%d tables match the schema" % len(MARKER.findall(doc)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
