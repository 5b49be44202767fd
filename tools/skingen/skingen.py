#!/usr/bin/env python3
"""Writes the skin's SVG files (resources/skin/<id>.svg).

Every bitmap of the program is drawn here from the flat glyphs of glyphs.py
in the palette of the interface; run it after changing a drawing and commit
the SVG files it writes:

    python3 tools/skingen/skingen.py resources/skin
"""

import os
import sys

import glyphs as G
from glyphs import GREY, NORMAL

FRAME = "#dbeaef"
BLUE_HOT = "#0065ca"
BLUE_PRESSED = "#004d9d"
PINK = "#ff0080"
YELLOW = "#f5cc00"
BAR = "#dfdfdf"
OUT = {}


def put(image_id, width, height, what, body, background=None):
    bg = f'<rect width="{width}" height="{height}" fill="{background}"/>' if background else ""
    OUT[image_id] = (f'<!-- {what} -->\n'
                     f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
                     f'viewBox="0 0 {width} {height}">\n{bg}{body}\n</svg>\n')


def place(body, x, y, scale=1.0):
    return f'<g transform="translate({x} {y}) scale({scale})">{body}</g>'


def cell_back(state, w, h, radius=3):
    """Backgrounds of the four states of a bar button cell."""
    if state == "hot":
        return f'<rect x="0.5" y="0.5" width="{w-1}" height="{h-1}" rx="{radius}" fill="#eef6fb" stroke="{BLUE_HOT}"/>'
    if state == "checked":
        return f'<rect x="0.5" y="0.5" width="{w-1}" height="{h-1}" rx="{radius}" fill="#b9d6e6" stroke="{BLUE_PRESSED}"/>'
    return ""


def bar_strip(ids, w, h, glyph_list, what):
    """Four strips (normal, hot, disabled, checked) of w x h cells; None = empty slot."""
    names = ("normal", "hot", "disabled", "checked")
    for image_id, state in zip(ids, names):
        if image_id is None:
            continue
        body = ""
        for i, glyph in enumerate(glyph_list):
            if glyph is None:
                continue
            colours = GREY if state == "disabled" else NORMAL
            body += place(cell_back(state, w, h) , i * w, 0)
            dy = 1 if state == "checked" else 0
            body += place(glyph(colours), i * w + (w - 16) / 2, (h - 16) / 2 + dy)
        put(image_id, w * len(glyph_list), h, f"{what}, {state} state: one {w} x {h} cell per button", body)


def icon_strip(image_id, size, glyph_list, what, background=None):
    body = ""
    for i, glyph in enumerate(glyph_list):
        body += place(glyph(NORMAL), i * size + (size - 16 * size / 18) / 2 if size >= 18 else i * size,
                      (size - 16 * min(size, 18) / 18) / 2 if size >= 18 else 0,
                      min(size, 18) / 18 if size >= 18 else size / 16)
    put(image_id, size * len(glyph_list), size, what, body, background)


# ---- page toolbar: six 139 x 60 cells --------------------------------------
PAGE_GLYPHS = [
    lambda c: G.handset(c),
    lambda c: G.clock(c) + place(G.handset(c), 6, 6, 0.6),
    G.book,
    G.envelope,
    G.globe,
    G.gear,
]


def toolbar():
    looks = {
        137: ("normal", FRAME, "#9fc3d3"),
        138: ("hot", "#eef6fb", BLUE_HOT),
        139: ("disabled", FRAME, "#c0c0c0"),
        480: ("checked", "#b9d6e6", BLUE_PRESSED),
    }
    for image_id, (state, fill, edge) in looks.items():
        body = ""
        for i, glyph in enumerate(PAGE_GLYPHS):
            x = i * 139
            body += f'<rect x="{x + 0.5}" y="0.5" width="138" height="59" rx="4" fill="{fill}" stroke="{edge}"/>'
            colours = GREY if state == "disabled" else NORMAL
            dy = 2 if state == "checked" else 0
            body += place(glyph(colours), x + (139 - 44) / 2, 8 + dy, 2.75)
        put(image_id, 834, 60, f"Page toolbar, {state}: Main, Call History, Phonebook, Message, "
            "Connection, Settings (139 x 60 each)", body, FRAME)


