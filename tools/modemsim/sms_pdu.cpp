#include "tools/modemsim/sms_pdu.h"

#include <ctime>

#include "tools/modemsim/at_text.h"

namespace modemsim {

namespace {

// GSM 03.38 default alphabet, indexed by septet value.
constexpr char16_t kGsm7[128] = {
    u'@', u'£', u'$', u'¥', u'è', u'é', u'ù', u'ì', u'ò', u'Ç', u'\n', u'Ø', u'ø', u'\r', u'Å', u'å',
    u'Δ', u'_', u'Φ', u'Γ', u'Λ', u'Ω', u'Π', u'Ψ', u'Σ', u'Θ', u'Ξ', 0xFFFF, u'Æ', u'æ', u'ß', u'É',
    u' ', u'!', u'"', u'#', u'¤', u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/',
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    u'¡', u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K', u'L', u'M', u'N', u'O',
    u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z', u'Ä', u'Ö', u'Ñ', u'Ü', u'§',
    u'¿', u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o',
    u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z', u'ä', u'ö', u'ñ', u'ü', u'à',
};

uint8_t bcd(int v) { return static_cast<uint8_t>(((v % 10) << 4) | ((v / 10) % 10)); }

std::vector<uint8_t> timeOctets(const PduTime& t) {
    return {bcd(t.year), bcd(t.month), bcd(t.day), bcd(t.hour), bcd(t.minute), bcd(t.second), 0x00};
}

bool isDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s) {
        if ((c < '0' || c > '9') && c != '*' && c != '#') return false;
    }
    return true;
}

uint8_t semiOctet(char c) {
    if (c == '*') return 0xA;
    if (c == '#') return 0xB;
    return static_cast<uint8_t>(c - '0');
}

std::vector<uint8_t> swappedDigits(const std::string& digits) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < digits.size(); i += 2) {
        uint8_t lo = semiOctet(digits[i]);
        uint8_t hi = i + 1 < digits.size() ? semiOctet(digits[i + 1]) : 0xF;
        out.push_back(static_cast<uint8_t>((hi << 4) | lo));
    }
    return out;
}

char digitOf(uint8_t v) { return v < 10 ? static_cast<char>('0' + v) : v == 0xA ? '*' : v == 0xB ? '#' : '?'; }

}  // namespace

int tpduLength(const std::vector<uint8_t>& pdu) {
    if (pdu.empty() || pdu[0] + 1u > pdu.size()) return -1;
    return static_cast<int>(pdu.size()) - pdu[0] - 1;
}

std::optional<SubmitInfo> parseSubmit(const std::vector<uint8_t>& pdu) {
    if (tpduLength(pdu) < 0) return std::nullopt;
    size_t i = pdu[0] + 1u;
    if (i + 4 > pdu.size()) return std::nullopt;
    uint8_t first = pdu[i];
    if ((first & 0x03) != 0x01) return std::nullopt;
    SubmitInfo info;
    info.statusReport = (first & 0x20) != 0;
    info.reference = pdu[i + 1];
    size_t digits = pdu[i + 2];
    uint8_t type = pdu[i + 3];
    size_t octets = (digits + 1) / 2;
    if (i + 4 + octets + 3 > pdu.size()) return std::nullopt;  // then PID, DCS and UDL at least
    if ((type & 0x70) == 0x10) info.destination = "+";
    for (size_t k = 0; k < digits; ++k) {
        uint8_t o = pdu[i + 4 + k / 2];
        info.destination += digitOf(k % 2 == 0 ? (o & 0xF) : (o >> 4));
    }
    return info;
}

