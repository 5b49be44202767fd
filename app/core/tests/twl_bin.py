#!/usr/bin/python3
"""An independent reader and writer of the TWL.bin user data file, written
from its published layout with the struct module only.

  twl_bin.py dump FILE   prints the file's content as JSON
  twl_bin.py make FILE   writes a sample file and prints its content as JSON

The JSON form: {"sms": folder, "cb": folder, "pbk": folder,
"table": {"name": str, "pairs": [[key, value], ...]}}; a folder is
{"name", "attr": [a, b, image, selected, f0, f1, f2, f3, shown],
"items": [...], "folders": [...]}.
"""

import json
import struct
import sys


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise ValueError("short file at %d (wanted %d)" % (self.pos, n))
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]

    def wide(self):
        n = self.u32()
        units = struct.unpack("<%dH" % n, self.take(2 * n))
        if n and units[-1] != 0:
            raise ValueError("wide string without its zero")
        text = units[:n - 1] if n else ()
        return struct.pack("<%dH" % len(text), *text).decode("utf-16-le")

    def narrow(self):
        n = self.u32()
        b = self.take(n)
        if n and b[-1] != 0:
            raise ValueError("narrow string without its zero")
        return b[:-1] if n else b

    def address(self):
        ton, npi = self.u32(), self.u32()
        digits = self.narrow().decode("latin-1")
        return {"type": ton, "plan": npi, "digits": digits}

    def stamp(self):
        zone, year = self.u16(), self.u16()
        rest = list(self.take(6))
        return [zone, year] + rest


def read_sms(r):
    m = {}
    m["narrow"] = r.narrow().decode("latin-1")
    m["wide"] = r.wide()
    m["header"] = r.narrow().hex()
    m["storage"] = r.wide()
    m["status"], m["sendResult"], m["pendingOp"], m["userTag"] = (r.i32() for _ in range(4))
    m["smsc"] = r.address()
    m["peer"] = r.address()
    m["stamp"] = r.stamp()
    m["stamp2"] = r.stamp()
    m["mti"] = r.i32()
    m["rd"], m["rp"], m["srr"], m["mr"], m["pid"] = (r.u8() for _ in range(5))
    m["vpf"] = r.i32()
    m["dcs"] = r.i32()
    m["vp"] = r.u16()
    m["mms"] = r.u8()
    m["udhi"] = r.u8()
    m["segments"] = [r.take(r.u32()).hex() for _ in range(r.u32())]
    return m


def read_cb(r):
    m = {}
    m["narrow"] = r.narrow().decode("latin-1")
    m["wide"] = r.wide()
    m["stamp"] = r.stamp()
    m["coding"] = r.i32()
    m["id"] = r.u16()
    m["serial"] = r.u16()
    m["total"] = r.u8()
    m["page"] = r.u8()
    m["flag"] = r.u8()
    return m


def read_contact(r):
    c = {}
    c["number"] = r.address()
    c["name"] = r.wide()
    c["index"] = r.i32()
    c["storage"] = r.wide()
    c["details"] = [r.wide() for _ in range(9)]
    c["birth"] = [r.u16(), r.u8(), r.u8()]
    c["coding"] = r.u8()
    return c


def read_folder(r, item):
    if r.take(4) != b"MFOL":
        raise ValueError("folder tag missing at %d" % (r.pos - 4))
    if r.u32() != 1 or r.u32() != 0:
        raise ValueError("folder block version")
    f = {"name": r.wide()}
    f["attr"] = [r.u32() for _ in range(4)] + list(r.take(5))
    f["items"] = [item(r) for _ in range(r.u32())]
    f["folders"] = [read_folder(r, item) for _ in range(r.u32())]
    return f


def read_file(data):
    r = Reader(data)
    if r.take(12) != b"TWL PROFILE\0":
        raise ValueError("magic")
    if r.u32() != 2 or r.u32() != 0:
        raise ValueError("version")
    out = {"sms": read_folder(r, read_sms), "cb": read_folder(r, read_cb),
           "pbk": read_folder(r, read_contact)}
    name = r.wide()
    pairs = [[r.i32(), r.i32()] for _ in range(r.u32())]
    out["table"] = {"name": name, "pairs": pairs}
    if r.pos != len(data):
        raise ValueError("%d bytes after the table" % (len(data) - r.pos))
    return out


# ---- writing ----

