#!/usr/bin/env python3
"""Sums up the processes of scripts/bench-rounds.sh: bench_summary.py <dir>.

Per benchmark, the processes' outputs are matched line by line (the same line
with its numbers taken out, and the how-manieth such line it is); each number
of a line is printed as the median of the processes' values with their
[min .. max], so that a figure's spread over processes is read beside it. The
load range is that of the 1-minute readings before and after the processes."""
import os
import re
import statistics
import sys
from collections import OrderedDict, defaultdict

# A sign belongs to a number only where it does not join two ("8.87+3.00").
SIGN = r"(?:(?<![\w.])[-+])?"
NUMBER = re.compile(r"0x[0-9a-f]+|" + SIGN + r"\d{1,3}(?:,\d{3})+(?:\.\d+)?|" + SIGN + r"\d+(?:\.\d+)?")


def value(token):
    return float(token.replace(",", "")) if not token.startswith("0x") else None


def decimals(tokens):
    return max((len(t.split(".")[1]) if "." in t else 0) for t in tokens)


def fmt(v, places, plus=False):
    text = f"{v:,.{places}f}" if abs(v) >= 10000 else f"{v:.{places}f}"
    return "+" + text if plus and v >= 0 else text


def summarise(dir_path):
    outputs = defaultdict(dict)
    for f in sorted(os.listdir(dir_path)):
        m = re.fullmatch(r"(.+)\.(\d+)\.txt", f)
        if m:
            with open(os.path.join(dir_path, f)) as h:
                outputs[m.group(1)][int(m.group(2))] = h.read().splitlines()
    loads = defaultdict(list)
    times = defaultdict(list)
    load_path = os.path.join(dir_path, "load.txt")
    if os.path.exists(load_path):
        for line in open(load_path):
            m = re.match(r"(\S+) round \d+: (\S+) to (\S+) UTC, load (\S+) to (\S+)", line)
            if m:
                loads[m.group(1)] += [float(m.group(4)), float(m.group(5))]
                times[m.group(1)] += [m.group(2), m.group(3)]
    for name, runs in outputs.items():
        ld = loads.get(name)
        span = f", {min(times[name])} to {max(times[name])} UTC" if times.get(name) else ""
        load_text = f", load {min(ld):.1f} to {max(ld):.1f}" if ld else ""
        print(f"== {name}: {len(runs)} processes{load_text}{span}")
        rows = OrderedDict()
        shapes = {}
        missed = {}
        for r, lines in sorted(runs.items()):
            seen = defaultdict(int)
            for line in lines:
                if line.startswith("load average"):
                    continue
                shape = NUMBER.sub("\0", line)
                # The padding of a number moves with its width; a goal's verdict is counted apart.
                loose = re.sub(r"\s+", " ", shape).replace("NOT met", "met")
                key = (loose, seen[loose])
                seen[loose] += 1
                shapes.setdefault(key, shape)
                rows.setdefault(key, []).append(NUMBER.findall(line))
                missed.setdefault(key, 0)
                missed[key] += "NOT met" in line
        for key, found in rows.items():
            shape = shapes[key].replace("NOT met", "met")
            parts = shape.split("\0")
            if len(parts) == 1:
                print(shape)
                continue
            text = parts[0]
            for i, rest in enumerate(parts[1:]):
                tokens = [t[i] for t in found if i < len(t)]
                values = [value(t) for t in tokens if value(t) is not None]
                if values and len(set(values)) > 1:
                    p = decimals(tokens)
                    plus = any(t.startswith("+") for t in tokens)
                    text += (f"{fmt(statistics.median(values), p, plus)} "
                             f"[{fmt(min(values), p, plus)} .. {fmt(max(values), p, plus)}]")
                elif tokens and tokens[0].startswith("0x"):
                    text += "/".join(tokens)
                elif tokens:
                    text += tokens[0]
                text += rest
            if missed[key]:
                text += f"   (NOT met in {missed[key]} of {len(found)} processes)"
            if len(found) < len(runs):
                text += f"   ({len(found)} of {len(runs)} processes)"
            print(text)
        print()


if __name__ == "__main__":
    summarise(sys.argv[1])
