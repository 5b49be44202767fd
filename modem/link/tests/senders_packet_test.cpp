/*
 * Checks what the packet-data senders write to the modem and what they make of its replies.
 * Context and Qos fill the parameter structs, where -1 is an unset integer and an empty string an
 * unset text. One table of calls goes to ExpectSenderTable with the command text, prefix, timeout,
 * reply and rendered result wanted from each. A second goes to ExpectRefusedUnsent with texts that
 * must not reach the modem.
 */
#include "modem/link/at_senders_packet.h"

#include "sender_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The extra integers default to -1, so a row that names only texts leaves them off the command:
// Context(1, "IP", "", "") must give AT+CGDCONT=1,"IP" and nothing after it.
PdpContextDef Context(int cid, const char* type, const char* apn, const char* address,
                      std::array<int, 6> extra = {-1, -1, -1, -1, -1, -1}) {
    return PdpContextDef{cid, type, apn, address, extra};
}

// Arguments stand in the order of the command's fields. A shorter array initializer would be
// filled up with 0, which counts as a set value and is written out, so rows have to spell out each
// -1.
QosProfile Qos(int cid, std::array<int, 7> leading, const char* sdu, const char* ber, std::array<int, 5> trailing) {
    return QosProfile{cid, leading, sdu, ber, trailing};
}

// These vanish only when nothing after them is set. With sdu "1E4" all seven are written as -1,
// because fields are positional and the text must stay the ninth.
constexpr std::array<int, 7> kNoLeading{-1, -1, -1, -1, -1, -1, -1};
constexpr std::array<int, 5> kNoTrailing{-1, -1, -1, -1, -1};

