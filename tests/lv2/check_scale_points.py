#!/usr/bin/env python3
"""Checks the choice parameters of the built Krel.lv2 as an LV2 host reads them: every scale point
lies inside the parameter's declared range, and a label picked from a host's list is sent as the
value that selects it (the plug-in reads plain values: Calidad x16 is 4).

usage: check_scale_points.py DSP_TTL
"""
import re
import sys

# parameter symbol -> labels in the order of their values 0, 1, 2, ...
EXPECTED = {
    "modo": ["HARD", "CLASSIC", "PRO", "HÍBRIDO"],
    "calidad": ["x1", "x2", "x4", "x8", "x16", "x32", "x64", "x128", "x256"],
    "calidad_render": ["IGUAL", "x1", "x2", "x4", "x8", "x16", "x32", "x64", "x128", "x256"],
    "fase": ["LINEAL", "MÍNIMA"],
}


def parameters(text):
    """symbol -> (minimum, maximum, [(label, value), ...]) for every enumeration."""
    found = {}
    for block in re.split(r"\n(?=plug:)", text):
        head = re.match(r"plug:(\w+)\s", block)
        if not head or "lv2:enumeration" not in block:
            continue
        low = float(re.search(r"lv2:minimum\s+(-?[0-9.]+)", block).group(1))
        high = float(re.search(r"lv2:maximum\s+(-?[0-9.]+)", block).group(1))
        points = [(label, float(value)) for label, value in
                  re.findall(r'rdfs:label\s+"([^"]*)"\s*;\s*rdf:value\s+(-?[0-9.]+)', block)]
        found[head.group(1)] = (low, high, points)
    return found


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        found = parameters(f.read())
    failures = []
    for symbol, (low, high, points) in sorted(found.items()):
        for label, value in points:
            if not low <= value <= high:
                failures.append(f"{symbol}: {label} at {value:g}, outside {low:g}..{high:g}")
    for symbol, labels in EXPECTED.items():
        if symbol not in found:
            failures.append(f"{symbol}: not an enumeration")
            continue
        want = [(label, float(i)) for i, label in enumerate(labels)]
        if found[symbol][2] != want:
            failures.append(f"{symbol}: scale points {found[symbol][2]}, expected {want}")
    print(f"{len(found)} enumerations: " + ", ".join(sorted(found)))
    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
