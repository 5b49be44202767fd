// Writes the rows of the SMS corpus that our writer builds, to standard
// output. The rows that python3-gammu builds come from sms_corpus_check.py
// --emit-gammu; the build target sms_corpus_regen runs both and rewrites
// fixtures/sms_corpus.tsv.

#include "../sms_corpus_util.h"

#include "modem/data/gsm_alphabet.h"
#include "modem/data/sms_message.h"
#include "modem/data/sms_pdu.h"

#include <cstdio>
#include <fstream>
#include <iostream>

namespace {

using corpus::Row;

// A pointer, so that main can turn the output to a file before the first row; the stream it points
// to must outlive EmitAll.
std::ostream* g_out = &std::cout;

void Emit(const Row& r) {
    *g_out << corpus::FormatRow(r) << "\n";
}

// Taken by value because the PDU is filled in here. A row that cannot be built is reported on the
// error stream and left out of the output.
bool EmitSimple(Row r) {
    if (!corpus::BuildRowPdu(r, r.pdu)) {
        std::cerr << "cannot build " << r.id << "\n";
        return false;
    }
    Emit(r);
    return true;
}

// A long text as its parts, split as the message object splits it, each with
// the 8-bit concatenation element.
bool EmitConcatenated(const Row& base, uint8_t reference) {
    std::vector<QString> slices;
    if (!SmsSplitText(base.text, base.coding, slices)) {
        std::cerr << "cannot split " << base.id << "\n";
        return false;
    }
    const int total = static_cast<int>(slices.size());
    for (int i = 0; i < total; ++i) {
        Row r = base;
        r.text = slices[static_cast<size_t>(i)];
        // Element 0x00 with three octets of data: reference, number of parts, part number from 1.
        // The 200 letters of concat-gsm split into 153 and 47, giving 00 03 2A 02 01 and 00 03 2A
        // 02 02. The literal needs its length because it starts with a zero.
        r.udh = std::string("\x00\x03", 2) + char(reference) + char(total) + char(i + 1);
        if (!EmitSimple(r))
            return false;
    }
    return true;
}

// Builds one message from the text and the object description, packs it into one or more PDUs and
// writes a row for each. A row's text and header are read back from the finished PDU, since the
// packing decides where the parts divide. The rows of one message share the id.
bool EmitEms(const std::string& id, int coding, const std::string& number, const QString& text,
             const std::string& description, uint8_t reference) {
    std::string error;
    EmsDataPtr ems = corpus::BuildEms(coding, text, description, error);
    std::vector<std::string> pdus;
    if (!ems || !corpus::BuildEmsPdus(ems.get(), reference, number, pdus)) {
        std::cerr << id << ": " << error << "\n";
        return false;
    }
    for (size_t i = 0; i < pdus.size(); ++i) {
        SmsFields part;
        DecodeSmsPdu(part, pdus[i]);
        Row r;
        r.id = id;
        r.origin = "ours";
        r.layout = "SUBMIT";
        r.coding = coding;
        r.number = number;
        r.udh = part.userDataHeader;
        r.text = part.wideText.isEmpty() ? QString::fromLatin1(part.narrowText.c_str()) : part.wideText;
        // The description covers the whole message, so it stands in the row of the first part and
        // is empty in the others.
        r.ems = i == 0 ? corpus::DescribeEms(ems.get()) : std::string();
        r.pdu = pdus[i];
        Emit(r);
    }
    return true;
}

// Repeatable filler for pictures and animations, returned as hexadecimal digits: with seed 1 the
// octets are 0x0B, 0x30, 0x55 and so on, modulo 256.
std::string Pattern(int bytes, int seed) {
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((i * 37 + seed * 11) & 0xFF);
    return corpus::ToHex(out);
}

Row Simple(const char* id, const char* layout, int coding, const char* number, const QString& text) {
    Row r;
    r.id = id;
    r.origin = "ours";
    r.layout = layout;
    r.coding = coding;
    r.number = number;
    r.text = text;
    // With a fixed time stamp, repeated runs give the same rows. Callers may replace it
    // afterwards, as the alnum rows do.
    if (r.layout == "DELIVER")
        r.time = "2024/05/06 07:08:09+480";
    return r;
}

bool EmitAll() {
    const QString u8 = QString::fromUtf8("\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C");
    // The &= below does not stop at a failure: the rows after a failed one are still tried, and
    // the result stays false.
    bool ok = true;
    ok &= EmitSimple(Simple("plain-gsm", "SUBMIT", 0, "+4412345678", QStringLiteral("Hello, world!")));
    ok &= EmitSimple(Simple("plain-latin1", "SUBMIT", 0, "0123456789", QString::fromUtf8("Caf\xC3\xA9 \xC3\x84pfel \xC2\xA3\x35 @home")));
    // The 5 is a literal of its own because a hexadecimal escape takes in all the hex digits that
    // follow: \xAC5 would be one escape.
    ok &= EmitSimple(Simple("extension", "SUBMIT", 0, "+4412345678",
                            QString::fromUtf8("Braces {x} [y] ~z| \\ ^ \xE2\x82\xAC" "5")));
    ok &= EmitSimple(Simple("eight-bit", "SUBMIT", 4, "+4412345678", QString::fromLatin1("a@b_\x01\xff", 6)));
    ok &= EmitSimple(Simple("ucs2", "SUBMIT", 8, "+8613912345678", u8));
    Row smsc = Simple("with-smsc", "SUBMIT", 0, "+4412345678", QStringLiteral("via centre"));
    smsc.smsc = "+8613800138000";
    ok &= EmitSimple(smsc);
    ok &= EmitSimple(Simple("full-gsm", "SUBMIT", 0, "+4412345678", QString(160, QChar('Z'))));
    const char* names = "Tarnwell.Co";
    // The first n characters, n from 1 to 11, as the sender: eleven 7-bit characters take 77 bits,
    // the most that the ten octets of an address can hold. Odd n have the zone +060, even n -330.
    for (int n = 1; n <= 11; ++n) {
        const std::string id = "alnum-" + std::to_string(n);
        Row r = Simple(id.c_str(), "DELIVER", 0, "", QStringLiteral("from a name"));
        r.number = std::string(names, static_cast<size_t>(n));
        r.time = "2023/12/31 23:59:5" + std::to_string(n % 10) + (n % 2 ? "+060" : "-330");
        ok &= EmitSimple(r);
    }
    Row national = Simple("deliver-national", "DELIVER", 0, "0123456789", QStringLiteral("national"));
    national.smsc = "+447700900123";
    ok &= EmitSimple(national);
    ok &= EmitSimple(Simple("deliver-ucs2", "DELIVER", 8, "+8613912345678", u8));
    ok &= EmitSimple(Simple("deliver-extension", "DELIVER", 0, "+4412345678", QStringLiteral("[1|2]~{3}")));

    QString longText;
    for (int i = 0; i < 200; ++i)
        longText += QChar('a' + i % 26);
    ok &= EmitConcatenated(Simple("concat-gsm", "SUBMIT", 0, "+4412345678", longText), 0x2A);
    QString longUcs2;
    // Consecutive characters from U+4E00, so no two are alike. The 150 of them make parts of 67,
    // 67 and 16.
    for (int i = 0; i < 150; ++i)
        longUcs2 += QChar(0x4E00 + i);
    ok &= EmitConcatenated(Simple("concat-ucs2", "DELIVER", 8, "+4412345678", longUcs2), 0x7F);

    // The Greek capitals of the default alphabet: each alone, mixed with
    // extension characters, received, and at the part boundaries of a long
    // message (part 2 starts with one; an escape pair opens part 3).
    const QString greek = QString::fromUtf8("\xCE\x94\xCE\xA6\xCE\x93\xCE\x9B\xCE\xA9\xCE\xA0\xCE\xA8\xCE\xA3\xCE\x98\xCE\x9E");
    for (qsizetype i = 0; i < greek.size(); ++i) {
        const std::string id = "greek-" + std::to_string(i + 1);
        ok &= EmitSimple(Simple(id.c_str(), "SUBMIT", 0, "+4412345678", greek.mid(i, 1)));
    }
    ok &= EmitSimple(Simple("greek-mixed", "SUBMIT", 0, "+4412345678",
                            greek + QString::fromUtf8(" [x]{\xE2\x82\xAC} _@ \xC3\x84\\~|^")));
    ok &= EmitSimple(Simple("deliver-greek", "DELIVER", 0, "+4412345678",
                            QString::fromUtf8("\xCE\xA3|\xCE\xA9~ \xCE\x94[1]")));
    // Part 1 is 153 letters. Part 2 holds the first Greek letter, a bracket of two septets and 149
    // more letters, 152 septets in all; the euro sign needs two and one is left, so it opens part
    // 3.
    QString greekLong = QString(153, QChar('a')) + greek.mid(0, 1) + "[";
    for (int i = 0; i < 149; ++i)
        greekLong += greek[7];
    greekLong += QString::fromUtf8("\xE2\x82\xAC") + greek.right(2);
    ok &= EmitConcatenated(Simple("concat-greek", "SUBMIT", 0, "+4412345678", greekLong), 0x33);
    // Addresses holding p or w go as names.
    for (const char* name : {"w4", "5w", "12p34", "+12w"}) {
        const std::string id = std::string("alnum-pw-") + name;
        ok &= EmitSimple(Simple(id.c_str(), "SUBMIT", 0, name, QStringLiteral("pause")));
    }

    // A description lists objects divided by semicolons, with the kind and the character position
    // first: the sound stands after "Ring", the animation at 17, the end of the text.
    ok &= EmitEms("ems-sound-anim", 0, "+4412345678", QStringLiteral("Ring ring, smile!"),
                  "sound:4:3;anim:17:5", 11);
    ok &= EmitEms("ems-bold", 0, "+4412345678", QStringLiteral("Plain then bold text"), "fmt:11:9:13", 12);
    ok &= EmitEms("ems-styles", 8, "+4412345678", QString::fromUtf8("Big \xE4\xBD\xA0 and italic"),
                  "fmt:0:3:14;fmt:8:6:23:2A", 13);
    // Pictures take one bit per dot: 16 by 16 dots are 32 octets, 32 by 32 are 128, and 24 by 8
    // are 24. The animations hold four frames, so 8 by 8 dots take 32 octets and 16 by 16 take
    // 128.
    ok &= EmitEms("ems-small-picture", 0, "+4412345678", QStringLiteral("A picture:"),
                  "pic16:10:" + Pattern(32, 1), 14);
    ok &= EmitEms("ems-large-picture", 0, "+4412345678", QStringLiteral("Large:"), "pic32:6:" + Pattern(128, 2), 15);
    ok &= EmitEms("ems-variable-picture", 0, "+4412345678", QStringLiteral("Wide:"),
                  "picv:5:24:8:" + Pattern(24, 3), 16);
    ok &= EmitEms("ems-animations", 0, "+4412345678", QStringLiteral("Two moving"),
                  "anim8:3:" + Pattern(32, 4), 17);
    // Put into hexadecimal because the melody itself holds colons, which divide the fields of a
    // description.
    const std::string melody = corpus::ToHex("BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nMELODY:c2d2e2\r\nEND:IMELODY\r\n");
    ok &= EmitEms("ems-melody", 0, "+4412345678", QStringLiteral("Listen"), "melody:6:" + melody, 18);
    ok &= EmitEms("ems-bold-across", 0, "+4412345678", longText, "fmt:100:100:13", 19);
    ok &= EmitEms("ems-large-animation", 8, "+4412345678", QStringLiteral("Dance"), "anim16:5:" + Pattern(128, 5), 20);
    return ok;
}

}  // namespace

// Writes to the file named by the first argument, else to standard output.
int main(int argc, char** argv) {
    // Comes before any EMS message is built; on failure the program ends without having written
    // anything.
    if (EmsLibInit() != kEmsOk)
        return 1;
    // Declared outside the if because g_out points to it until EmitAll returns.
    std::ofstream file;
    if (argc > 1) {
        file.open(argv[1], std::ios::trunc);
        if (!file) {
            std::cerr << "cannot write " << argv[1] << "\n";
            return 1;
        }
        g_out = &file;
    }
    *g_out << "# SMS corpus: PDUs and the fields they carry, checked against our codec\n"
                 "# (sms_corpus_test.cpp) and against python3-gammu (sms_corpus_check.py).\n"
                 "# Columns: id origin layout coding smsc number time udh text ems pdu\n"
                 "# (see sms_corpus_util.h). Regenerate with the build target sms_corpus_regen.\n";
    // With status 1, the rows that could be built are still in the output.
    return EmitAll() ? 0 : 1;
}
