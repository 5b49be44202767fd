"""Flat two-tone glyphs on a 16 x 16 grid, for the skin generator.

Each glyph is a function of a colour set returning SVG elements. Colours:
main (fill), dark (outline), accent (second tone), light (highlight).
"""

NORMAL = dict(main="#2b7bb9", dark="#1d4f73", accent="#ff0080", light="#ffffff",
              green="#3a9a48", red="#d83a3a", yellow="#f5cc00", paper="#f4f8fa")
GREY = dict(main="#b4b8bb", dark="#8a9094", accent="#a4a8ab", light="#eeeeee",
            green="#a4a8ab", red="#a4a8ab", yellow="#c8cacc", paper="#eeeeee")


def handset(c, fill=None):
    f = fill or c["green"]
    return (f'<path d="M3.5 2.5 L6 2.5 L7 5.5 L5.5 7 Q7 9.5 9 10.5 L10.5 9 L13.5 10 L13.5 12.5 '
            f'Q12.5 14 10.5 13.5 Q5 12 2.5 6 Q2 3.5 3.5 2.5 Z" fill="{f}" stroke="{c["dark"]}"/>')


def envelope(c):
    return (f'<rect x="1.5" y="3.5" width="13" height="9" fill="{c["paper"]}" stroke="{c["dark"]}"/>'
            f'<path d="M1.5 3.5 L8 9 L14.5 3.5" fill="none" stroke="{c["main"]}"/>')


def person(c, fill=None, dx=0):
    f = fill or c["main"]
    return (f'<g transform="translate({dx} 0)"><circle cx="8" cy="5" r="3" fill="{c["yellow"]}" stroke="{c["dark"]}"/>'
            f'<path d="M2.5 14.5 Q2.5 9 8 9 Q13.5 9 13.5 14.5 Z" fill="{f}" stroke="{c["dark"]}"/></g>')


def folder(c, fill=None):
    f = fill or c["yellow"]
    return (f'<path d="M1.5 3.5 L6 3.5 L7.5 5 L14.5 5 L14.5 13.5 L1.5 13.5 Z" fill="{f}" stroke="{c["dark"]}"/>'
            f'<path d="M1.5 7 L14.5 7" stroke="{c["dark"]}" fill="none"/>')


def trash(c):
    return (f'<rect x="3.5" y="4.5" width="9" height="10" fill="{c["main"]}" stroke="{c["dark"]}"/>'
            f'<rect x="2.5" y="2.5" width="11" height="2" fill="{c["light"]}" stroke="{c["dark"]}"/>'
            f'<path d="M6.5 6.5 V12.5 M9.5 6.5 V12.5" stroke="{c["light"]}"/>')


def tray(c, arrow_down=True, fill=None):
    f = fill or c["main"]
    arrow = ('M8 1.5 V8 M5 5.5 L8 8.5 L11 5.5' if arrow_down else 'M8 8.5 V1.5 M5 4.5 L8 1.5 L11 4.5')
    return (f'<path d="M1.5 9.5 L5 9.5 L6 11 L10 11 L11 9.5 L14.5 9.5 L14.5 14.5 L1.5 14.5 Z" fill="{f}" stroke="{c["dark"]}"/>'
            f'<path d="{arrow}" stroke="{c["accent"]}" stroke-width="1.6" fill="none"/>')


def sheet(c):
    return (f'<path d="M3.5 1.5 L10 1.5 L12.5 4 L12.5 14.5 L3.5 14.5 Z" fill="{c["paper"]}" stroke="{c["dark"]}"/>'
            f'<path d="M5.5 6.5 H10.5 M5.5 9 H10.5 M5.5 11.5 H9" stroke="{c["main"]}"/>')


def plus_badge(c, x=11, y=11):
    return (f'<circle cx="{x}" cy="{y}" r="3.5" fill="{c["green"]}" stroke="{c["dark"]}"/>'
            f'<path d="M{x-2} {y} H{x+2} M{x} {y-2} V{y+2}" stroke="{c["light"]}" stroke-width="1.4"/>')


def pencil(c):
    return (f'<path d="M6 14 L5 11 L12 4 L14 6 L7 13 Z" fill="{c["yellow"]}" stroke="{c["dark"]}"/>'
            f'<path d="M5 11 L7 13" stroke="{c["dark"]}"/>')


