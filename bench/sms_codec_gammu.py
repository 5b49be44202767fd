#!/usr/bin/python3
"""python3-gammu's SMS encoder and decoder on the messages of sms_codec_bench.cpp.

Prints messages per second for a single-part message and a ten-part
concatenated one, encoded (EncodeSMS + EncodePDU) and decoded (DecodePDU, and
DecodeSMS to join the parts). To compare with our codec in one run:

  cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTWL_BUILD_BENCH=ON &&
  cmake --build build/bench --target sms_codec_bench &&
  build/bench/bench/sms_codec_bench && /usr/bin/python3 bench/sms_codec_gammu.py
"""

import sys
import time

try:
    import gammu
except ImportError:
    sys.exit("python3-gammu is not installed (it is Debian's: use /usr/bin/python3)")

NUMBER = "+4915112345678"
SMSC = {"Location": 0, "Number": "", "Validity": "Max"}


def single_text():
    s = ""
    while len(s) < 140:
        s += "The quick brown fox jumps over the lazy dog. "
    return s[:140]


def ten_part_text():
    return "".join(chr(ord("a") + i % 26) for i in range(1530))


def encode(text):
    parts = gammu.EncodeSMS({"Class": -1, "Unicode": False,
                             "Entries": [{"ID": "ConcatenatedTextLong", "Buffer": text}]})
    pdus = []
    for p in parts:
        p["SMSC"] = SMSC
        p["Number"] = NUMBER
        pdus.append(gammu.EncodePDU(p))
    return pdus


def decode(pdus):
    decoded = [gammu.DecodePDU(p) for p in pdus]
    if len(decoded) > 1:
        return gammu.DecodeSMS(decoded)
    return decoded[0]


def rate(work, seconds=1.0):
    count, start = 0, time.perf_counter()
    while True:
        work()
        count += 1
        elapsed = time.perf_counter() - start
        if elapsed >= seconds:
            return count / elapsed


def main():
    for name, text in (("single", single_text()), ("ten-part", ten_part_text())):
        pdus = encode(text)
        print("gammu %-8s (%2d PDUs): encode %9.0f messages/s, decode %9.0f messages/s"
              % (name, len(pdus), rate(lambda: encode(text)), rate(lambda: decode(pdus))))


if __name__ == "__main__":
    main()
