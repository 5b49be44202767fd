#pragma once
// The SMS corpus (fixtures/sms_corpus.tsv): PDUs with the fields they carry,
// some built by our writer, some by python3-gammu's. One row per PDU; the
// rows of one concatenated or EMS message share an id and come in order.
//
// Columns (tab-separated; '-' for an empty field):
//   id origin layout coding smsc number time udh text ems pdu
// origin   "ours" or "gammu": whose encoder made the PDU
// layout   SUBMIT or DELIVER
// time     the service-centre time stamp of a DELIVER, "YYYY/MM/DD HH:MM:SS+MMM"
//          (zone in minutes, sign first)
// udh      the PDU's user-data header in hexadecimal, without its length octet
// text     the PDU's text: UTF-8 with \\ \t \n \r and \xHH escapes; 8-bit
//          data as Latin-1 characters
// ems      on a message's first row: its EMS elements (see ParseEms)
// pdu      the PDU in hexadecimal, service-centre field first

#include "modem/data/sms_fields.h"

#include <QString>

#include <string>
#include <vector>

namespace corpus {

struct Row {
    std::string id;
    std::string origin;
    std::string layout;
    int coding = 0;
    std::string smsc;
    std::string number;
    std::string time;
    std::string udh;  // raw bytes
    QString text;
    std::string ems;
    std::string pdu;  // hexadecimal text
};

// One message: its rows in order.
struct Group {
    std::vector<Row> rows;
};

std::string Escape(const QString& text);
QString Unescape(const std::string& text);
std::string ToHex(const std::string& bytes);
std::string FromHex(const std::string& hex);

std::string FormatRow(const Row& row);
bool ParseRow(const std::string& line, Row& row, std::string& error);
// The groups of a corpus file; false with a message when a line is malformed.
bool ReadCorpus(const std::string& path, std::vector<Group>& groups, std::string& error);

// "YYYY/MM/DD HH:MM:SS+MMM" to and from a stamp.
std::string FormatTime(const SmsTimeStamp& t);
bool ParseTime(const std::string& text, SmsTimeStamp& t);

// The message fields a non-EMS row describes (number, SMSC text, time, udh,
// text, coding).
SmsFields FieldsOf(const Row& row, std::string& smscSetting);
// Builds the PDU of a non-EMS row with our writer (message reference 1).
bool BuildRowPdu(const Row& row, std::string& pdu);

// EMS element descriptions, ';'-separated, positions in characters of the
// whole message:
//   port:DEST:ORIG  fmt:START:LEN:MODE[:COLOUR]  sound:POS:N  anim:POS:N
//   melody:POS:HEX  anim8:POS:HEX  anim16:POS:HEX  pic16:POS:HEX
//   pic32:POS:HEX   picv:POS:WIDTH:HEIGHT:HEX   (MODE and COLOUR in hex)
std::string DescribeEms(const EmsData* d);
// An EMS object holding the text and the described elements.
EmsDataPtr BuildEms(int coding, const QString& text, const std::string& description, std::string& error);
// Packs an EMS message with the given concatenation reference and builds a
// SUBMIT PDU for each segment (message references from 1).
bool BuildEmsPdus(EmsData* ems, uint8_t reference, const std::string& number, std::vector<std::string>& pdus);

}  // namespace corpus