def monitor(c):
    return (f'<rect x="1.5" y="2.5" width="13" height="9" fill="{c["main"]}" stroke="{c["dark"]}"/>'
            f'<rect x="3" y="4" width="10" height="6" fill="{c["light"]}"/>'
            f'<path d="M6 14.5 H10 M8 11.5 V14.5" stroke="{c["dark"]}" stroke-width="1.4"/>')


def sim(c):
    return (f'<path d="M3.5 1.5 L10 1.5 L12.5 4 L12.5 14.5 L3.5 14.5 Z" fill="{c["main"]}" stroke="{c["dark"]}"/>'
            f'<rect x="5.5" y="7.5" width="5" height="5" fill="{c["yellow"]}" stroke="{c["dark"]}"/>')


def mobile(c):
    return (f'<rect x="4.5" y="1.5" width="7" height="13" rx="1" fill="{c["main"]}" stroke="{c["dark"]}"/>'
            f'<rect x="5.5" y="3" width="5" height="6" fill="{c["light"]}"/>'
            f'<path d="M6 11 H10 M6 12.8 H10" stroke="{c["light"]}"/>')


def scissors(c):
    return (f'<circle cx="4.5" cy="12" r="2" fill="none" stroke="{c["dark"]}" stroke-width="1.3"/>'
            f'<circle cx="11.5" cy="12" r="2" fill="none" stroke="{c["dark"]}" stroke-width="1.3"/>'
            f'<path d="M5.5 10.5 L11 2 M10.5 10.5 L5 2" stroke="{c["main"]}" stroke-width="1.4"/>')


def copy(c):
    return (f'<rect x="1.5" y="1.5" width="8" height="10" fill="{c["paper"]}" stroke="{c["dark"]}"/>'
            f'<rect x="6.5" y="4.5" width="8" height="10" fill="{c["paper"]}" stroke="{c["main"]}"/>'
            f'<path d="M8.5 8 H12.5 M8.5 10.5 H12.5" stroke="{c["main"]}"/>')


def paste(c):
    return (f'<rect x="2.5" y="2.5" width="11" height="12" fill="{c["yellow"]}" stroke="{c["dark"]}"/>'
            f'<rect x="5.5" y="1.5" width="5" height="2.5" fill="{c["main"]}" stroke="{c["dark"]}"/>'
            f'<rect x="5.5" y="6.5" width="7" height="7" fill="{c["paper"]}" stroke="{c["main"]}"/>')


def cross(c, color=None, w=2.2):
    col = color or c["red"]
    return f'<path d="M3.5 3.5 L12.5 12.5 M12.5 3.5 L3.5 12.5" stroke="{col}" stroke-width="{w}" stroke-linecap="round"/>'


def download(c):
    return tray(c, True, c["main"])


def magnifier(c):
    return (f'<circle cx="6.5" cy="6.5" r="4.5" fill="{c["light"]}" stroke="{c["dark"]}" stroke-width="1.3"/>'
            f'<path d="M10 10 L14 14" stroke="{c["main"]}" stroke-width="2.4" stroke-linecap="round"/>')


def two_arrows(c):
    return (f'<path d="M2 5.5 H12 M9 2.5 L12 5.5 L9 8.5" stroke="{c["main"]}" stroke-width="1.6" fill="none"/>'
            f'<path d="M14 10.5 H4 M7 7.5 L4 10.5 L7 13.5" stroke="{c["accent"]}" stroke-width="1.6" fill="none"/>')


def arrow(c, direction="right", color=None):
    col = color or c["accent"]
    paths = {
        "right": "M2 8 H13 M9.5 4.5 L13 8 L9.5 11.5",
        "left": "M14 8 H3 M6.5 4.5 L3 8 L6.5 11.5",
        "down": "M8 2 V13 M4.5 9.5 L8 13 L11.5 9.5",
        "up": "M8 14 V3 M4.5 6.5 L8 3 L11.5 6.5",
    }
    return f'<path d="{paths[direction]}" stroke="{col}" stroke-width="1.8" fill="none" stroke-linecap="round"/>'


