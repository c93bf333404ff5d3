#!/usr/bin/env python3
"""The session tool writes the images it names, or says why it did not.

    session_images.py TAVRIX_SESSION STANDIN_DIR CAPTURE

Each case runs the tool on a replay of CAPTURE with a texture preview saved as
one name and a thumbnail batch saved as another, into an --out folder set up
by the case: a folder that does not exist yet (made, as mkdir -p), one under a
regular file (it cannot be made), and a folder where the preview's name is an
existing directory (that one file cannot be written). A "# wrote" line must
stand for a file of that many bytes starting with the PNG signature; a file not
written must be named on standard error with its reason, and the exit code is
then 1. The cases run at once: each waits for the replay start's watchdog step.
"""
import os
import re
import subprocess
import sys
import tempfile

tool, standin, capture = sys.argv[1], sys.argv[2], sys.argv[3]
script = "\n".join([
    '{"method":"init","params":{"renderdocPath":"${STANDIN}"}}',
    '{"method":"openCapture","params":{"path":"${CAPTURE}"}}',
    '{"method":"tryReplay"}',
    '{"method":"getTexturePreview","params":{"resourceId":"100"},"saveImage":"preview.png"}',
    '{"method":"getTextureThumbBatch","params":{"textures":[{"resourceId":100}]},"saveImages":["thumb.png"]}',
    '{"method":"shutdown"}',
]) + "\n"


def missing(root):
    return os.path.join(root, "a", "b")


def under_file(root):
    open(os.path.join(root, "file"), "w").close()
    return os.path.join(root, "file", "out")


def name_is_directory(root):
    os.makedirs(os.path.join(root, "out", "preview.png"))
    return os.path.join(root, "out")


# name, setup (gives the --out folder), the images written, the reason each
# other image's line on standard error gives
cases = [
    ("missing folder", missing, ["preview.png", "thumb.png"], {}),
    ("folder under a regular file", under_file, [],
     {"preview.png": "Not a directory", "thumb.png": "Not a directory"}),
    ("image name is a directory", name_is_directory, ["thumb.png"], {"preview.png": "Is a directory"}),
]

problems = []
with tempfile.TemporaryDirectory() as tmp:
    script_file = os.path.join(tmp, "script.jsonl")
    with open(script_file, "w") as f:
        f.write(script)
    runs = []
    for i, (name, setup, _, _) in enumerate(cases):
        root = os.path.join(tmp, str(i))
        os.mkdir(root)
        out = setup(root)
        proc = subprocess.Popen([tool, "--standin", standin, "--capture", capture, "--out", out, script_file],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        runs.append((out, proc))
    for (name, _, written, reasons), (out, proc) in zip(cases, runs):
        stdout, stderr = proc.communicate(timeout=300)
        case = []
        wrote = {}
        for m in re.finditer(r"^# wrote (.*) \((\d+) bytes\)$", stdout, re.M):
            wrote[os.path.basename(m.group(1))] = (m.group(1), int(m.group(2)))
        if sorted(wrote) != sorted(written):
            case.append("wrote %s, %s wanted" % (sorted(wrote), sorted(written)))
        for image, (path, size) in wrote.items():
            if path != os.path.join(out, image):
                case.append("%s: written as %s" % (image, path))
            elif not os.path.isfile(path) or os.path.getsize(path) != size:
                case.append("%s: no file of %d bytes at %s" % (image, size, path))
            elif not open(path, "rb").read(8) == b"\x89PNG\r\n\x1a\n":
                case.append("%s: not a PNG" % image)
        for image, reason in reasons.items():
            path = os.path.join(out, image)
            if not any(path in line and reason in line for line in stderr.splitlines()):
                case.append("%s: no standard-error line naming %s with %r" % (image, path, reason))
            if os.path.isfile(path):
                case.append("%s: a file was left at %s" % (image, path))
        wanted_exit = 1 if reasons else 0
        if proc.returncode != wanted_exit:
            case.append("exit code %d, %d wanted" % (proc.returncode, wanted_exit))
        if case:
            problems.append("%s:\n  %s\n--- stdout\n%s--- stderr\n%s" % (name, "\n  ".join(case), stdout, stderr))
if problems:
    print("\n".join(problems))
    sys.exit(1)
print("every image written was named, every one not written was reported")
