#!/usr/bin/python3
"""Checks the SMS corpus with python3-gammu as an independent decoder.

    sms_corpus_check.py CORPUS                 every PDU decodes in gammu to the row's fields
    sms_corpus_check.py --emit-gammu CORPUS    appends the rows gammu's encoder builds

Exit status 77 when python3-gammu is not installed (the test is skipped).

Two quirks of python3-gammu are allowed for: a GSM text with extension
characters comes back padded to its septet count with a NUL and stray
characters (the text before the NUL is compared), and decoding an iMelody
element reports the message as "Unknown" without the melody (the element's
bytes are checked in the header gammu split off instead).
"""

import datetime
import sys

try:
    import gammu
except ImportError:
    print("python3-gammu is not installed: skipped")
    sys.exit(77)

CODINGS = {0: "Default_No_Compression", 4: "8bit", 8: "Unicode_No_Compression"}
TEXT_IDS = ("ConcatenatedTextLong", "ConcatenatedAutoTextLong", "ConcatenatedTextLong16bit",
            "ConcatenatedAutoTextLong16bit", "Text")


# ---- corpus rows -------------------------------------------------------------

def unescape(text):
    out, i = bytearray(), 0
    raw = text.encode("utf-8")
    while i < len(raw):
        c = raw[i]
        if c == 0x5C and i + 1 < len(raw):
            e = chr(raw[i + 1])
            if e == "x":
                out.append(int(raw[i + 2:i + 4], 16))
                i += 4
                continue
            out += {"t": b"\t", "n": b"\n", "r": b"\r"}.get(e, e.encode())
            i += 2
            continue
        out.append(c)
        i += 1
    return out.decode("utf-8")


def escape(text):
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch in "\t\n\r":
            out.append({"\t": "\\t", "\n": "\\n", "\r": "\\r"}[ch])
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append("\\x%02X" % ord(ch))
        else:
            out.append(ch)
    return "".join(out)


def field(value):
    return "" if value == "-" else value


def read_corpus(path):
    groups = []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cols = line.split("\t")
            if len(cols) != 11:
                raise SystemExit("%s:%d: expected 11 columns, found %d" % (path, n, len(cols)))
            row = {
                "id": cols[0], "origin": cols[1], "layout": cols[2], "coding": int(cols[3]),
                "smsc": field(cols[4]), "number": field(cols[5]), "time": field(cols[6]),
                "udh": bytes.fromhex(field(cols[7])), "text": unescape(field(cols[8])),
                "ems": field(cols[9]), "pdu": cols[10], "line": n,
            }
            if not groups or groups[-1][0]["id"] != row["id"]:
                groups.append([])
            groups[-1].append(row)
    return groups


def format_row(r):
    cols = [r["id"], r["origin"], r["layout"], str(r["coding"]), r["smsc"] or "-", r["number"] or "-",
            r["time"] or "-", r["udh"].hex().upper() or "-", escape(r["text"]) or "-", r["ems"] or "-",
            r["pdu"]]
    return "\t".join(cols)


# ---- EMS element descriptions ------------------------------------------------

def parse_ems(desc):
    items = []
    for item in filter(None, desc.split(";")):
        f = item.split(":")
        items.append((f[0], f[1:]))
    return items