def u8(v):
    return struct.pack("<B", v)


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def wide(s):
    b = s.encode("utf-16-le")
    return u32(len(b) // 2 + 1) + b + b"\0\0"


def narrow(b):
    return u32(len(b) + 1) + b + b"\0"


def address(a):
    return u32(a["type"]) + u32(a["plan"]) + narrow(a["digits"].encode("latin-1"))


def stamp(s):
    return u16(s[0]) + u16(s[1]) + bytes(s[2:])


def write_sms(m):
    b = narrow(m["narrow"].encode("latin-1")) + wide(m["wide"]) + narrow(bytes.fromhex(m["header"]))
    b += wide(m["storage"])
    b += b"".join(u32(m[k]) for k in ("status", "sendResult", "pendingOp", "userTag"))
    b += address(m["smsc"]) + address(m["peer"]) + stamp(m["stamp"]) + stamp(m["stamp2"])
    b += u32(m["mti"]) + bytes([m[k] for k in ("rd", "rp", "srr", "mr", "pid")])
    b += u32(m["vpf"]) + u32(m["dcs"]) + u16(m["vp"]) + u8(m["mms"]) + u8(m["udhi"])
    b += u32(len(m["segments"]))
    for seg in m["segments"]:
        raw = bytes.fromhex(seg)
        b += u32(len(raw)) + raw
    return b


def write_cb(m):
    return (narrow(m["narrow"].encode("latin-1")) + wide(m["wide"]) + stamp(m["stamp"]) +
            u32(m["coding"]) + u16(m["id"]) + u16(m["serial"]) +
            bytes([m["total"], m["page"], m["flag"]]))


def write_contact(c):
    b = address(c["number"]) + wide(c["name"]) + u32(c["index"]) + wide(c["storage"])
    b += b"".join(wide(t) for t in c["details"])
    return b + u16(c["birth"][0]) + bytes(c["birth"][1:]) + u8(c["coding"])


def write_folder(f, item):
    b = b"MFOL" + u32(1) + u32(0) + wide(f["name"])
    b += b"".join(u32(v) for v in f["attr"][:4]) + bytes(f["attr"][4:])
    b += u32(len(f["items"])) + b"".join(item(i) for i in f["items"])
    b += u32(len(f["folders"])) + b"".join(write_folder(c, item) for c in f["folders"])
    return b


def write_file(tree):
    b = b"TWL PROFILE\0" + u32(2) + u32(0)
    b += write_folder(tree["sms"], write_sms) + write_folder(tree["cb"], write_cb)
    b += write_folder(tree["pbk"], write_contact)
    pairs = sorted(tree["table"]["pairs"])
    b += wide(tree["table"]["name"]) + u32(len(pairs))
    b += b"".join(u32(k) + u32(v) for k, v in pairs)
    return b


def folder(name, attr, items=(), folders=()):
    return {"name": name, "attr": attr, "items": list(items), "folders": list(folders)}


def sample():
    sms = {"narrow": "Hello {world}", "wide": "", "header": "", "storage": "PC",
           "status": 2, "sendResult": 2, "pendingOp": 7, "userTag": -1,
           "smsc": {"type": 1, "plan": 1, "digits": "+8613800"},
           "peer": {"type": 0, "plan": 1, "digits": "5550123"},
           "stamp": [480, 24, 5, 6, 7, 8, 9, 1], "stamp2": [60, 12, 1, 2, 3, 4, 5, 0],
           "mti": 0, "rd": 0, "rp": 0, "srr": 0, "mr": 0, "pid": 0,
           "vpf": 2, "dcs": 0, "vp": 167, "mms": 0, "udhi": 0,
           # The content: one byte per character for the 7-bit coding.
           "segments": [b"Hello world".hex()]}
    sms2 = dict(sms, narrow="", wide="\u4f60\u597d \u00e9", dcs=8, status=8, mti=1,
                storage="SM", userTag=12, peer={"type": 5, "plan": 0, "digits": "Bank"},
                segments=["\u4f60\u597d \u00e9".encode("utf-16-be").hex()])
    cb = {"narrow": "Weather: rain", "wide": "", "stamp": [0, 25, 12, 31, 23, 59, 58, 1],
          "coding": 0, "id": 50, "serial": 0x1234, "total": 1, "page": 1, "flag": 1}
    contact = {"number": {"type": 1, "plan": 1, "digits": "+4930123456"},
               "name": "M\u00fcller \u0416", "index": 17, "storage": "PC",
               "details": ["home", "", "a@b.c", "", "", "", "", "", "note"],
               "birth": [1980, 2, 29], "coding": 1}
    contact2 = dict(contact, name="", index=3, storage="SM", details=[""] * 9,
                    birth=[0, 0, 0], coding=0, number={"type": 0, "plan": 1, "digits": ""})
    return {
        "sms": folder("", [0] * 9, folders=[
            folder("PC", [2, 0, 1, 1, 1, 0, 1, 1, 1], [sms], [
                folder("Inbox", [0, 3, 2, 2, 0, 0, 1, 1, 1], [sms2, sms]),
                folder("Mine", [2, 0, 5, 6, 1, 1, 1, 1, 0])]),
        ]),
        "cb": folder("Broadcast", [0, 0, 0, 0, 0, 0, 1, 1, 1], [cb, cb]),
        "pbk": folder("", [0] * 9, folders=[
            folder("Handset Folder", [0, 0, 0, 0, 0, 0, 1, 0, 1]),
            folder("PC Folder", [0, 0, 1, 1, 1, 0, 1, 1, 1], [contact, contact2]),
        ]),
        "table": {"name": "460001234567890", "pairs": [[-5, 1], [3, 0], [70000, -1]]},
    }


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("dump", "make"):
        sys.stderr.write(__doc__)
        return 2
    if sys.argv[1] == "dump":
        with open(sys.argv[2], "rb") as f:
            tree = read_file(f.read())
    else:
        tree = sample()
        data = write_file(tree)
        assert read_file(data) == tree
        with open(sys.argv[2], "wb") as f:
            f.write(data)
    json.dump(tree, sys.stdout, ensure_ascii=True, sort_keys=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
