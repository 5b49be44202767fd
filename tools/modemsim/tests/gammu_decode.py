#!/usr/bin/python3
# Decodes SMS PDUs (service centre first, hexadecimal) with python-gammu, an
# independent decoder: the arguments are messages separated by "--", each
# one or more PDUs of one message. Per PDU a line "part i/n ref r" (a part
# of a concatenated message) or "whole", with its coding, length and sender,
# and its user-data header ("udh=", hexadecimal); per message its
# joined text ("text=") and each picture's rows as gammu draws them
# ("bitmap=", '#' a black pixel), then "--". Exit 77 when gammu is absent.
import sys

try:
    import gammu
except ImportError:
    print("python3-gammu is not installed")
    sys.exit(77)

messages = [[]]
for arg in sys.argv[1:]:
    if arg == "--":
        messages.append([])
    else:
        messages[-1].append(arg)

for pdus in messages:
    if not pdus:
        continue
    parts = [gammu.DecodePDU(bytes.fromhex(p), SMSC=True) for p in pdus]
    for p in parts:
        udh = p["UDH"]
        if udh["Type"] == "ConcatenatedMessages":
            which = f"part {udh['PartNumber']}/{udh['AllParts']} ref {udh['ID8bit']}"
        else:
            which = "whole"
        print(f"{which} {p['Coding']} length {p['Length']} from {p['Number']}")
        print("udh=" + udh["Text"].hex().upper())
    decoded = gammu.DecodeSMS(gammu.LinkSMS([[p] for p in parts])[0])
    if decoded is None:  # a plain message without a user-data header
        entries = [{"Buffer": "".join(p["Text"] for p in parts), "Bitmap": None}]
    else:
        entries = decoded["Entries"]
    text = "".join(e["Buffer"] for e in entries if e["Buffer"] is not None)
    print("text=" + text.replace("\\", "\\\\").replace("\n", "\\n"))
    for e in entries:
        for bitmap in e["Bitmap"] or []:
            print("bitmap=" + "/".join(row.decode() for row in bitmap["XPM"][3:]))
    print("--")