std::vector<uint8_t> encodeAddress(const std::string& number) {
    bool international = !number.empty() && number[0] == '+';
    std::string digits = international ? number.substr(1) : number;
    std::vector<uint8_t> out{static_cast<uint8_t>(digits.size()), static_cast<uint8_t>(international ? 0x91 : 0x81)};
    auto body = swappedDigits(digits);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> encodeServiceCentre(const std::string& number) {
    if (number.empty()) return {0x00};
    auto address = encodeAddress(number);
    address[0] = static_cast<uint8_t>(address.size() - 1);  // octets after the length, type included
    return address;
}

PduTime currentPduTime() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::optional<std::vector<uint8_t>> toGsm7(const std::u16string& text) {
    std::vector<uint8_t> out;
    for (char16_t c : text) {
        int found = -1;
        for (int v = 0; v < 128; ++v) {
            if (kGsm7[v] == c) {
                found = v;
                break;
            }
        }
        if (found < 0) return std::nullopt;
        out.push_back(static_cast<uint8_t>(found));
    }
    return out;
}

std::vector<uint8_t> packSeptets(const std::vector<uint8_t>& septets) {
    std::vector<uint8_t> out((septets.size() * 7 + 7) / 8, 0);
    for (size_t i = 0; i < septets.size(); ++i) {
        size_t bit = i * 7;
        unsigned v = septets[i] & 0x7Fu;
        out[bit / 8] |= static_cast<uint8_t>(v << (bit % 8));
        if (bit % 8 > 1 && bit / 8 + 1 < out.size()) out[bit / 8 + 1] |= static_cast<uint8_t>(v >> (8 - bit % 8));
    }
    return out;
}

std::optional<std::string> makeDeliverPdu(const std::string& serviceCentre, const std::string& from,
                                          const std::u16string& text, const PduTime& time) {
    std::vector<uint8_t> pdu = encodeServiceCentre(serviceCentre);
    pdu.push_back(0x04);  // SMS-DELIVER, no more messages waiting
    if (from.empty()) return std::nullopt;
    bool numeric = isDigits(from[0] == '+' ? from.substr(1) : from);
    if (numeric) {
        auto a = encodeAddress(from);
        pdu.insert(pdu.end(), a.begin(), a.end());
    } else {
        auto septets = toGsm7(utf8ToU16(from));
        if (!septets || septets->empty() || septets->size() > 11) return std::nullopt;
        auto packed = packSeptets(*septets);
        pdu.push_back(static_cast<uint8_t>((septets->size() * 7 + 3) / 4));  // semi-octets in use
        pdu.push_back(0xD0);                                     // alphanumeric
        pdu.insert(pdu.end(), packed.begin(), packed.end());
    }
    pdu.push_back(0x00);  // PID
    auto septets = toGsm7(text);
    pdu.push_back(septets ? 0x00 : 0x08);
    auto ts = timeOctets(time);
    pdu.insert(pdu.end(), ts.begin(), ts.end());
    if (septets) {
        if (septets->size() > 160) return std::nullopt;
        pdu.push_back(static_cast<uint8_t>(septets->size()));
        auto packed = packSeptets(*septets);
        pdu.insert(pdu.end(), packed.begin(), packed.end());
    } else {
        if (text.size() > 70) return std::nullopt;
        pdu.push_back(static_cast<uint8_t>(text.size() * 2));
        for (char16_t c : text) {
            pdu.push_back(static_cast<uint8_t>(c >> 8));
            pdu.push_back(static_cast<uint8_t>(c & 0xFF));
        }
    }
    return hexEncode(pdu);
}

std::string makeStatusReportPdu(const std::string& serviceCentre, int reference, const std::string& recipient,
                                const PduTime& time) {
    std::vector<uint8_t> pdu = encodeServiceCentre(serviceCentre);
    pdu.push_back(0x06);  // SMS-STATUS-REPORT
    pdu.push_back(static_cast<uint8_t>(reference & 0xFF));
    auto a = encodeAddress(recipient);
    pdu.insert(pdu.end(), a.begin(), a.end());
    auto ts = timeOctets(time);
    pdu.insert(pdu.end(), ts.begin(), ts.end());  // service centre time stamp
    pdu.insert(pdu.end(), ts.begin(), ts.end());  // discharge time
    pdu.push_back(0x00);                          // received by the recipient
    return hexEncode(pdu);
}

}  // namespace modemsim
