"""Reading screenshots of the Standalone: pixels, and where the editor's canvas starts."""
import subprocess
import sys

BACKGROUND = (0x0B, 0x13, 0x16)


class Screenshot:
    def __init__(self, path):
        self.path = path
        size = subprocess.run(["identify", "-format", "%w %h", path], check=True, capture_output=True, text=True).stdout
        self.width, self.height = map(int, size.split())
        self.raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.raw[i:i + 3])

    def find_origin(self, scale=1.0):
        """The canvas's top rows are plain background across its whole width: the first row holding
        such a run marks the editor's origin (the Standalone's own bars sit above it)."""
        need = int(880 * scale)
        for y in range(self.height):
            run, start = 0, 0
            for x in range(self.width):
                if self.pixel(x, y) == BACKGROUND:
                    if run == 0:
                        start = x
                    run += 1
                    if run >= need:
                        return start, y
                else:
                    run = 0
        sys.exit(f"{self.path}: no editor canvas found")

    def region(self, origin, box):
        """The pixels of a canvas rectangle (x, y, w, h at 1x), row by row."""
        ox, oy = origin
        x0, y0, w, h = box
        return [self.pixel(ox + x, oy + y) for y in range(y0, y0 + h) for x in range(x0, x0 + w)]


if __name__ == "__main__":
    # canvas.py SHOT: prints the canvas origin as "x y"
    print(*Screenshot(sys.argv[1]).find_origin())
