#!/usr/bin/env bash
# Rebuilds the committed fixture files of this folder with ImageMagick (convert) and icoutils
# (icotool -c). Run from this folder; needs python3 for the two source pictures.
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Source pictures as PAM (8 x 8, RGBA), written pixel by pixel so every colour is known:
# quad: top-left red, top-right green, bottom-left blue, bottom-right white; (0,0) transparent
#       black; (1,0) red at alpha 64.
# mono: top-left white, top-right black, bottom-left black, bottom-right white; (0,0) transparent.
python3 - "$tmp" <<'PY'
import sys
out = sys.argv[1]
def pam(name, px):
    with open(f"{out}/{name}.pam", "wb") as f:
        f.write(b"P7\nWIDTH 8\nHEIGHT 8\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n")
        for y in range(8):
            for x in range(8):
                f.write(bytes(px(x, y)))
def quad(x, y, alpha=True):
    if (x, y) == (0, 0): return (0, 0, 0, 0)
    if alpha and (x, y) == (1, 0): return (255, 0, 0, 64)
    top, left = y < 4, x < 4
    c = (255, 0, 0) if top and left else (0, 255, 0) if top else (0, 0, 255) if left else (255, 255, 255)
    return c + (255,)
def mono(x, y):
    if (x, y) == (0, 0): return (0, 0, 0, 0)
    return (255, 255, 255, 255) if (x < 4) == (y < 4) else (0, 0, 0, 255)
pam("quad", quad)
pam("quadmask", lambda x, y: quad(x, y, alpha=False))
pam("mono", mono)
PY

convert "$tmp/quad.pam" "$tmp/quad.png"
convert "$tmp/quadmask.pam" "$tmp/quadmask.png"
convert "$tmp/mono.pam" "$tmp/mono.png"

# BMP entries of each depth, made by icotool from PNGs (the mask is where alpha <= 127).
icotool -c -b 1 -o icotool_b1.ico "$tmp/mono.png"
icotool -c -b 4 -o icotool_b4.ico "$tmp/quadmask.png"
icotool -c -b 8 -o icotool_b8.ico "$tmp/quadmask.png"
icotool -c -b 24 -o icotool_b24.ico "$tmp/quadmask.png"
icotool -c -b 32 -o icotool_b32.ico "$tmp/quad.png"
# A raw PNG entry ("Vista icon").
icotool -c -r "$tmp/quad.png" -o icotool_png.ico
# Several sizes in one file: ImageMagick writes BMP entries below 256 and a PNG entry at 256.
convert "$tmp/quad.png" -filter point -define icon:auto-resize=256,32,16 magick_multi.ico

# PNG streams of every colour type, as ImageMagick writes them.
convert "$tmp/quadmask.png" -alpha off -define png:color-type=2 PNG24:png_rgb.png
convert "$tmp/quad.png" PNG32:png_rgba.png
convert "$tmp/quad.png" PNG8:png_palette_trns.png
convert "$tmp/quadmask.png" -alpha off PNG8:png_palette.png
convert "$tmp/mono.png" -alpha off -colorspace gray -define png:color-type=0 -define png:bit-depth=8 png_grey.png
convert "$tmp/mono.png" -colorspace gray -define png:color-type=4 png_grey_alpha.png
convert "$tmp/quad.png" -depth 16 PNG64:png_rgba16.png
