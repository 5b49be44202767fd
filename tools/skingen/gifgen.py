#!/usr/bin/env python3
"""Writes the phone panel's GIF pictures (resources/gif/<id>.gif).

The status pictures of the sub-panels, drawn in the palette of the skin with
ImageMagick's convert; the animated ones are built from their frames. Run it
after changing a drawing and commit the GIF files it writes:

    python3 tools/skingen/gifgen.py resources/gif
"""

import math
import os
import subprocess
import sys
import tempfile

SIZE = 32
BLUE = "#0065ca"
BLUE_DARK = "#004d9d"
RED = "#d42a2a"
RED_DARK = "#8f1212"
YELLOW = "#f5cc00"
YELLOW_DARK = "#8a6d00"
GREEN = "#2e9d3a"
GREEN_DARK = "#1b6424"
INK = "#1e1e1e"
GREY = "#bebebe"

# A handset lying at an angle: ear piece top left, mouth piece bottom right.
HANDSET = ("path 'M 7,6 C 9,4 12,5 13,7 L 14,10 C 14.5,11.5 13.5,12.5 12,13 "
           "C 13,16 16,19 19,20 C 19.5,18.5 20.5,17.5 22,18 L 25,19 C 27,20 28,23 26,25 "
           "L 24,27 C 16,28 5,17 5,9 Z'")


def convert(args, out):
    subprocess.run(["convert", *args, out], check=True)


def frame(draws, out):
    """One 32 x 32 frame on a transparent background."""
    args = ["-size", f"{SIZE}x{SIZE}", "xc:none"]
    for d in draws:
        args += d
    convert(args, out)


def disc(fill, stroke):
    return ["-fill", fill, "-stroke", stroke, "-strokewidth", "1.5", "-draw", "circle 16,16 16,2.5"]


def glyph(text, size=22, fill="white"):
    return ["-stroke", "none", "-fill", fill, "-font", "DejaVu-Sans-Bold", "-pointsize", str(size),
            "-gravity", "center", "-annotate", "+0+0", text, "-gravity", "northwest"]


def still(draws, out):
    frame(draws, out)


def animate(frames, delays, out, tmp):
    """Frames (lists of draws) with their delays in hundredths of a second,
    each drawn whole (disposal 2), looping for ever."""
    names = []
    for i, draws in enumerate(frames):
        name = os.path.join(tmp, f"f{i}.png")
        frame(draws, name)
        names.append(name)
    args = ["-dispose", "Background", "-loop", "0"]
    for name, delay in zip(names, delays):
        args += ["-delay", str(delay), name]
    convert(args, out)


def spinner(step, count=8):
    """Eight dots round a circle, the lit one moving clockwise."""
    draws = []
    for i in range(count):
        a = 2 * math.pi * i / count - math.pi / 2
        x, y = 16 + 11 * math.cos(a), 16 + 11 * math.sin(a)
        age = (step - i) % count
        colour = BLUE if age == 0 else BLUE_DARK if age == 1 else "#6fa8dc" if age == 2 else GREY
        r = 3.2 if age == 0 else 2.6
        draws.append(["-stroke", "none", "-fill", colour, "-draw", f"circle {x:.1f},{y:.1f} {x + r:.1f},{y:.1f}"])
    return draws


def handset(colour, dark):
    return [["-fill", colour, "-stroke", dark, "-strokewidth", "1.2", "-draw", HANDSET]]


def waves(count, colour):
    """Ringing arcs right above the handset, the nearest first."""
    draws = []
    for i in range(count):
        r = 6 + 4 * i
        draws.append(["-fill", "none", "-stroke", colour, "-strokewidth", "2",
                      "-draw", f"arc {19 - r},{13 - r} {19 + r},{13 + r} 280,350"])
    return draws


def dots(count, colour):
    """Dots going out from the handset's mouth piece."""
    return [["-stroke", "none", "-fill", colour, "-draw", f"circle {17 + 5 * i},5 {19 + 5 * i},5"]
            for i in range(count)]


def main(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    path = lambda image_id: os.path.join(out_dir, f"{image_id}.gif")
    with tempfile.TemporaryDirectory() as tmp:
        # 465 warning: a yellow triangle with an exclamation mark.
        still([["-fill", YELLOW, "-stroke", YELLOW_DARK, "-strokewidth", "1.5", "-draw", "polygon 16,3 30,28 2,28"],
               ["-fill", INK, "-stroke", "none", "-draw", "roundrectangle 14.5,10 17.5,20.5 1,1"],
               ["-draw", "circle 16,24.3 16,22.6"]], path(465))
        # 466 error: a red disc with a white cross.
        still([disc(RED, RED_DARK),
               ["-stroke", "white", "-strokewidth", "3.5", "-draw", "line 10.5,10.5 21.5,21.5",
                "-draw", "line 21.5,10.5 10.5,21.5"]], path(466))
        # 467 question: a blue disc with a question mark.
        still([disc(BLUE, BLUE_DARK), glyph("?")], path(467))
        # 468 information: a blue disc with an "i".
        still([disc(BLUE, BLUE_DARK),
               ["-stroke", "none", "-fill", "white", "-draw", "circle 16,9.5 16,7.5",
                "-draw", "roundrectangle 14,13 18,25 1,1"]], path(468))
        # 469 progress: a spinner of eight dots.
        animate([spinner(s) for s in range(8)], [10] * 8, path(469), tmp)
        # 500 incoming call: a green handset ringing, its arcs growing.
        animate([handset(GREEN, GREEN_DARK) + waves(n, GREEN) for n in range(4)], [25, 20, 20, 40], path(500), tmp)
        # 501 calling: a blue handset sending dots out.
        animate([handset(BLUE, BLUE_DARK) + dots(n, BLUE) for n in range(4)], [25, 20, 20, 40], path(501), tmp)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "resources", "gif"))
