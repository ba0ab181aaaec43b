#!/usr/bin/env bash
# Redraws the panel's pictures with ImageMagick. The PNGs are committed; run this only to change them.
set -euo pipefail
cd "$(dirname "$0")"
c=/usr/bin/convert

# Start: a green "play" triangle.
$c -size 48x48 xc:none -fill '#1f9d3a' -stroke '#0b5a1d' -strokewidth 2 \
   -draw "polygon 14,8 40,24 14,40" start.png
# Stop: a red square.
$c -size 48x48 xc:none -fill '#d22b2b' -stroke '#7a1010' -strokewidth 2 \
   -draw "roundrectangle 10,10 38,38 3,3" stop.png
# Rotate left and right: a curved arrow around a shaft.
$c -size 48x48 xc:none -fill none -stroke '#1d4f91' -strokewidth 5 \
   -draw "arc 8,8 40,40 200,340" -fill '#1d4f91' -stroke '#1d4f91' -strokewidth 1 \
   -draw "polygon 2,22 16,22 9,33" -fill '#555555' -stroke none -draw "circle 24,24 24,29" left.png
$c left.png -flop right.png
# Open port: a green plug; close port: the same plug in red with a gap.
$c -size 24x24 xc:none -fill '#1f9d3a' -stroke '#0b5a1d' -strokewidth 1 \
   -draw "rectangle 3,8 12,16" -draw "rectangle 12,10 20,11" -draw "rectangle 12,13 20,14" \
   open_port.png
$c -size 24x24 xc:none -fill '#d22b2b' -stroke '#7a1010' -strokewidth 1 \
   -draw "rectangle 1,8 9,16" -draw "rectangle 14,10 22,11" -draw "rectangle 14,13 22,14" \
   close_port.png
# Window icon: a stepping motor seen from the front, with its step marks.
$c -size 32x32 xc:none -fill '#d8d8d8' -stroke '#404040' -strokewidth 2 \
   -draw "circle 16,16 16,2" -fill '#1d4f91' -stroke none -draw "circle 16,16 16,10" \
   -stroke '#404040' -strokewidth 2 \
   -draw "line 16,3 16,7" -draw "line 29,16 25,16" -draw "line 16,29 16,25" -draw "line 3,16 7,16" \
   -fill '#ffffff' -stroke none -draw "circle 16,16 16,13" panel.png