# ---- status bar ------------------------------------------------------------
def status_icons():
    put(475, 20, 22, "Status bar background tile: frame colour with a light top edge",
        f'<rect width="20" height="22" fill="{FRAME}"/><rect width="20" height="1" fill="#ffffff"/>'
        f'<rect y="21" width="20" height="1" fill="#b7cdd6"/>')
    s = 18 / 16
    put(150, 18, 18, "Modem ready: green modem stick",
        place(G.plug(dict(NORMAL, main=NORMAL["green"])), 1, 1, s))
    put(412, 18, 18, "Modem not ready: grey modem stick with a red cross",
        place(G.plug(GREY), 1, 1, s) + place(G.cross(NORMAL), 6, 6, 0.7))
    put(547, 18, 18, "Message storage full: envelope with a red badge",
        place(G.envelope(NORMAL), 1, 1, s) + '<circle cx="14" cy="5" r="3.5" fill="#d83a3a"/>'
        '<rect x="13.3" y="2.5" width="1.4" height="3" fill="#fff"/><rect x="13.3" y="6.3" width="1.4" height="1.2" fill="#fff"/>')
    nets = {
        152: ("No network service: grey mast with a cross", 0, GREY, True),
        546: ("Network type: basic data, mast with one wave", 1, NORMAL, False),
        545: ("Network type: enhanced data, mast with two waves", 2, NORMAL, False),
        548: ("Network type: third generation, mast with three waves", 3, NORMAL, False),
        549: ("Network type: high speed, mast with three waves in green", 3, dict(NORMAL, main=NORMAL["green"]), False),
        596: ("Network type: newest generation, mast with three pink waves", 3, dict(NORMAL, main=PINK), False),
        569: ("Network type unknown: mast with a grey wave", 1, GREY, False),
    }
    for image_id, (what, arcs, colours, crossed) in nets.items():
        body = place(G.antenna(colours, arcs), 1, 1, s)
        if crossed:
            body += place(G.cross(NORMAL), 8, 8, 0.6)
        put(image_id, 18, 18, what, body)
    for level in range(6):
        bars = ""
        for b in range(5):
            h = 3 + b * 3
            fill = NORMAL["main"] if b < level else "#c8d4da"
            bars += f'<rect x="{10.5 + b * 5}" y="{16.5 - h}" width="3" height="{h}" fill="{fill}" stroke="#1d4f73" stroke-width="0.6"/>'
        put(406 + level, 36, 18, f"Signal strength, {level} of 5 bars, beside a mast",
            place(G.antenna(NORMAL, 0), 0, 1, 0.6 * 18 / 16 * 1.2) + bars)
    for index, image_id in enumerate((155, 448, 449, 450, 451, 452, 453)):
        body = place(G.speaker(NORMAL if index else GREY, 0), 1, 1, s)
        if index == 0:
            body += place(G.cross(NORMAL), 12, 5, 0.5)
        for b in range(6):
            h = 2 + b * 2
            fill = NORMAL["main"] if b < index else "#c8d4da"
            body += f'<rect x="{19.5 + b * 4.3}" y="{16.5 - h}" width="3" height="{h}" fill="{fill}"/>'
        put(image_id, 46, 18, f"Speech volume, {index} of 6 steps: speaker and a rising scale", body)