// A context or QoS command stops at its last set field, and unset ones before it hold their
// places. The extras {-1, -1, 1, -1, -1, -1} thus give "","",-1,-1,1 after the type, and the last
// three integers go. AtCmdCgdata differs: an empty protocol is written as nothing, giving
// AT+CGDATA=,1, and the second id counts only after a first, so ids -1 and 2 leave just "PPP".
TEST(SendersPacket, CommandTextsPrefixesTimeoutsAndParsers) {
    const SenderCase cases[] = {
        {"context with type and APN",
         [](MeDrv* m, ATResult* r) { return AtCmdCgdcont(m, Context(1, "IP", "internet", ""), r); },
         "AT+CGDCONT=1,\"IP\",\"internet\"\r", "", 3000, "", ""},
        {"context with type", [](MeDrv* m, ATResult* r) { return AtCmdCgdcont(m, Context(1, "IP", "", ""), r); },
         "AT+CGDCONT=1,\"IP\"\r", "", 3000, "", ""},
        {"context id alone", [](MeDrv* m, ATResult* r) { return AtCmdCgdcont(m, Context(1, "", "", ""), r); },
         "AT+CGDCONT=1\r", "", 3000, "", ""},
        {"context with APN only", [](MeDrv* m, ATResult* r) { return AtCmdCgdcont(m, Context(0, "", "apn", ""), r); },
         "AT+CGDCONT=0,\"\",\"apn\"\r", "", 3000, "", ""},
        {"context with address",
         [](MeDrv* m, ATResult* r) { return AtCmdCgdcont(m, Context(2, "IP", "a", "10.0.0.1"), r); },
         "AT+CGDCONT=2,\"IP\",\"a\",\"10.0.0.1\"\r", "", 3000, "", ""},
        {"context ints up to the last set one",
         [](MeDrv* m, ATResult* r) { return AtCmdCgdcont(m, Context(2, "IP", "", "", {-1, -1, 1, -1, -1, -1}), r); },
         "AT+CGDCONT=2,\"IP\",\"\",\"\",-1,-1,1\r", "", 3000, "", ""},
        {"context full",
         [](MeDrv* m, ATResult* r) { return AtCmdCgdcont(m, Context(3, "IPV6", "a", "b", {0, 1, 2, 3, 4, 5}), r); },
         "AT+CGDCONT=3,\"IPV6\",\"a\",\"b\",0,1,2,3,4,5\r", "", 3000, "", ""},
        {"QoS id alone", [](MeDrv* m, ATResult* r) { return AtCmdCgeqreq(m, Qos(0, kNoLeading, "", "", kNoTrailing), r); },
         "AT+CGEQREQ=0\r", "", 3000, "", ""},
        {"QoS leading ints",
         [](MeDrv* m, ATResult* r) {
             return AtCmdCgeqreq(m, Qos(1, {3, 64, -1, -1, -1, -1, -1}, "", "", kNoTrailing), r);
         },
         "AT+CGEQREQ=1,3,64\r", "", 3000, "", ""},
        {"QoS SDU error ratio",
         [](MeDrv* m, ATResult* r) { return AtCmdCgeqreq(m, Qos(1, kNoLeading, "1E4", "", kNoTrailing), r); },
         "AT+CGEQREQ=1,-1,-1,-1,-1,-1,-1,-1,\"1E4\"\r", "", 3000, "", ""},
        {"QoS residual BER",
         [](MeDrv* m, ATResult* r) {
             // Setting only the second text forces the first out as "". The space after the comma
             // between the two is part of the expected command, here and in the other rows with
             // both texts.
             return AtCmdCgeqreq(m, Qos(1, {3, -1, -1, -1, -1, -1, -1}, "", "1E5", kNoTrailing), r);
         },
         "AT+CGEQREQ=1,3,-1,-1,-1,-1,-1,-1,\"\", \"1E5\"\r", "", 3000, "", ""},
        {"QoS full",
         [](MeDrv* m, ATResult* r) {
             return AtCmdCgeqreq(m, Qos(1, {3, 64, 64, 0, 0, 1, 1500}, "1E4", "1E5", {2, 100, -1, 0, 1}), r);
         },
         "AT+CGEQREQ=1,3,64,64,0,0,1,1500,\"1E4\", \"1E5\",2,100,-1,0,1\r", "", 3000, "", ""},
        {"QoS trailing int with empty texts",
         [](MeDrv* m, ATResult* r) { return AtCmdCgeqreq(m, Qos(1, kNoLeading, "", "", {-1, 7, -1, -1, -1}), r); },
         "AT+CGEQREQ=1,-1,-1,-1,-1,-1,-1,-1,\"\", \"\",-1,7\r", "", 3000, "", ""},
        {"QoS minimum", [](MeDrv* m, ATResult* r) { return AtCmdCgeqmin(m, Qos(0, kNoLeading, "", "", kNoTrailing), r); },
         "AT+CGEQMIN=0\r", "", 3000, "", ""},
        {"QoS minimum texts",
         [](MeDrv* m, ATResult* r) { return AtCmdCgeqmin(m, Qos(2, kNoLeading, "1E3", "1E4", kNoTrailing), r); },
         "AT+CGEQMIN=2,-1,-1,-1,-1,-1,-1,-1,\"1E3\", \"1E4\"\r", "", 3000, "", ""},
        {"protocol configuration",
         [](MeDrv* m, ATResult* r) { return AtCmdCgprco(m, PrcoParams{0, "user", "secret", "", "", 2}, r); },
         "AT+CGPRCO=0,\"user\",\"secret\",\"\", \"\",2\r", "", 3000, "", ""},
        {"protocol configuration query", [](MeDrv* m, ATResult* r) { return AtCmdCgprcoQuery(m, r); },
         "AT+CGPRCO?\r", "+CGPRCO", 3000, "\r\n+CGPRCO: 1,\"8.8.8.8\",\"8.8.4.4\"\r\n",
         R"("+CGPRCO" 1 "8.8.8.8" "8.8.4.4")"},
        {"addresses", [](MeDrv* m, ATResult* r) { return AtCmdCgpaddr(m, 1, r); }, "AT+CGPADDR=1\r", "+CGPADDR",
         3000, "\r\n+CGPADDR: 1,\"10.1.2.3\"\r\n", R"("+CGPADDR" 1 "10.1.2.3")"},
        {"activate context", [](MeDrv* m, ATResult* r) { return AtCmdCgact(m, 1, 1, r); }, "AT+CGACT=1,1\r", "",
         180000, "", ""},
        {"activate context 0", [](MeDrv* m, ATResult* r) { return AtCmdCgact(m, 1, 0, r); }, "AT+CGACT=1,0\r", "",
         180000, "", ""},
        {"deactivate all", [](MeDrv* m, ATResult* r) { return AtCmdCgact(m, 0, -1, r); }, "AT+CGACT=0\r", "",
         180000, "", ""},
        {"data mode", [](MeDrv* m, ATResult* r) { return AtCmdCgdata(m, "PPP", 1, -1, r); },
         "AT+CGDATA=\"PPP\",1\r", "", 180000, "", ""},
        {"data mode two ids", [](MeDrv* m, ATResult* r) { return AtCmdCgdata(m, "M-PT", 1, 2, r); },
         "AT+CGDATA=\"M-PT\",1,2\r", "", 180000, "", ""},
        {"data mode second id alone", [](MeDrv* m, ATResult* r) { return AtCmdCgdata(m, "PPP", -1, 2, r); },
         "AT+CGDATA=\"PPP\"\r", "", 180000, "", ""},
        {"data mode default protocol", [](MeDrv* m, ATResult* r) { return AtCmdCgdata(m, "", 1, -1, r); },
         "AT+CGDATA=,1\r", "", 180000, "", ""},
        {"data mode bare", [](MeDrv* m, ATResult* r) { return AtCmdCgdata(m, "", -1, -1, r); }, "AT+CGDATA=\r", "",
         180000, "", ""},
        {"packet events", [](MeDrv* m, ATResult* r) { return AtCmdCgerep(m, 1, 0, r); }, "AT+CGEREP=1,0\r", "",
         3000, "", ""},
        {"packet events mode only", [](MeDrv* m, ATResult* r) { return AtCmdCgerep(m, 2, -1, r); }, "AT+CGEREP=2\r",
         "", 3000, "", ""},
        {"link down", [](MeDrv* m, ATResult* r) { return AtCmdEgld(m, 1, r); }, "AT+EGLD=1\r", "", 3000, "", ""},
        {"EGFB", [](MeDrv* m, ATResult* r) { return AtCmdEgfb(m, 0, 1, r); }, "AT+EGFB=0,1\r", "", 3000, "", ""},
    };
    ExpectSenderTable(cases);
}

