#!/usr/bin/env python3
"""Checks every line the tests exchanged with the service against docs/protocol.schema.json.

    check_exchanges.py --clear DIR        empties DIR (the tests then log into it)
    check_exchanges.py SCHEMA DIR         checks the logs in DIR

The test client writes, per service it starts, the bytes it sent (<n>.in) and
those it read from standard output (<n>.out). The service answers every
non-empty line with exactly one reply, in order, so the k-th reply belongs to the
k-th non-empty line sent. Checked: every line against the schema's root (a
ready line, reply or notification); the ready line; the id of every request
(the schema takes it exactly when the service reads it); every reply's envelope
and, by the method of its request, its result or its error member; every
notification's params; and the params of every request the service answered
with a result.
Requests the service refused are not held to the params schema (the tests send
wrong ones on purpose), nor are the errors of the loop itself (-1000 for a line
that is not JSON, -100 for an unknown method) held to a method's errors.
"""
import json
import os
import shutil
import sys

import jsonschema

LOOP_ERRORS = (-1000, -100)
MAX_REPORTS = 40


def strict_validator_class():
    # A JSON integer is written without a fraction: 2048.0 is not an integer
    # here, and a member the service holds as floating point ($defs/float)
    # always has one.
    base = jsonschema.Draft202012Validator
    checker = base.TYPE_CHECKER.redefine(
        "integer", lambda _, v: isinstance(v, int) and not isinstance(v, bool))
    return jsonschema.validators.extend(base, type_checker=checker)


def format_checker():
    checker = jsonschema.FormatChecker()
    checker.checks("float")(lambda v: not isinstance(v, (int, float)) or isinstance(v, float))
    return checker


class Schema:
    def __init__(self, path):
        with open(path, encoding="utf-8") as f:
            self.root = json.load(f)
        cls = strict_validator_class()
        cls.check_schema(self.root)
        formats = format_checker()
        # The schema documents the fraction of $defs/float in its $comment (JSON
        # Schema cannot see it); this check holds the values to it.
        defs = dict(self.root["$defs"])
        defs["float"] = dict(defs["float"], format="float")

        def make(ref):
            # Each piece is checked through a document that carries the shared
            # $defs, so the references resolve the same way everywhere.
            return cls({"$defs": defs, "$ref": ref}, format_checker=formats)

        self.line = cls(dict(self.root, **{"$defs": defs}), format_checker=formats)
        self.methods = {}
        for name, entry in defs["Methods"]["properties"].items():
            parts = {k: make(v["$ref"]) for k, v in entry["properties"].items()}
            self.methods[name] = {"params": parts["params"], "result": parts["result"], "errors": parts["error"]}
            # A result the method gives before it reads its params.
            if "resultBeforeParams" in parts:
                self.methods[name]["unread"] = parts["resultBeforeParams"]
        self.notifications = {n: make(v["$ref"]) for n, v in defs["Notifications"]["properties"].items()}
        self.error = make("#/$defs/error")
        self.ready = make("#/$defs/ready")
        self.reply = make("#/$defs/reply")
        self.notification = make("#/$defs/notification")
        self.request_id = make("#/$defs/requestId")


def first_error(validator, value):
    err = jsonschema.exceptions.best_match(validator.iter_errors(value))
    if err is None:
        return None
    where = "/".join(str(p) for p in err.absolute_path)
    return "at /%s: %s" % (where, err.message[:400])


def split_lines(data):
    lines = data.split(b"\n")
    last = lines.pop()
    return lines, last