# ---- tray and program icons ------------------------------------------------
def tray_icons():
    def base(colours):
        return place(G.mobile(colours), 2, 0, 2.0)
    put(128, 32, 32, "Program and tray icon, modem ready: blue handset device with a green dot",
        base(NORMAL) + '<circle cx="25" cy="25" r="6" fill="#3a9a48" stroke="#1d4f73"/>')
    put(532, 32, 32, "Tray icon, modem not ready: grey handset device",
        base(GREY) + '<circle cx="25" cy="25" r="6" fill="#c0c0c0" stroke="#8a9094"/>')
    put(533, 32, 32, "Tray icon, ringing (first frame): green handset with waves",
        place(G.handset(NORMAL), 0, 4, 1.6) + '<path d="M22 4 Q28 8 28 14 M19 7 Q24 10 24 14" stroke="#ff0080" stroke-width="2" fill="none"/>')
    put(534, 32, 32, "Tray icon, ringing (second frame): green handset lifted",
        place(G.handset(NORMAL), 4, 2, 1.6))
    put(535, 32, 32, "Tray icon, unread messages: envelope over the device",
        base(NORMAL) + place(G.envelope(NORMAL), 12, 14, 1.2))
    put(536, 32, 32, "Tray icon, missed calls: handset with a red arrow",
        base(NORMAL) + place(G.handset(dict(NORMAL, green=NORMAL["red"])), 12, 14, 1.2))


# ---- dialogs ---------------------------------------------------------------
def dialogs():
    for i in range(4):
        body = ""
        for k in range(8):
            lit = (k - i * 2) % 8
            shade = ["#0065ca", "#3f8ad6", "#7eb0e2", "#b9d6e6"][min(lit, 3)]
            body += (f'<circle cx="22.5" cy="8" r="4" fill="{shade}" '
                     f'transform="rotate({k * 45} 22.5 22.5)"/>')
        put(589 + i, 45, 45, f"Wait animation frame {i + 1} of 4: ring of dots, lit dot moved on by 90 degrees", body, FRAME)
    put(334, 300, 26, "Popup caption background: flat blue band with a light top line",
        '<rect width="300" height="26" fill="#2b7bb9"/><rect width="300" height="1" fill="#7eb0e2"/>'
        '<rect y="25" width="300" height="1" fill="#1d4f73"/>')
    put(442, 18, 18, "Popup title mark of the phonebook: open address book", place(G.book(NORMAL), 1, 1, 18 / 16))
    put(333, 18, 18, "Popup title mark of messages: envelope", place(G.envelope(NORMAL), 1, 1, 18 / 16))
    for image_id, (fill, what) in {335: ("#2b7bb9", "normal"), 336: ("#d83a3a", "lit"),
                                   338: ("#8e1f1f", "pressed")}.items():
        put(image_id, 16, 16, f"Popup close button, {what}: white cross on a square",
            f'<rect x="0.5" y="0.5" width="15" height="15" rx="2" fill="{fill}" stroke="#ffffff"/>'
            + place(G.cross(NORMAL, "#ffffff", 2), 2, 2, 0.75))
    put(309, 197, 241, "Phone panel screen (the sub-panels' place): pale display face with a thin frame",
        '<rect width="197" height="241" fill="#e9f4f7"/><rect x="0.5" y="0.5" width="196" height="240" '
        'fill="none" stroke="#9fc3d3"/><rect y="0" width="197" height="18" fill="#d4e8ef"/>')
    put(470, 240, 440, "Phone panel background: frame colour with a darker band at the keypad",
        f'<rect width="240" height="440" fill="{FRAME}"/><rect y="290" width="240" height="150" fill="#cfe2e9"/>'
        '<rect x="239" width="1" height="440" fill="#9fc3d3"/>')
    put(481, 36, 18, "Phone panel badges: missed call (red handset), unread message (envelope)",
        place(G.handset(dict(NORMAL, green=NORMAL["red"])), 1, 1, 18 / 16)
        + place(G.envelope(NORMAL), 19, 1, 18 / 16))