def pixels_of(data, width, height):
    """Rows of 0/1, most significant bit first, each row a whole number of octets."""
    per_row = (width + 7) // 8
    return [[(data[y * per_row + x // 8] >> (7 - x % 8)) & 1 for x in range(width)] for y in range(height)]


def pixels_of_xpm(xpm):
    head = xpm[0].split()
    width, height, colours = int(head[0]), int(head[1]), int(head[2])
    black = [line[:1] for line in xpm[1:1 + colours] if b"Black" in line]
    rows = xpm[1 + colours:1 + colours + height]
    return [[1 if bytes([c]) in black else 0 for c in row[:width]] for row in rows]


def expected_frames(kind, args):
    if kind in ("pic16", "pic32"):
        size = int(kind[3:])
        return "EMSFixedBitmap", [pixels_of(bytes.fromhex(args[1]), size, size)]
    if kind == "picv":
        width, height = int(args[1]), int(args[2])
        return "EMSVariableBitmap", [pixels_of(bytes.fromhex(args[3]), width, height)]
    size = int(kind[4:])
    data = bytes.fromhex(args[1])
    frame = size * size // 8
    return "EMSAnimation", [pixels_of(data[i * frame:(i + 1) * frame], size, size) for i in range(4)]


def style_of(mode):
    mode = int(mode, 16)
    style = {"Bold": (mode >> 4) & 1, "Italic": (mode >> 5) & 1, "Underlined": (mode >> 6) & 1,
             "Strikethrough": (mode >> 7) & 1, "Large": int(mode & 0x0C == 4), "Small": int(mode & 0x0C == 8),
             "Left": int(mode & 3 == 0), "Center": int(mode & 3 == 1), "Right": int(mode & 3 == 2)}
    return style


# ---- checks ------------------------------------------------------------------

class Checker:
    def __init__(self):
        self.failures = 0

    def expect(self, ok, where, what, got=None, want=None):
        if not ok:
            self.failures += 1
            detail = "" if got is None else ": got %r, want %r" % (got, want)
            print("%s: %s%s" % (where, what, detail))

    def row(self, r):
        where = "line %d (%s)" % (r["line"], r["id"])
        try:
            d = gammu.DecodePDU(bytes.fromhex(r["pdu"]), SMSC=True)
        except gammu.GSMError as e:
            self.expect(False, where, "gammu refuses the PDU: %s" % e.args[0].get("Text"))
            return None
        self.expect(d["Type"] == r["layout"].capitalize(), where, "type", d["Type"], r["layout"])
        self.expect(d["Number"] == r["number"], where, "number", d["Number"], r["number"])
        self.expect(d["SMSC"]["Number"] == r["smsc"], where, "service centre", d["SMSC"]["Number"], r["smsc"])
        self.expect(d["Coding"] == CODINGS[r["coding"]], where, "coding", d["Coding"], CODINGS[r["coding"]])
        udh = bytes([len(r["udh"])]) + r["udh"] if r["udh"] else b""
        self.expect(d["UDH"]["Text"] == udh, where, "user-data header", d["UDH"]["Text"].hex(), udh.hex())
        if len(r["udh"]) == 5 and r["udh"][:2] == b"\x00\x03":  # gammu names only a bare concatenation header
            concat = (d["UDH"]["ID8bit"], d["UDH"]["AllParts"], d["UDH"]["PartNumber"])
            want = tuple(r["udh"][2:5])
            self.expect(concat == want, where, "concatenation (reference, parts, part)", concat, want)
        text = d["Text"]
        if r["coding"] == 4:
            want = r["text"].encode("latin-1")
        else:
            want = r["text"]
            if r["coding"] == 0:
                text = text.split("\x00", 1)[0]
        self.expect(text == want, where, "text", text, want)
        if r["layout"] == "DELIVER":
            want_time = datetime.datetime.strptime(r["time"][:19], "%Y/%m/%d %H:%M:%S")
            self.expect(d["DateTime"] == want_time, where, "time stamp", d["DateTime"], want_time)
        return d

    def group(self, rows, decoded):
        first = rows[0]
        where = "line %d (%s)" % (first["line"], first["id"])
        if (len(rows) == 1 and not first["ems"]) or None in decoded:
            return
        res = gammu.DecodeSMS(decoded)
        self.expect(res is not None, where, "gammu links the parts")
        if res is None:
            return
        entries = res["Entries"]
        text = "".join(e["Buffer"] for e in entries if isinstance(e.get("Buffer"), str))
        want = "".join(r["text"] for r in rows)
        self.expect(text == want, where, "message text", text, want)
        self.elements(where, rows, res, entries)

    def elements(self, where, rows, res, entries):
        objects = [e for e in entries if e["ID"] not in TEXT_IDS]
        formats = [e for e in entries if e["ID"] in TEXT_IDS and any(e.get(k) for k in style_of("0"))]
        headers = b"".join(d_udh for d_udh in (bytes([len(r["udh"])]) + r["udh"] for r in rows))
        position = {}
        chars = 0
        for e in entries:
            if e["ID"] in TEXT_IDS:
                chars += len(e["Buffer"]) if isinstance(e.get("Buffer"), str) else 0
            else:
                position[id(e)] = chars
        for kind, args in parse_ems(rows[0]["ems"]):
            if kind == "fmt":
                want = style_of(args[2])
                match = [e for e in formats if all(int(e.get(k, 0)) == v for k, v in want.items())]
                self.expect(bool(match), where, "text format %s" % ":".join(args))
                continue
            if kind == "melody":
                self.expect(res["Unknown"] == 1, where, "gammu sets a melody aside")
                self.expect(bytes.fromhex(args[1]) in headers, where, "melody bytes in the header")
                continue
            if kind in ("sound", "anim"):
                ident = "EMSPredefinedSound" if kind == "sound" else "EMSPredefinedAnimation"
                match = [e for e in objects if e["ID"] == ident and e["Number"] == int(args[1])]
            else:
                ident, frames = expected_frames(kind, args)
                match = [e for e in objects if e["ID"] == ident and
                         [pixels_of_xpm(b["XPM"]) for b in e["Bitmap"]] == frames]
            self.expect(bool(match), where, "%s %s" % (kind, args[:2]))
            if match and ident != "EMSVariableBitmap":
                self.expect(position[id(match[0])] == int(args[0]), where, "%s position" % kind,
                            position[id(match[0])], int(args[0]))
            for m in match[:1]:
                objects.remove(m)
        self.expect(not objects, where, "no further elements", [e["ID"] for e in objects], [])


def check(path):
    groups = read_corpus(path)
    origins = {r["origin"] for g in groups for r in g}
    if origins != {"ours", "gammu"}:
        raise SystemExit("%s: rows of both origins expected, found %s" % (path, sorted(origins)))
    checker = Checker()
    for rows in groups:
        decoded = [checker.row(r) for r in rows]
        checker.group(rows, decoded)
    count = sum(len(g) for g in groups)
    if checker.failures:
        print("%d of the corpus checks failed" % checker.failures)
        return 1
    print("gammu agrees with all %d PDUs of %d messages" % (count, len(groups)))
    return 0


# ---- rows built by gammu's encoder ---------------------------------------------

TEMPLATE = "001501039121F300000B02E834"


def message(number, text, coding, layout="Submit"):
    m = dict(gammu.DecodePDU(bytes.fromhex(TEMPLATE), SMSC=True))
    m["SMSC"] = {"Location": 0, "Number": "", "Validity": "Max"}
    m["Number"] = number
    m["Text"] = text
    m["Coding"] = CODINGS[coding]
    m["Type"] = layout
    return m


def row(ident, layout, coding, number, text, pdu, udh=b"", smsc="", time="", ems=""):
    return {"id": ident, "origin": "gammu", "layout": layout, "coding": coding, "smsc": smsc,
            "number": number, "time": time, "udh": udh, "text": text, "ems": ems, "pdu": pdu.hex().upper()}


def single_rows():
    rows = []
    for ident, coding, text in (("gammu-plain", 0, "Hello from gammu @ 100%"),
                                ("gammu-extension", 0, "a{b}[c]~|\\^\u20ac"),
                                ("gammu-ucs2", 8, "\u4f60\u597d\uff0c\u4e16\u754c\uff01")):
        m = message("+4915112345678", text, coding)
        rows.append(row(ident, "SUBMIT", coding, m["Number"], text, gammu.EncodePDU(m)))
    greek = "\u0394\u03a6\u0393\u039b\u03a9\u03a0\u03a8\u03a3\u0398\u039e"
    for i, ch in enumerate(greek):
        m = message("+4915112345678", ch, 0)
        rows.append(row("gammu-greek-%d" % (i + 1), "SUBMIT", 0, m["Number"], ch, gammu.EncodePDU(m)))
    for ident, text in (("gammu-greek-mixed", greek + " [x]{\u20ac} _@ \u00c4\\~|^"),
                        ("gammu-greek-extension", "\u03a3|\u03a9~ \u0394[1]")):
        m = message("+4915112345678", text, 0)
        rows.append(row(ident, "SUBMIT", 0, m["Number"], text, gammu.EncodePDU(m)))
    for name in ("w4", "5w", "12p34x", "+12w"):
        m = message(name, "pause", 0)
        rows.append(row("gammu-alnum-pw-" + name, "SUBMIT", 0, name, "pause", gammu.EncodePDU(m)))
    data = b"bin\x01\xfe@"
    m = message("+4915112345678", data, 4)
    rows.append(row("gammu-8bit", "SUBMIT", 4, m["Number"], data.decode("latin-1"), gammu.EncodePDU(m)))
    stamp = datetime.datetime(2024, 5, 6, 7, 8, 9)
    for n in range(1, 12):
        name = "Gammu.Shop!"[:n]
        m = message(name, "from gammu", 0, "Deliver")
        m["DateTime"] = stamp
        rows.append(row("gammu-alnum-%d" % n, "DELIVER", 0, name, "from gammu", gammu.EncodePDU(m, "Deliver"),
                        time="2024/05/06 07:08:09+000"))
    m = message("My Bank", "spaced name", 0, "Deliver")
    m["DateTime"] = stamp
    rows.append(row("gammu-alnum-space", "DELIVER", 0, "My Bank", "spaced name", gammu.EncodePDU(m, "Deliver"),
                    time="2024/05/06 07:08:09+000"))
    m = message("0123456789", "national", 0, "Deliver")
    m["DateTime"] = stamp
    m["SMSC"]["Number"] = "+447700900123"
    rows.append(row("gammu-deliver-smsc", "DELIVER", 0, "0123456789", "national", gammu.EncodePDU(m, "Deliver"),
                    smsc="+447700900123", time="2024/05/06 07:08:09+000"))
    return rows


def multi_rows(ident, entries, unicode, ems=""):
    parts = gammu.EncodeSMS({"Class": -1, "Unicode": unicode, "Entries": entries})
    rows = []
    for i, p in enumerate(parts):
        coding = 8 if p["Coding"] == CODINGS[8] else 0
        p["SMSC"] = {"Location": 0, "Number": "", "Validity": "Max"}
        p["Number"] = "+4915112345678"
        udh = p["UDH"]["Text"][1:]
        rows.append(row(ident, "SUBMIT", coding, p["Number"], p["Text"], gammu.EncodePDU(p), udh=udh,
                        ems=ems if i == 0 else ""))
    return rows


def checker_xpm(width, height, bits):
    rows = ["".join("#" if bits(x, y) else " " for x in range(width)).encode() for y in range(height)]
    return [("%d %d 2 1" % (width, height)).encode(), b"# c Black", b"  c None"] + rows


def xpm_hex(width, height, bits):
    out = bytearray()
    for y in range(height):
        for x0 in range(0, width, 8):
            out.append(sum(bits(x0 + i, y) << (7 - i) for i in range(8)))
    return out.hex().upper()


def ems_rows():
    # EMS messages in UCS2: gammu's encoder packs GSM text after an EMS header
    # without the fill bits, so that not even gammu reads it back.
    rows = []
    long_text = "".join(chr(ord("a") + i % 26) for i in range(300))
    rows += multi_rows("gammu-concat-gsm", [{"ID": "ConcatenatedTextLong", "Buffer": long_text}], False)
    greek_long = "a" * 153 + "\u0394[" + "\u03a3" * 149 + "\u20ac\u039e\u0398"
    rows += multi_rows("gammu-concat-greek", [{"ID": "ConcatenatedTextLong", "Buffer": greek_long}], False)
    rows += multi_rows("gammu-concat-ucs2", [{"ID": "ConcatenatedTextLong", "Buffer": "\u4f60" * 100}], True)
    rows += multi_rows("gammu-ems-sound", [{"ID": "ConcatenatedTextLong", "Buffer": "Hello"},
                                           {"ID": "EMSPredefinedSound", "Number": 7},
                                           {"ID": "ConcatenatedTextLong", "Buffer": " there"},
                                           {"ID": "EMSPredefinedAnimation", "Number": 12}], True,
                       ems="sound:5:7;anim:11:12")

    def checker(x, y):
        return (x + y) % 2

    def frame(x, y):
        return 1 if x in (0, 15) or y in (0, 15) else 0

    rows += multi_rows("gammu-ems-picture",
                       [{"ID": "ConcatenatedTextLong", "Buffer": "Pic:"},
                        {"ID": "EMSFixedBitmap", "Bitmap": [{"Type": "PictureImage",
                                                             "XPM": checker_xpm(16, 16, frame)}]}],
                       True, ems="pic16:4:" + xpm_hex(16, 16, frame))
    rows += multi_rows("gammu-ems-variable",
                       [{"ID": "ConcatenatedTextLong", "Buffer": "Var"},
                        {"ID": "EMSVariableBitmap", "Bitmap": [{"Type": "PictureImage",
                                                                "XPM": checker_xpm(24, 4, checker)}]}],
                       True, ems="picv:3:24:4:" + xpm_hex(24, 4, checker))
    tone = {"Name": "Gammu", "Notes": [{"Type": "Note", "Note": "C", "Scale": 880, "Duration": "1_4",
                                        "DurationSpec": "NoSpecialDuration", "Style": "Natural",
                                        "Tempo": 120, "Value": 0}]}
    melody = gammu.EncodeSMS({"Class": -1, "Unicode": False,
                              "Entries": [{"ID": "EMSSound12", "Ringtone": tone}]})[0]["UDH"]["Text"]
    imelody = melody[melody.index(b"BEGIN"):]
    rows += multi_rows("gammu-ems-melody", [{"ID": "ConcatenatedTextLong", "Buffer": "Tune "},
                                            {"ID": "EMSSound12", "Ringtone": tone}], True,
                       ems="melody:5:" + imelody.hex().upper())
    return rows


def emit(path):
    rows = single_rows() + ems_rows()
    with open(path, "a", encoding="utf-8") as f:
        for r in rows:
            f.write(format_row(r) + "\n")
    print("appended %d rows built by gammu to %s" % (len(rows), path))
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--emit-gammu":
        return emit(argv[2])
    if len(argv) == 2:
        return check(argv[1])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