def reply(c):
    return envelope(c) + (f'<path d="M13 15 Q13 10 7 10 M9.5 7.5 L7 10 L9.5 12.5" stroke="{c["accent"]}" '
                          f'stroke-width="1.6" fill="none"/>')


def forward(c):
    return envelope(c) + (f'<path d="M3 15 Q3 10 9 10 M6.5 7.5 L9 10 L6.5 12.5" stroke="{c["accent"]}" '
                          f'stroke-width="1.6" fill="none"/>')


def floppy(c):
    return (f'<path d="M1.5 1.5 H12 L14.5 4 V14.5 H1.5 Z" fill="{c["main"]}" stroke="{c["dark"]}"/>'
            f'<rect x="4.5" y="1.5" width="7" height="4" fill="{c["light"]}" stroke="{c["dark"]}"/>'
            f'<rect x="3.5" y="8.5" width="9" height="6" fill="{c["paper"]}" stroke="{c["dark"]}"/>')


def paper_plane(c):
    return (f'<path d="M1.5 8 L14.5 1.5 L11 14 L7.5 9.5 Z" fill="{c["main"]}" stroke="{c["dark"]}"/>'
            f'<path d="M7.5 9.5 L14.5 1.5" stroke="{c["light"]}"/>')


def clock(c):
    return (f'<circle cx="8" cy="8" r="6.5" fill="{c["light"]}" stroke="{c["dark"]}" stroke-width="1.2"/>'
            f'<path d="M8 4 V8 L11 10" stroke="{c["main"]}" stroke-width="1.5" fill="none"/>')


def book(c):
    return (f'<rect x="2.5" y="1.5" width="11" height="13" fill="{c["main"]}" stroke="{c["dark"]}"/>'
            f'<rect x="4.5" y="1.5" width="1" height="13" fill="{c["dark"]}"/>'
            f'<circle cx="9.5" cy="6" r="1.8" fill="{c["yellow"]}"/>'
            f'<path d="M6.8 11.5 Q6.8 8.5 9.5 8.5 Q12.2 8.5 12.2 11.5 Z" fill="{c["light"]}"/>')


def globe(c):
    return (f'<circle cx="8" cy="8" r="6.5" fill="{c["main"]}" stroke="{c["dark"]}"/>'
            f'<path d="M1.5 8 H14.5 M8 1.5 Q4 8 8 14.5 M8 1.5 Q12 8 8 14.5" stroke="{c["light"]}" fill="none"/>')


def gear(c):
    teeth = "".join(
        f'<rect x="7" y="0.5" width="2" height="3.5" fill="{c["main"]}" stroke="{c["dark"]}" stroke-width="0.6" '
        f'transform="rotate({a} 8 8)"/>' for a in range(0, 360, 45))
    return teeth + (f'<circle cx="8" cy="8" r="5" fill="{c["main"]}" stroke="{c["dark"]}"/>'
                    f'<circle cx="8" cy="8" r="2" fill="{c["light"]}" stroke="{c["dark"]}"/>')


def info(c):
    return (f'<circle cx="8" cy="8" r="6.5" fill="{c["main"]}" stroke="{c["dark"]}"/>'
            f'<circle cx="8" cy="4.8" r="1.1" fill="{c["light"]}"/>'
            f'<rect x="7" y="7" width="2" height="5.5" fill="{c["light"]}"/>')


def door(c):
    return (f'<rect x="3.5" y="1.5" width="8" height="13" fill="{c["main"]}" stroke="{c["dark"]}"/>'
            f'<path d="M11.5 14.5 H14" stroke="{c["dark"]}"/><circle cx="9.5" cy="8" r="0.9" fill="{c["yellow"]}"/>')


def window(c):
    return (f'<rect x="1.5" y="2.5" width="13" height="11" fill="{c["light"]}" stroke="{c["dark"]}"/>'
            f'<rect x="1.5" y="2.5" width="13" height="3" fill="{c["main"]}" stroke="{c["dark"]}"/>')


def antenna(c, arcs=2, color=None):
    col = color or c["main"]
    out = (f'<path d="M8 7 L5 14.5 M8 7 L11 14.5 M6 11.5 H10" stroke="{c["dark"]}" fill="none"/>'
           f'<circle cx="8" cy="6" r="1.5" fill="{col}"/>')
    for i in range(arcs):
        r = 3 + 2 * i
        out += (f'<path d="M{8 - r} {6 - r * 0.2} Q8 {6 - r * 1.3} {8 + r} {6 - r * 0.2}" '
                f'stroke="{col}" stroke-width="1.2" fill="none"/>')
    return out