# ---- controls --------------------------------------------------------------
def controls():
    faces = {178: ("#f4f8fa", "#5b8fa8", "normal"), 179: ("#eef6fb", BLUE_HOT, "lit"),
             177: ("#eeeeee", "#c0c0c0", "disabled"), 180: ("#b9d6e6", BLUE_PRESSED, "pressed")}
    for image_id, (fill, edge, what) in faces.items():
        put(image_id, 75, 23, f"Push button face, {what}: rounded flat face with an outline",
            f'<rect x="0.5" y="0.5" width="74" height="22" rx="3" fill="{fill}" stroke="{edge}"/>')
    put(319, 8, 8, "Header sort mark, ascending: small upward triangle",
        '<path d="M4 1 L7.5 7 L0.5 7 Z" fill="#1d4f73"/>')
    put(320, 8, 8, "Header sort mark, descending: small downward triangle",
        '<path d="M0.5 1 L7.5 1 L4 7 Z" fill="#1d4f73"/>')
    put(482, 4, 22, "List header and tab tile: light band with a darker bottom line",
        '<rect width="4" height="22" fill="#eaf3f6"/><rect y="21" width="4" height="1" fill="#9fc3d3"/>'
        '<rect y="0" width="4" height="1" fill="#ffffff"/>')
    put(476, 20, 11, "Volume slider thumb: blue rounded bar",
        '<rect x="0.5" y="0.5" width="19" height="10" rx="3" fill="#2b7bb9" stroke="#1d4f73"/>'
        '<path d="M6 5.5 H14" stroke="#ffffff"/>')
    put(479, 20, 11, "Volume slider thumb, disabled: grey rounded bar",
        '<rect x="0.5" y="0.5" width="19" height="10" rx="3" fill="#c0c0c0" stroke="#8a9094"/>')
    put(477, 24, 120, "Volume slider channel: narrow groove down the middle",
        '<rect x="10.5" y="0.5" width="3" height="119" rx="1.5" fill="#9fc3d3" stroke="#5b8fa8"/>')
    put(478, 24, 120, "Volume slider channel, disabled: grey groove",
        '<rect x="10.5" y="0.5" width="3" height="119" rx="1.5" fill="#dddddd" stroke="#c0c0c0"/>')
    put(484, 4, 20, "Menu item background tile: white with a pale icon column edge",
        '<rect width="4" height="20" fill="#fbfdfe"/>')
    put(485, 16, 16, "Menu check mark on white", place(G.check(NORMAL), 0, 0), "#ffffff")
    menu = [G.window, G.info, G.handset, G.clock, G.book, G.envelope, G.globe, G.gear, G.door]
    names = ["open window", "about", "main page handset", "call history clock", "phonebook",
             "message", "connection globe", "settings gear", "exit door"]
    for i, (glyph, name) in enumerate(zip(menu, names)):
        put(520 + i, 16, 16, f"Menu row icon {i}: {name}, on white", glyph(NORMAL), "#ffffff")


# ---- call UI ---------------------------------------------------------------
def keypad():
    keys = "123456789*0#p+w"
    looks = [("#f4f8fa", "#5b8fa8", "#1d4f73"), ("#eef6fb", BLUE_HOT, BLUE_HOT),
             ("#eeeeee", "#c0c0c0", "#a0a0a0"), ("#b9d6e6", BLUE_PRESSED, BLUE_PRESSED)]
    body = ""
    for row, k in enumerate(keys):
        for col, (fill, edge, ink) in enumerate(looks):
            x, y = col * 65, row * 36
            body += f'<rect x="{x + 1.5}" y="{y + 1.5}" width="62" height="33" rx="6" fill="{fill}" stroke="{edge}"/>'
            label = {"*": "\u2217"}.get(k, k)
            body += (f'<text x="{x + 32.5}" y="{y + 25}" font-family="DejaVu Sans, sans-serif" font-size="19" '
                     f'font-weight="bold" text-anchor="middle" fill="{ink}">{label}</text>')
    put(474, 260, 540, "Keypad faces: keys 1-9, *, 0, #, p, +, w in rows; states normal, lit, disabled, "
        "pressed in columns (65 x 36 each)", body)
    states = {419: "normal", 425: "lit", 424: "disabled", 426: "pressed"}
    for ids, colour, what in (((419, 425, 424, 426), "green", "Call / OK button"),
                              ((420, 422, 421, 423), "red", "End / cancel button")):
        for image_id, state in zip(ids, ("normal", "lit", "disabled", "pressed")):
            fill = {"normal": NORMAL[colour], "lit": "#5fc06b" if colour == "green" else "#ec6a6a",
                    "disabled": "#c0c0c0", "pressed": "#2a7034" if colour == "green" else "#8e1f1f"}[state]
            hand = G.handset(dict(NORMAL, green="#ffffff", dark="#ffffff"))
            if colour == "red":
                hand = f'<g transform="rotate(135 8 8)">{hand}</g>'
            put(image_id, 60, 36, f"{what}, {state}: white handset on a {colour} face",
                f'<rect x="0.5" y="0.5" width="59" height="35" rx="8" fill="{fill}" stroke="#1d4f73"/>'
                + place(hand, 19, 7, 1.35))
    del states


