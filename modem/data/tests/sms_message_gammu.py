#!/usr/bin/python3
"""Decodes SMS PDUs with python3-gammu as an independent decoder.

    sms_message_gammu.py FILE

FILE holds one PDU (service-centre field included) per line, in hexadecimal.
Prints a JSON list with, for each PDU, its coding, its concatenation element
(reference, parts, part; -1 without one) and its text. A GSM text with
extension characters comes back from gammu padded with a NUL and stray
characters: the text before the NUL is given.

Exit status 77 when python3-gammu is not installed (the test is skipped).
"""

import json
import sys

try:
    import gammu
except ImportError:
    print("python3-gammu is not installed: skipped")
    sys.exit(77)


def decode(pdu_hex):
    d = gammu.DecodePDU(bytes.fromhex(pdu_hex), SMSC=True)
    text = d["Text"]
    if isinstance(text, bytes):
        text = text.decode("latin-1")
    if d["Coding"] == "Default_No_Compression":
        text = text.split("\x00", 1)[0]
    udh = d["UDH"]
    return {"coding": d["Coding"], "number": d["Number"], "ref": udh["ID8bit"], "parts": udh["AllParts"],
            "part": udh["PartNumber"], "text": text}


def main():
    with open(sys.argv[1], encoding="ascii") as f:
        pdus = [line.strip() for line in f if line.strip()]
    try:
        out = [decode(p) for p in pdus]
    except gammu.GSMError as e:
        print("gammu refuses a PDU: %s" % e.args[0].get("Text"))
        return 1
    print(json.dumps(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
