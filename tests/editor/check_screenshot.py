#!/usr/bin/env python3
"""Checks a screenshot of the Standalone: finds the editor's canvas by its background and checks that
the canvas colours and a few controls are where the layout puts them, at the given scale.

usage: check_screenshot.py SHOT.png SCALE
"""
import sys

import canvas

BACKGROUND = canvas.BACKGROUND
PANEL = (0x12, 0x1C, 0x20)
BLUE = (0x5A, 0x8C, 0xFF)
LIGHT = (0xE4, 0xEB, 0xEC)
GOLD = (0xD7, 0xB5, 0x79)


def main():
    path, scale = sys.argv[1], float(sys.argv[2])
    shot = canvas.Screenshot(path)
    pixel = shot.pixel
    origin = shot.find_origin(scale)
    ox, oy = origin

    def at(cx, cy):
        return pixel(ox + int(cx * scale), oy + int(cy * scale))

    def close(a, b, tolerance=6):
        return all(abs(p - q) <= tolerance for p, q in zip(a, b))

    failures = []

    def expect(name, cx, cy, colour):
        got = at(cx, cy)
        if not close(got, colour):
            failures.append(f"{name} at canvas ({cx}, {cy}): expected #{bytes(colour).hex()}, got #{bytes(got).hex()}")

    expect("background", 5, 5, BACKGROUND)
    expect("background under the header", 600, 46, BACKGROUND)
    expect("meter panel", 800, 200, PANEL)
    expect("control panel", 18, 450, PANEL)
    expect("control panel right of DELTA", 878, 470, PANEL)
    expect("HARD button, toggled on", 146, 414, BLUE)
    expect("A button, toggled on", 395, 17, LIGHT)

    def any_in(x0, y0, w, h, colour, tolerance=40):
        for cy in range(y0, y0 + h):
            for cx in range(x0, x0 + w):
                if close(at(cx, cy), colour, tolerance):
                    return True
        return False

    if not any_in(14, 10, 30, 30, GOLD):
        failures.append("no gold emblem in the header's emblem box")
    if not any_in(52, 8, 78, 34, LIGHT, 10):
        failures.append("no title text")

    print(f"{path}: canvas origin {origin} at scale {scale}")
    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
