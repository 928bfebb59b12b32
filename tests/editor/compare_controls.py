#!/usr/bin/env python3
"""Compares controls between two screenshots of the Standalone at 1x, by the pixels of their canvas
rectangles: the same picture means the same value. A value restored by undo may differ from the
original in its last bits, which shifts a few anti-aliased pixels of the pointer; another value, even
0.1 dB away, redraws the pointer and the text (hundreds of pixels when the knob moved by a drag).

usage: compare_controls.py A.png B.png (same|differ) CONTROL [(same|differ) CONTROL ...]
"""
import sys

import canvas

# Canvas rectangles (x, y, w, h): the knobs (dial, arc and value text), and where the ceiling knob's
# tooltip shows when the pointer rests on its dial.
CONTROLS = {
    "ceiling": (24, 382, 104, 120),
    "gain": (540, 386, 84, 112),
    "ceiling-tip": (140, 450, 260, 50),   # clear of the knob, whose hover highlight would show here too
}


# A pixel counts as changed when a channel moves by more than LEVELS; a picture stays the same with
# at most PIXELS changed.
LEVELS = 16
PIXELS = 8


def alike(a, b):
    changed = sum(1 for pa, pb in zip(a, b) if max(abs(p - q) for p, q in zip(pa, pb)) > LEVELS)
    return changed <= PIXELS


def main():
    a, b = canvas.Screenshot(sys.argv[1]), canvas.Screenshot(sys.argv[2])
    origin_a, origin_b = a.find_origin(), b.find_origin()
    expectations = sys.argv[3:]
    if not expectations or len(expectations) % 2:
        sys.exit(__doc__)

    failures = 0
    for verdict, name in zip(expectations[::2], expectations[1::2]):
        same = alike(a.region(origin_a, CONTROLS[name]), b.region(origin_b, CONTROLS[name]))
        ok = same if verdict == "same" else not same
        failures += not ok
        print(f"{'ok  ' if ok else 'FAIL'} {name} {verdict} in {b.path} as in {a.path}")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