CALL_STATES = [
    lambda c: G.handset(c) + place(G.arrow(c, "down"), 7, 0, 0.55),
    lambda c: G.handset(c) + place(G.hourglass(c), 8, 0, 0.5),
    lambda c: G.handset(c) + place(G.arrow(c, "up"), 7, 0, 0.55),
    lambda c: G.handset(c),
    lambda c: G.person(c, dx=-3) + place(G.person(c), 5, 2, 0.8),
    lambda c: G.handset(dict(c, green=c["yellow"])) + place(G.pause(c), 8, 0, 0.5),
    lambda c: G.person(dict(c, main=c["yellow"]), dx=-3) + place(G.pause(c), 8, 0, 0.5),
    G.medical_cross,
]


def call_ui():
    body = "".join(place(g(NORMAL), i * 32, 0, 2.0) for i, g in enumerate(CALL_STATES))
    put(464, 256, 32, "Call view icons (32 x 32): incoming, waiting, dialling, active, active conference, "
        "held, held conference, emergency", body)
    body = "".join(place(g(NORMAL), i * 16, 0) for i, g in enumerate(CALL_STATES))
    put(314, 128, 16, "Call list icons (16 x 16): incoming, waiting, dialling, active, active conference, "
        "held, held conference, emergency", body)
    commands = [
        G.cycle, G.pause,
        lambda c: G.handset(c) + place(G.arrow(c, "up", c["green"]), 7, 0, 0.55),
        G.merge, G.split,
        lambda c: G.handset(c) + place(G.two_arrows(c), 6, 6, 0.6),
        lambda c: G.handset(dict(c, green=c["red"])) + place(G.cross(c), 8, 0, 0.5),
        lambda c: G.arrow(c, "right") + place(G.handset(c), 0, 6, 0.6),
        lambda c: G.handset(c) + place(G.arrow(c, "right"), 6, 6, 0.6),
        lambda c: G.handset(dict(c, green=c["red"])),
        lambda c: G.handset(dict(c, green=c["red"])) + place(G.check(c, c["main"]), 8, 0, 0.5),
        lambda c: G.handset(dict(c, green=c["red"])) + place(G.pause(c), 8, 0, 0.5),
    ]
    bar_strip((330, 331, 329, 328), 25, 24, commands,
              "Call list command bar: swap, hold, answer, join, extract, replace, reject, deflect, transfer, "
              "release selected, release active, release held")
    icon_strip(492, 18, [
        lambda c: G.handset(dict(c, green=c["red"])) + place(G.arrow(c, "down", c["red"]), 7, 0, 0.55),
        lambda c: G.handset(c) + place(G.arrow(c, "down"), 7, 0, 0.55),
        lambda c: G.handset(c) + place(G.arrow(c, "up"), 7, 0, 0.55),
        G.clock,
    ], "Call history folder icons (18 x 18): missed, received, dialled, history")
    bar_strip((494, 493, 495, 496), 25, 24, [
        G.handset, G.paper_plane, G.floppy, lambda c: G.cross(c)],
        "Call history bar: call, send message, save to phonebook, delete")


