#!/usr/bin/env python3
"""Draws the program's icons (64 x 64 PNG): the program, its document and its bank.

Run it from this folder to rewrite tarvessa.png, tarvessa-document.png and tarvessa-bank.png;
the pictures are committed, so the build does not need Python.
"""
import math
import struct
import zlib

SIZE = 64
TRANSPARENT = (0, 0, 0, 0)


def canvas():
    return [[TRANSPARENT for _ in range(SIZE)] for _ in range(SIZE)]


def rect(img, x0, y0, x1, y1, colour):
    for y in range(max(0, y0), min(SIZE, y1)):
        for x in range(max(0, x0), min(SIZE, x1)):
            img[y][x] = colour


def rounded_rect(img, x0, y0, x1, y1, radius, colour):
    for y in range(y0, y1):
        for x in range(x0, x1):
            dx = max(x0 + radius - x - 0.5, 0, x - (x1 - radius) + 0.5)
            dy = max(y0 + radius - y - 0.5, 0, y - (y1 - radius) + 0.5)
            if dx * dx + dy * dy <= radius * radius:
                img[y][x] = colour


def keyboard(img, x0, y0, width, height, keys):
    """White keys with black keys between them, framed in dark grey."""
    rect(img, x0, y0, x0 + width, y0 + height, (40, 40, 48, 255))
    key_width = (width - 1) // keys
    for k in range(keys):
        left = x0 + 1 + k * key_width
        rect(img, left, y0 + 1, left + key_width - 1, y0 + height - 1, (250, 250, 245, 255))
    for k in range(keys - 1):
        if k % 7 in (2, 6):  # no black key between E-F and B-C
            continue
        centre = x0 + 1 + (k + 1) * key_width
        rect(img, centre - key_width // 3, y0 + 1, centre + key_width // 3, y0 + height * 3 // 5, (30, 30, 36, 255))


def wave(img, x0, x1, centre, amplitude, colour, thickness=2):
    for x in range(x0, x1):
        y = centre - amplitude * math.sin((x - x0) / (x1 - x0) * 2 * math.pi)
        for t in range(thickness):
            yy = int(round(y)) + t - thickness // 2
            if 0 <= yy < SIZE:
                img[yy][x] = colour


def page(img, x0, y0, x1, y1, fold, paper, edge):
    rect(img, x0, y0, x1, y1, edge)
    rect(img, x0 + 1, y0 + 1, x1 - 1, y1 - 1, paper)
    # The folded corner: cut the top right triangle, then draw the fold.
    for y in range(y0, y0 + fold):
        for x in range(x1 - fold + (y - y0), x1):
            img[y][x] = TRANSPARENT
        img[y][x1 - fold + (y - y0)] = edge
    for i in range(fold):
        img[y0 + fold - 1][x1 - fold + i] = edge
        img[y0 + i][x1 - fold] = edge


def png(img, path):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in img)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def program_icon():
    img = canvas()
    rounded_rect(img, 2, 2, 62, 62, 10, (34, 46, 74, 255))
    wave(img, 8, 56, 20, 9, (255, 170, 40, 255), 3)
    keyboard(img, 8, 36, 48, 20, 7)
    return img


def document_icon():
    img = canvas()
    page(img, 10, 3, 54, 61, 12, (255, 255, 255, 255), (90, 96, 110, 255))
    wave(img, 15, 43, 22, 6, (255, 150, 30, 255), 2)
    keyboard(img, 15, 36, 34, 16, 5)
    return img


def bank_icon():
    img = canvas()
    page(img, 14, 2, 58, 52, 10, (225, 230, 240, 255), (90, 96, 110, 255))
    page(img, 6, 10, 50, 62, 10, (255, 255, 255, 255), (90, 96, 110, 255))
    for row in range(3):
        keyboard(img, 11, 22 + row * 12, 32, 9, 5)
    return img


if __name__ == "__main__":
    png(program_icon(), "tarvessa.png")
    png(document_icon(), "tarvessa-document.png")
    png(bank_icon(), "tarvessa-bank.png")