def check_pair(schema, base, report):
    with open(base + ".in", "rb") as f:
        sent, unterminated = split_lines(f.read())
    if unterminated:
        sent.append(unterminated)  # the service answers a last line without a line feed too
    with open(base + ".out", "rb") as f:
        out, cut = split_lines(f.read())
    # A line cut off by the end of the log (a service killed while writing) is not judged.
    requests = iter([line for line in sent if line])
    name = os.path.basename(base)
    counts = {"replies": 0, "notifications": 0, "params": 0}

    def bad(what, line):
        report("%s: %s\n    line: %s" % (name, what, line[:300].decode("utf-8", "replace")))

    for index, raw in enumerate(out):
        try:
            value = json.loads(raw)
        except ValueError as e:
            bad("not JSON: %s" % e, raw)
            continue
        problem = first_error(schema.line, value)
        if problem:
            bad("a line that matches no line of the schema " + problem, raw)
            continue
        if index == 0:
            problem = first_error(schema.ready, value)
            if problem:
                bad("not the ready line " + problem, raw)
            continue
        if not isinstance(value, dict) or "id" not in value:
            counts["notifications"] += 1
            problem = first_error(schema.notification, value)
            if not problem:
                problem = first_error(schema.notifications[value["method"]], value["params"])
            if problem:
                bad("notification " + problem, raw)
            continue

        counts["replies"] += 1
        request_raw = next(requests, None)
        if request_raw is None:
            bad("a reply with no request before it", raw)
            continue
        problem = first_error(schema.reply, value)
        if problem:
            bad("reply " + problem, raw)
            continue
        try:
            request = json.loads(request_raw.decode("utf-8", "surrogateescape"))
        except ValueError:
            request = None
        if isinstance(request, dict) and "id" in request:
            # The schema takes an id exactly when the service answers with it;
            # any other id is answered -999 with id 0.
            sent = request["id"]
            read = isinstance(sent, (int, float))  # a boolean too
            taken = first_error(schema.request_id, sent) is None
            refused = value.get("id") == 0 and value.get("error", {}).get("code") in (-999, -1000)
            if taken != read or (not read and not refused):
                bad("request id %s: the schema %s it, the service %s" % (
                    json.dumps(sent)[:40], "takes" if taken else "refuses",
                    "answers with id 0" if refused else "answers it"), request_raw)
                continue
        method = request.get("method") if isinstance(request, dict) else None
        checks = schema.methods.get(method) if isinstance(method, str) else None
        if "error" in value:
            problem = first_error(schema.error, value["error"])
            if not problem and checks and value["error"]["code"] not in LOOP_ERRORS:
                problem = first_error(checks["errors"], value["error"])
            if problem:
                bad("%s error %s\n    request: %s" % (method, problem, request_raw[:300].decode("utf-8", "replace")), raw)
            continue
        if not checks:
            bad("a result for a request of no known method", raw)
            continue
        problem = first_error(checks["result"], value["result"])
        if problem:
            bad("%s result %s" % (method, problem), raw)
        if "unread" in checks and not first_error(checks["unread"], value["result"]):
            continue
        counts["params"] += 1
        problem = first_error(checks["params"], request.get("params", {}))
        if problem:
            bad("%s params %s (the service answered it with a result)" % (method, problem), request_raw)
    return counts


def main(argv):
    if len(argv) == 3 and argv[1] == "--clear":
        shutil.rmtree(argv[2], ignore_errors=True)
        os.makedirs(argv[2])
        return 0
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    schema = Schema(argv[1])
    bases = sorted(p[:-3] for p in os.listdir(argv[2]) if p.endswith(".in"))
    reports = []
    totals = {"replies": 0, "notifications": 0, "params": 0}
    for base in bases:
        counts = check_pair(schema, os.path.join(argv[2], base), reports.append)
        for k in totals:
            totals[k] += counts[k]
    for r in reports[:MAX_REPORTS]:
        print(r)
    if len(reports) > MAX_REPORTS:
        print("... and %d more" % (len(reports) - MAX_REPORTS))
    print("%d services, %d replies (%d requests' params), %d notifications checked; %d disagree with the schema"
          % (len(bases), totals["replies"], totals["params"], totals["notifications"], len(reports)))
    if not bases:
        print("no exchange logs in %s: were the protocol tests run?" % argv[2])
        return 1
    return 1 if reports else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