# ---- phonebook and messages ------------------------------------------------
def call_popups():
    """The pictures of the phone panel's popups and question box (48 x 48)."""
    def disc(fill, glyph, scale=2.0):
        return (f'<circle cx="24" cy="24" r="22.5" fill="{fill}" stroke="#1d4f73"/>'
                + place(glyph, 24 - 8 * scale, 24 - 8 * scale, scale))
    white = dict(NORMAL, main="#ffffff", dark="#ffffff", green="#ffffff", red="#ffffff")
    bang = ('<rect x="21.5" y="14" width="5" height="17" rx="2" fill="#1d4f73"/>'
            '<circle cx="24" cy="36" r="3" fill="#1d4f73"/>')
    put(465, 48, 48, "Popup picture: warning, a dark exclamation mark on a yellow triangle",
        '<path d="M24 3 L46 44 L2 44 Z" fill="#f5cc00" stroke="#1d4f73" stroke-linejoin="round"/>' + bang)
    put(466, 48, 48, "Popup picture: error, a white cross on a red disc", disc(NORMAL["red"], G.cross(white, "#ffffff", 2.6)))
    question = ('<path d="M17 18 C17 10 31 10 31 18 C31 24 24 24 24 30" fill="none" stroke="#ffffff" '
                'stroke-width="5" stroke-linecap="round"/><circle cx="24" cy="37" r="3" fill="#ffffff"/>')
    put(467, 48, 48, "Popup picture: question, a white question mark on a blue disc",
        f'<circle cx="24" cy="24" r="22.5" fill="{NORMAL["main"]}" stroke="#1d4f73"/>' + question)
    put(468, 48, 48, "Popup picture: information on a light disc", disc("#eef6fb", G.info(NORMAL)))
    put(469, 48, 48, "Popup picture: progress, an hourglass on a light disc", disc("#eef6fb", G.hourglass(NORMAL)))
    put(500, 48, 48, "Popup picture: incoming call, a handset with a downward arrow on a green disc",
        disc(NORMAL["green"], G.handset(white) + place(G.arrow(white, "down", "#ffffff"), 7, 0, 0.55)))
    put(501, 48, 48, "Popup picture: calling, a handset with an upward arrow on a blue disc",
        disc(NORMAL["main"], G.handset(white) + place(G.arrow(white, "up", "#ffffff"), 7, 0, 0.55)))


def pages():
    folders = [G.mobile, G.monitor, G.trash,
               lambda c: G.tray(c, True), lambda c: G.tray(c, False),
               lambda c: G.envelope(c) + place(G.check(c), 6, 6, 0.6),
               lambda c: G.sheet(c) + place(G.pencil(c), 4, 4, 0.75),
               lambda c: G.folder(c) + place(G.person(c), 6, 6, 0.55),
               G.folder,
               lambda c: G.antenna(c, 2)]
    icon_strip(413, 18, folders, "Folder icons (18 x 18): handset, PC, trash can, inbox, outbox, sent, draft, "
               "personal folder, user folder, broadcast")
    rows = [G.monitor, G.sim, G.mobile,
            lambda c: G.sheet(c),
            lambda c: G.mobile(c) + place(G.envelope(c), 5, 6, 0.65),
            lambda c: G.mobile(c) + place(G.envelope(GREY), 5, 6, 0.65),
            lambda c: G.envelope(c) + place(G.check(c), 6, 6, 0.6),
            lambda c: G.envelope(c) + place(G.cross(c), 7, 7, 0.55),
            lambda c: G.sim(c) + place(G.envelope(c), 5, 6, 0.65),
            lambda c: G.sim(c) + place(G.envelope(GREY), 5, 6, 0.65)]
    icon_strip(339, 18, rows, "Message and contact row icons (18 x 18): PC, SIM, handset, other storage, "
               "handset unread, handset read, sent, send failed, SIM unread, SIM read")
    new_contact = lambda c: G.person(c) + place(G.plus_badge(c), 4, 4, 0.75)
    bar_strip((444, 446, 445, 447), 25, 24, [
        new_contact, None, G.scissors, G.copy, G.paste, lambda c: G.cross(c), G.download, None,
        G.handset, G.magnifier, G.two_arrows],
        "Phonebook bar: new contact, gap, cut, copy, paste, delete, download, gap, call, search, import and export")
    new_message = lambda c: G.envelope(c) + place(G.plus_badge(c), 4, 4, 0.75)
    bar_strip((315, 316, 317, 318), 25, 24, [
        new_message, None, G.reply, G.forward, G.scissors, G.copy, G.paste, lambda c: G.cross(c), None],
        "Message page bar: new message, gap, reply, forward, cut, copy, paste, delete, gap")
    bar_strip((416, 417, 415, 418), 26, 26, [
        G.paper_plane, G.floppy, G.scissors, G.copy, G.paste, None, None, None, None],
        "Message editor bar: send, save, cut, copy, paste, four empty slots")
    bar_strip((344, 345, None, 346), 25, 24, [new_message, G.reply, G.forward],
              "Message reader bar: new message, reply, forward")
    caption = [G.person, G.mobile, G.house, G.building, G.at_sign,
               lambda c: G.building(c) + place(G.handset(c), 6, 6, 0.6), G.fax, G.cake]
    body = "".join(place(g(NORMAL), i * 17 + 0.5, 1) for i, g in enumerate(caption))
    put(435, 136, 18, "Contact caption row icons (17 x 18): name, mobile, home, company, email, office, fax, "
        "birthday", body, FRAME)
    put(321, 48, 48, "Message header picture: large envelope with a pink edge",
        place(G.envelope(dict(NORMAL, main=PINK)), 0, 0, 3.0))
    icon_strip(323, 16, [G.picture, G.film, G.speaker, G.note],
               "Message object icons (16 x 16): picture, animation, sound, melody")