// A quote would close the parameter early, a CR would end the command line, and Ctrl-Z ends a
// message body at the SMS prompt. The rows put such characters in different fields because one
// unchecked field is enough to alter the line. The 250-letter APN is refused for its length alone.
TEST(SendersPacket, TextsThatWouldLeaveTheirQuotesAreRefusedUnsent) {
    // The pointer from std::string(250, 'a').c_str() is valid only until its return statement
    // ends. The sender runs inside that same expression, so the text is still there when it is
    // read.
    const RefusedSender cases[] = {
        {"APN quote", [](MeDrv* m, ATResult* r) { return AtCmdCgdcont(m, Context(1, "IP", "a\"b", ""), r); }},
        {"type CR", [](MeDrv* m, ATResult* r) { return AtCmdCgdcont(m, Context(1, "IP\r", "", ""), r); }},
        {"address Ctrl-Z", [](MeDrv* m, ATResult* r) { return AtCmdCgdcont(m, Context(1, "IP", "", "\x1a"), r); }},
        {"APN beyond the command buffer",
         [](MeDrv* m, ATResult* r) { return AtCmdCgdcont(m, Context(1, "IP", std::string(250, 'a').c_str(), ""), r); }},
        {"SDU ratio quote",
         [](MeDrv* m, ATResult* r) { return AtCmdCgeqreq(m, Qos(1, kNoLeading, "\"", "", kNoTrailing), r); }},
        {"BER LF", [](MeDrv* m, ATResult* r) { return AtCmdCgeqmin(m, Qos(1, kNoLeading, "", "\n", kNoTrailing), r); }},
        {"user quote", [](MeDrv* m, ATResult* r) { return AtCmdCgprco(m, PrcoParams{0, "u\"", "p", "", "", 0}, r); }},
        {"password CR", [](MeDrv* m, ATResult* r) { return AtCmdCgprco(m, PrcoParams{0, "u", "p\r", "", "", 0}, r); }},
        {"protocol quote", [](MeDrv* m, ATResult* r) { return AtCmdCgdata(m, "P\"", 1, -1, r); }},
    };
    ExpectRefusedUnsent(cases);
}

}  // namespace
