#!/usr/bin/env python3
"""The session tool prints each request's standard-error lines with its reply.

    session_stderr.py TAVRIX_SESSION STANDIN_DIR

Runs the tool on an init of a folder without the library (five `[tavrix] init`
lines and the binding's failure on standard error, then a -2 reply), an init of
the stand-in's folder (five lines) and getVersion (none), and checks that each request's `!` lines come after its own reply
and before the next request.
"""
import subprocess
import sys
import tempfile

tool, standin = sys.argv[1], sys.argv[2]
with tempfile.TemporaryDirectory() as empty:
    script = "\n".join([
        '{"method":"init","params":{"renderdocPath":"%s"}}' % empty,
        '{"method":"init","params":{"renderdocPath":"${STANDIN}"}}',
        '{"method":"getVersion"}',
        '{"method":"shutdown"}',
    ]) + "\n"
    run = subprocess.run([tool, "--standin", standin, "-"], input=script, capture_output=True, text=True,
                         timeout=300)
lines = run.stdout.splitlines()
# The request each line belongs to: the count of "> " lines before it.
blocks = {}
request = 0
for line in lines:
    if line.startswith("> "):
        request += 1
    blocks.setdefault(request, []).append(line)
problems = []


def expect(n, what, wanted):
    block = blocks.get(n, [])
    got = [l for l in block if l.startswith("! ") and what in l]
    if len(got) != wanted:
        problems.append("request %d: %d lines with %r, %d wanted" % (n, len(got), what, wanted))
    if not got:
        return
    reply = next((i for i, l in enumerate(block) if l.startswith("< {")), None)
    if reply is None or block.index(got[0]) < reply:
        problems.append("request %d: its standard-error lines are not after its reply" % n)


expect(1, "[tavrix] init ", 5)
expect(1, "renderdoc.dll not found at: ", 1)
expect(2, "[tavrix] init ", 5)
expect(3, "[tavrix] init ", 0)
if problems:
    print("\n".join(problems))
    print(run.stdout)
    print(run.stderr, file=sys.stderr)
    sys.exit(1)
print("each request's standard-error lines came with its reply")
