#!/usr/bin/python3
"""Looks at a screenshot of one window (xwd's format) for cut captions.

    xwd_captions.py <file.xwd> <expected width> <label>...

Each label is "left,top,width,height,colour" in pixels of the window, colour "red" or "green":
a right-aligned caption of that colour that fits its label leaves free pixels at the label's
left edge; a cut one starts right at it. The window must be the expected width (+-2 pixels).
"""
import struct
import sys


def read_xwd(path):
    data = open(path, "rb").read()
    header = struct.unpack(">25I", data[:100])
    (header_size, _, _, _, width, height, _, byte_order, _, _, _, bits_per_pixel,
     bytes_per_line, _, red_mask, green_mask, blue_mask, _, _, ncolors) = header[:20]
    if bits_per_pixel != 32:
        sys.exit(f"FAIL: {bits_per_pixel} bits per pixel, expected 32")
    pixels = data[header_size + 12 * ncolors:]
    order = "<" if byte_order == 0 else ">"

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    shifts = [shift(m) for m in (red_mask, green_mask, blue_mask)]

    def pixel(x, y):
        (value,) = struct.unpack_from(order + "I", pixels, y * bytes_per_line + 4 * x)
        return tuple((value >> s) & 0xFF for s in shifts)

    return width, height, pixel


def is_ink(colour, rgb):
    r, g, b = rgb
    if colour == "red":
        return r > 100 and r - g > 60 and r - b > 60
    return g > 70 and g - r > 40 and g - b > 40


def main():
    path, expected_width = sys.argv[1], int(sys.argv[2])
    width, height, pixel = read_xwd(path)
    problems = []
    if abs(width - expected_width) > 2:
        problems.append(f"the window is {width} pixels wide, expected {expected_width}")
    for spec in sys.argv[3:]:
        left, top, w, h, colour = spec.split(",")
        left, top, w, h = int(left), int(top), int(w), int(h)
        columns = [x for x in range(left, min(left + w, width))
                   if any(is_ink(colour, pixel(x, y)) for y in range(top, min(top + h, height)))]
        if not columns:
            problems.append(f"no {colour} caption in {spec}")
        elif columns[0] <= left + 1:
            problems.append(f"the {colour} caption in {spec} starts at its left edge: cut")
    for problem in problems:
        print(f"FAIL: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
