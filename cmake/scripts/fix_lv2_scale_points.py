#!/usr/bin/env python3
"""Rewrites the scale points of the choice parameters in a generated LV2 dsp.ttl.

The framework's LV2 wrapper (JUCE 7.0.5) declares each parameter's range in plain units (Calidad:
0 to 8) but writes the values of its enumeration's scale points normalised (0, 0.125, ... 1). A host
that offers the labels as a list would then send x2 as 0.125, which the plug-in reads as x1. For an
enumeration with one scale point per whole number of its range, the i-th point is min + i.

usage: fix_lv2_scale_points.py DSP_TTL
"""
import re
import sys

VALUE = re.compile(r"^(\s*rdf:value\s+)(\S+)(\s*;\s*)$")
NUMBER = re.compile(r"^\s*lv2:(minimum|maximum)\s+(-?[0-9.]+)")


def fix_block(lines):
    """One parameter's lines, from its subject to the line ending in ' .'."""
    bounds = {}
    for line in lines:
        m = NUMBER.match(line)
        if m:
            bounds[m.group(1)] = float(m.group(2))
    points = [i for i, line in enumerate(lines) if VALUE.match(line)]
    if not points or len(bounds) != 2:
        return lines
    low, high = bounds["minimum"], bounds["maximum"]
    if not (low.is_integer() and high.is_integer() and high - low + 1 == len(points)):
        return lines   # not one point per whole number: leave as written
    fixed = list(lines)
    for index, at in enumerate(points):
        m = VALUE.match(fixed[at])
        fixed[at] = f"{m.group(1)}{int(low) + index}{m.group(3)}"
    return fixed


def main():
    path = sys.argv[1]
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    out, block = [], []
    for line in lines:
        block.append(line)
        if line.rstrip().endswith(" .") or line.rstrip() == ".":
            out.extend(fix_block(block))
            block = []
    out.extend(block)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
