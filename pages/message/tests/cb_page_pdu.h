#pragma once
// A cell broadcast page as the modem reports it: serial number 0x0032,
// channel 50, GSM 7-bit coding, page of total, the body padded with
// carriage returns to the page's 93 characters, in hexadecimal.

#include "modem/data/gsm_alphabet.h"
#include "modem/data/pdu_stream.h"

#include <QString>

#include <string>

namespace msgtest {

inline std::string CbPagePdu(int page, int total, const QString& body) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string hex = "00320032" "0F";
    hex += kHex[page & 0xF];
    hex += kHex[total & 0xF];
    std::string codes = GsmEncodeText(body);
    codes.resize(93, '\r');
    PduWriter w;
    w.SetMark();
    w.WriteSeptets(codes);
    std::string content;
    w.ToHex(content);
    return hex + content;
}

}  // namespace msgtest