def key(c):
    return (f'<circle cx="5" cy="8" r="3.5" fill="{c["yellow"]}" stroke="{c["dark"]}"/>'
            f'<path d="M8.5 8 H14.5 M12.5 8 V11 M14 8 V10" stroke="{c["dark"]}" stroke-width="1.4"/>')


def shield(c):
    return (f'<path d="M8 1.5 L13.5 3.5 Q13.5 11 8 14.5 Q2.5 11 2.5 3.5 Z" fill="{c["main"]}" stroke="{c["dark"]}"/>'
            f'<path d="M8 3 V13" stroke="{c["light"]}"/>')


def star(c):
    return (f'<path d="M8 1.5 L9.9 6 L14.5 6.2 L10.9 9.2 L12.1 14 L8 11.3 L3.9 14 L5.1 9.2 L1.5 6.2 L6.1 6 Z" '
            f'fill="{c["yellow"]}" stroke="{c["dark"]}"/>')


def check(c, color=None):
    col = color or c["green"]
    return f'<path d="M2.5 8.5 L6.5 12.5 L13.5 3.5" stroke="{col}" stroke-width="2.4" fill="none" stroke-linecap="round"/>'


def plug(c):
    return (f'<rect x="4.5" y="5.5" width="7" height="6" rx="1" fill="{c["main"]}" stroke="{c["dark"]}"/>'
            f'<path d="M6.5 2 V5.5 M9.5 2 V5.5 M8 11.5 V15" stroke="{c["dark"]}" stroke-width="1.4"/>')


def ethernet(c):
    return (f'<rect x="1.5" y="3.5" width="13" height="10" fill="{c["main"]}" stroke="{c["dark"]}"/>'
            f'<path d="M4.5 13.5 V8.5 H6 V6.5 H10 V8.5 H11.5 V13.5 Z" fill="{c["light"]}" stroke="{c["dark"]}"/>')


def wifi(c, bars=3, color=None):
    col = color or c["main"]
    out = f'<circle cx="8" cy="13" r="1.5" fill="{col}"/>'
    for i in range(bars):
        r = 3.5 + 3 * i
        out += (f'<path d="M{8 - r * 0.8} {13 - r * 0.6} Q8 {13 - r * 1.3} {8 + r * 0.8} {13 - r * 0.6}" '
                f'stroke="{col}" stroke-width="1.6" fill="none" stroke-linecap="round"/>')
    return out


def pause(c, color=None):
    col = color or c["main"]
    return (f'<rect x="4" y="3" width="3" height="10" fill="{col}" stroke="{c["dark"]}" stroke-width="0.6"/>'
            f'<rect x="9" y="3" width="3" height="10" fill="{col}" stroke="{c["dark"]}" stroke-width="0.6"/>')


def cycle(c):
    return (f'<path d="M3 7 Q3 3 8 3 Q12 3 13 6 M10.5 5.5 L13 6.5 L13.8 3.8" stroke="{c["main"]}" stroke-width="1.5" fill="none"/>'
            f'<path d="M13 9 Q13 13 8 13 Q4 13 3 10 M5.5 10.5 L3 9.5 L2.2 12.2" stroke="{c["accent"]}" stroke-width="1.5" fill="none"/>')


def merge(c):
    return (f'<path d="M2 3 Q8 3 8 8 M2 13 Q8 13 8 8 H14 M11 5 L14 8 L11 11" stroke="{c["main"]}" '
            f'stroke-width="1.6" fill="none"/>')


def split(c):
    return (f'<path d="M2 8 H8 Q8 3 14 3 M8 8 Q8 13 14 13 M11.5 10.5 L14 13 L11.5 15" stroke="{c["accent"]}" '
            f'stroke-width="1.6" fill="none"/>')


def hourglass(c):
    return (f'<path d="M4.5 1.5 H11.5 L8.5 8 L11.5 14.5 H4.5 L7.5 8 Z" fill="{c["yellow"]}" stroke="{c["dark"]}"/>')