# ---- connections -----------------------------------------------------------
def connections():
    icon_strip(552, 16, [
        lambda c: G.handset(c) + place(G.globe(c), 8, 0, 0.5),
        lambda c: G.wifi(c, 3),
        G.ethernet,
        G.star], "Connection icons (16 x 16): dial-up, Wi-Fi, network interface, default profile mark")
    for size, infra, adhoc, overlay in ((13, 582, 584, 586), (16, 583, 585, 587)):
        s = size / 16
        body_i = body_a = ""
        for bucket in range(5):
            body_i += place(G.wifi(NORMAL if bucket else GREY, max(bucket, 1) if bucket < 4 else 3)
                            + (place(G.wifi(dict(NORMAL, main=NORMAL["green"]), 3), 0, 0) if bucket == 4 else ""),
                            bucket * size, 0, s)
            body_a += place(G.mobile(NORMAL if bucket else GREY) + place(G.wifi(NORMAL if bucket else GREY, max(bucket, 1) if bucket < 4 else 3), 4, 0, 0.55),
                            bucket * size, 0, s)
        put(infra, 5 * size, size, f"Wi-Fi infrastructure network ({size} x {size}), signal 0 to 4: "
            "waves lit by strength, on white", body_i, "#ffffff")
        put(adhoc, 5 * size, size, f"Wi-Fi ad hoc network ({size} x {size}), signal 0 to 4: device with "
            "waves lit by strength, on white", body_a, "#ffffff")
        overlays = [G.key, G.shield, G.star, G.check]
        body = "".join(place(place(g(NORMAL), 0, 0, 0.55), k * size + size * 0.45, size * 0.45, s)
                       for k, g in enumerate(overlays))
        put(overlay, 4 * size + size, size, f"Wi-Fi overlays ({size} x {size}) in the lower right corner: "
            "key, 802.1X shield, profile star, connected check; fifth cell empty; white is transparent",
            body, "#ffffff")


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else "resources/skin"
    for build in (toolbar, status_icons, tray_icons, dialogs, controls, keypad, call_ui, call_popups, pages, connections):
        build()
    os.makedirs(out_dir, exist_ok=True)
    for image_id, text in sorted(OUT.items()):
        with open(os.path.join(out_dir, f"{image_id}.svg"), "w", encoding="utf-8") as f:
            f.write(text)
    print(f"{len(OUT)} images written to {out_dir}")


if __name__ == "__main__":
    main()
