#pragma once
// The little of the SMS PDU format (3GPP TS 23.040) that the simulated
// network needs: reading the destination and flags of a SUBMIT that the modem
// sends, and building the DELIVER and STATUS-REPORT PDUs it receives. Pure.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace modemsim {

// The number of TPDU octets of a PDU that starts with its service centre
// address; -1 when the address length runs past the end.
int tpduLength(const std::vector<uint8_t>& pdu);

struct SubmitInfo {
    int reference = 0;            // TP-MR as the sender wrote it
    bool statusReport = false;    // TP-SRR
    std::string destination;      // digits, '+' in front for an international number
};

// A SUBMIT PDU (service centre address first); nullopt when it is not one or is cut short.
std::optional<SubmitInfo> parseSubmit(const std::vector<uint8_t>& pdu);

// Semi-octet address fields: length in digits, type, swapped BCD digits.
std::vector<uint8_t> encodeAddress(const std::string& number);
// The service centre form: length in octets, type, digits; "00" for none.
std::vector<uint8_t> encodeServiceCentre(const std::string& number);

struct PduTime {
    int year = 25, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
PduTime currentPduTime();

// A DELIVER PDU as hexadecimal text, in the GSM 7-bit alphabet when the text
// fits it, else in UCS2; nullopt for a text longer than one message, or a
// sender that is neither a number nor 11 GSM characters.
std::optional<std::string> makeDeliverPdu(const std::string& serviceCentre, const std::string& from,
                                          const std::u16string& text, const PduTime& time);

// A STATUS-REPORT PDU saying that the message with this reference reached the recipient.
std::string makeStatusReportPdu(const std::string& serviceCentre, int reference, const std::string& recipient,
                                const PduTime& time);

// GSM 7-bit default alphabet: septets of a text, or nullopt when a character is missing.
std::optional<std::vector<uint8_t>> toGsm7(const std::u16string& text);
std::vector<uint8_t> packSeptets(const std::vector<uint8_t>& septets);

}  // namespace modemsim