def medical_cross(c):
    return (f'<path d="M6 2 H10 V6 H14 V10 H10 V14 H6 V10 H2 V6 H6 Z" fill="{c["red"]}" stroke="{c["dark"]}"/>')


def cake(c):
    return (f'<rect x="2.5" y="8.5" width="11" height="6" fill="{c["accent"]}" stroke="{c["dark"]}"/>'
            f'<path d="M2.5 11 H13.5" stroke="{c["light"]}"/>'
            f'<path d="M5 8.5 V5 M8 8.5 V5 M11 8.5 V5" stroke="{c["dark"]}"/>'
            f'<path d="M5 3 V4 M8 3 V4 M11 3 V4" stroke="{c["yellow"]}" stroke-width="1.6"/>')


def house(c):
    return (f'<path d="M1.5 8 L8 2 L14.5 8" fill="none" stroke="{c["dark"]}" stroke-width="1.3"/>'
            f'<rect x="3.5" y="7.5" width="9" height="7" fill="{c["main"]}" stroke="{c["dark"]}"/>'
            f'<rect x="6.5" y="10.5" width="3" height="4" fill="{c["yellow"]}"/>')


def building(c):
    wins = "".join(f'<rect x="{x}" y="{y}" width="2" height="2" fill="{c["light"]}"/>'
                   for x in (5, 9) for y in (4, 7, 10))
    return f'<rect x="3.5" y="1.5" width="9" height="13" fill="{c["main"]}" stroke="{c["dark"]}"/>' + wins


def at_sign(c):
    return (f'<circle cx="8" cy="8" r="6" fill="none" stroke="{c["main"]}" stroke-width="1.5"/>'
            f'<circle cx="8" cy="8" r="2.3" fill="none" stroke="{c["accent"]}" stroke-width="1.5"/>'
            f'<path d="M10.3 6 V9.5 Q10.3 11 12 11" stroke="{c["accent"]}" stroke-width="1.5" fill="none"/>')


def fax(c):
    return (f'<rect x="1.5" y="6.5" width="13" height="8" fill="{c["main"]}" stroke="{c["dark"]}"/>'
            f'<rect x="4.5" y="1.5" width="7" height="6" fill="{c["paper"]}" stroke="{c["dark"]}"/>'
            f'<path d="M4 10 H8 M4 12 H8" stroke="{c["light"]}"/><circle cx="11.5" cy="11" r="1.2" fill="{c["yellow"]}"/>')


def picture(c):
    return (f'<rect x="1.5" y="2.5" width="13" height="11" fill="{c["light"]}" stroke="{c["dark"]}"/>'
            f'<path d="M2 13 L6 8 L9 11 L11 9 L14 13 Z" fill="{c["green"]}"/>'
            f'<circle cx="11" cy="5.5" r="1.5" fill="{c["yellow"]}"/>')


def film(c):
    holes = "".join(f'<rect x="{x}" y="{y}" width="1.5" height="1.5" fill="{c["light"]}"/>'
                    for x in (2.5, 12) for y in (3.5, 7, 10.5))
    return (f'<rect x="1.5" y="2.5" width="13" height="11" fill="{c["dark"]}"/>'
            f'<rect x="4.5" y="4" width="7" height="8" fill="{c["main"]}"/>' + holes)


def speaker(c, waves=0, color=None):
    col = color or c["main"]
    out = f'<path d="M1.5 6 H4.5 L8.5 2.5 V13.5 L4.5 10 H1.5 Z" fill="{col}" stroke="{c["dark"]}"/>'
    for i in range(waves):
        r = 2.5 + 2.2 * i
        out += f'<path d="M{9.5 + i * 2} {8 - r} Q{11 + r} 8 {9.5 + i * 2} {8 + r}" stroke="{c["dark"]}" fill="none"/>'
    return out


def note(c):
    return (f'<path d="M6 12 V3 L13 1.5 V10.5" stroke="{c["dark"]}" stroke-width="1.3" fill="none"/>'
            f'<ellipse cx="4.5" cy="12.5" rx="2.2" ry="1.7" fill="{c["main"]}"/>'
            f'<ellipse cx="11.5" cy="11" rx="2.2" ry="1.7" fill="{c["main"]}"/>')
