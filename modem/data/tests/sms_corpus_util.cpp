/*
 * Turns lines of a tab-separated corpus into rows and back, and builds PDUs and EMS messages from
 * those rows with the program's own codec. Neighbouring rows with one id form a group, the parts
 * of one message. Elements are described as items joined by semicolons, with fields joined by
 * colons; DescribeEms writes that form and BuildEms reads it, so a change to one needs the same
 * change in the other. The PDU builders set the message reference to 0 first, so that their bytes
 * can be compared with stored ones.
 */
#include "sms_corpus_util.h"

#include "modem/data/ems_internal.h"
#include "modem/data/gsm_alphabet.h"
#include "modem/data/sms_pdu.h"

#include <QStringList>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace corpus {

namespace {

// Keeps empty fields, the last one included. getline reports nothing after a final separator, so
// "a:" would give one field without the extra push and gives two with it. An empty string gives no
// fields.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep))
        out.push_back(cur);
    if (!s.empty() && s.back() == sep)
        out.emplace_back();
    return out;
}

// A dash stands for an empty column, so a real value must not be a lone dash.
std::string Field(const std::string& s) { return s.empty() ? "-" : s; }
std::string Unfield(const std::string& s) { return s == "-" ? std::string() : s; }

// Packs the byte that ObjectFor takes apart: alignment in bits 0 and 1, font size left in place in
// bits 2 and 3, then one bit each for bold, italic, underline and strikethrough. Alignment 1 with
// bold gives 0x11.
uint8_t ModeOf(const EmsFormatRecord& f) {
    return static_cast<uint8_t>((f.alignment & 3) | (f.fontSize & 0x0C) | f.bold << 4 | f.italic << 5 |
                                f.underline << 6 | f.strikethrough << 7);
}

// The mask keeps the result at two digits for negative input too: -1 gives FF.
std::string Hex2(int v) {
    char buf[8];
    snprintf(buf, sizeof buf, "%02X", v & 0xFF);
    return buf;
}

// Builds one element from its fields, with the kind in f[0] and the position in f[1]. f must not
// be empty, which BuildEms ensures by skipping empty items. The caller takes over the object; for
// an unknown kind it is deleted, error is set and null comes back.
EmsObject* ObjectFor(const std::vector<std::string>& f, std::string& error) {
    const std::string& kind = f[0];
    // A missing field reads as 0. Base 0 accepts decimal and 0x forms, and takes a leading 0 as
    // octal.
    auto num = [&f](size_t i) { return i < f.size() ? std::stoi(f[i], nullptr, 0) : 0; };
    auto hexNum = [&f](size_t i) { return i < f.size() ? std::stoi(f[i], nullptr, 16) : 0; };
    const bool format = kind == "fmt";
    EmsObject* o = ems::NewObject(kEmsTextFormat);
    // The description counts characters, the object counts bytes at two per character, so position
    // 5 is stored as 10. DescribeEms halves it again.
    o->position = static_cast<uint16_t>(2 * num(1));
    if (format) {
        const int mode = hexNum(3);
        o->format.alignment = mode & 3;
        o->format.fontSize = mode & 0x0C;
        o->format.bold = (mode >> 4) & 1;
        o->format.italic = (mode >> 5) & 1;
        o->format.underline = (mode >> 6) & 1;
        o->format.strikethrough = (mode >> 7) & 1;
        // The colour field is optional, with the background in the high four bits and the
        // foreground in the low four: 21 gives background 2 and foreground 1. Without it the new
        // object's own colours stay.
        if (f.size() > 4) {
            o->format.foreground = hexNum(4) & 0x0F;
            o->format.background = hexNum(4) >> 4;
        }
        o->format.length = static_cast<uint16_t>(2 * num(2));
        return o;
    }
    // The sizes in the picv row are not used, since such an item brings its own width and height.
    struct Kind { const char* name; uint8_t type; uint8_t width, height, frames; };
    static const Kind kinds[] = {
        {"sound", kEmsPredefinedSound, 0, 0, 0}, {"anim", kEmsPredefinedAnim, 0, 0, 0},
        {"melody", kEmsUserMelody, 0, 0, 0},     {"anim8", kEmsUserAnim, 8, 8, 4},
        {"anim16", kEmsUserAnim, 16, 16, 4},     {"pic16", kEmsPicture, 16, 16, 0},
        {"pic32", kEmsPicture, 32, 32, 0},       {"picv", kEmsPicture, 0, 0, 0},
    };
    for (const Kind& k : kinds) {
        if (kind != k.name)
            continue;
        o->type = k.type;
        if (k.type == kEmsPredefinedSound || k.type == kEmsPredefinedAnim) {
            o->value = static_cast<uint8_t>(num(2));
            return o;
        }
        // A picv item has width and height before its bytes, so its hex is field 4, as in
        // picv:3:24:8:FF; the other kinds have it in field 2. A missing field gives no bytes.
        const bool variable = kind == "picv";
        const std::string bytes = FromHex(f.size() > (variable ? 4u : 2u) ? f[variable ? 4 : 2] : "");
        o->data.bytes.assign(bytes.begin(), bytes.end());
        o->data.width = variable ? static_cast<uint8_t>(num(2)) : k.width;
        o->data.height = variable ? static_cast<uint8_t>(num(3)) : k.height;
        o->data.frames = k.frames;
        return o;
    }
    delete o;
    error = "unknown element " + kind;
    return nullptr;
}

}  // namespace

// Works on UTF-8 bytes. Those from 0x80 up pass unchanged, so characters of several bytes stay
// whole, while tabs and line ends can no longer break a row into wrong columns or lines.
std::string Escape(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::string out;
    for (const char c : utf8) {
        const uint8_t b = static_cast<uint8_t>(c);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (b < 0x20 || b == 0x7F)
            out += "\\x" + Hex2(b);
        else
            out += c;
    }
    return out;
}

// Gathers raw bytes and converts them from UTF-8 once at the end, because an escape with x stands
// for a byte, not for a character.
QString Unescape(const std::string& text) {
    std::string raw;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            raw += text[i];
            continue;
        }
        const char e = text[++i];
        if (e == 't')
            raw += '\t';
        else if (e == 'n')
            raw += '\n';
        else if (e == 'r')
            raw += '\r';
        else if (e == 'x' && i + 2 < text.size()) {
            // i stands on the x, so the digits are at i + 1 and i + 2. Adding 2 leaves i on the
            // last digit, and the loop's own step moves past it.
            raw += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            raw += e;
    }
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

std::string ToHex(const std::string& bytes) {
    std::string out;
    for (const char c : bytes)
        out += Hex2(static_cast<uint8_t>(c));
    return out;
}

std::string FromHex(const std::string& hex) {
    std::string out;
    // Stops when fewer than two digits are left, so ABC gives the single byte AB.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The order of the columns must agree with the indexes in ParseRow, which also insists on their
// number.
std::string FormatRow(const Row& r) {
    const std::string fields[] = {r.id, r.origin, r.layout, std::to_string(r.coding), Field(r.smsc),
                                  Field(r.number), Field(r.time), Field(ToHex(r.udh)), Field(Escape(r.text)),
                                  Field(r.ems), r.pdu};
    std::string line;
    // A tab is put before a field once the line has content, so the first field, the id, must not
    // be empty.
    for (const std::string& f : fields)
        line += (line.empty() ? "" : "\t") + f;
    return line;
}

// With a wrong number of columns r is left untouched and error tells how many were found. A coding
// or hex column that is not a number makes std::stoi throw instead.
bool ParseRow(const std::string& line, Row& r, std::string& error) {
    const auto f = Split(line, '\t');
    if (f.size() != 11) {
        error = "expected 11 columns, found " + std::to_string(f.size());
        return false;
    }
    r.id = f[0];
    r.origin = f[1];
    r.layout = f[2];
    r.coding = std::stoi(f[3]);
    r.smsc = Unfield(f[4]);
    r.number = Unfield(f[5]);
    r.time = Unfield(f[6]);
    r.udh = FromHex(Unfield(f[7]));
    r.text = Unescape(Unfield(f[8]));
    r.ems = Unfield(f[9]);
    r.pdu = f[10];
    return true;
}

bool ReadCorpus(const std::string& path, std::vector<Group>& groups, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so the number in an error is the
        // line's place in the file.
        ++n;
        if (line.empty() || line[0] == '#')
            continue;
        Row r;
        if (!ParseRow(line, r, error)) {
            error = path + ":" + std::to_string(n) + ": " + error;
            return false;
        }
        // Only neighbours are grouped: an id that comes back after another one opens a new group.
        // A new group gets its row at once, so groups.back() has a front row to compare with.
        if (groups.empty() || groups.back().rows.front().id != r.id)
            groups.emplace_back();
        groups.back().rows.push_back(std::move(r));
    }
    return true;
}

// Appends a sign and at least three digits, so an offset of 60 with the sign set ends in +060.
std::string FormatTime(const SmsTimeStamp& t) {
    char zone[16];
    snprintf(zone, sizeof zone, "%c%03d", t.zoneSign ? '+' : '-', t.zoneOffset);
    return t.Format() + zone;
}

bool ParseTime(const std::string& text, SmsTimeStamp& t) {
    // 19 characters of date and time, the sign at index 19 and three digits make 23, the shortest
    // text accepted.
    if (text.size() < 23 || !t.Parse(text.substr(0, 19)))
        return false;
    t.zoneSign = text[19] == '+' ? 1 : 0;
    t.zoneOffset = static_cast<uint16_t>(std::stoi(text.substr(20)));
    return true;
}

// The service centre is handed back through smscSetting because the PDU builders take it from the
// settings and not from the fields.
SmsFields FieldsOf(const Row& r, std::string& smscSetting) {
    SmsFields m;
    m.peer.Assign(r.number, kTonUnknown);
    smscSetting = r.smsc;
    m.coding = r.coding;
    m.userDataHeader = r.udh;
    // Text of coding 0 goes into the wide field only if Latin-1 cannot hold it, as with Greek
    // capitals.
    if (r.coding == 8 || (r.coding == 0 && !IsLatin1Text(r.text)))
        m.wideText = r.text;
    else
        m.narrowText = r.text.toLatin1().toStdString();
    if (r.layout == "DELIVER") {
        m.mti = 0;
        // The builder is given the time in secondStamp, whereas the corpus test reads a decoded
        // time from timeStamp.
        ParseTime(r.time, m.secondStamp);
    }
    return m;
}

bool BuildRowPdu(const Row& r, std::string& pdu) {
    SmsSettings s;
    SmsFields m = FieldsOf(r, s.smsc);
    SetMessageReferenceForTests(0);
    return r.layout == "DELIVER" ? BuildDeliverPdu(m, s, pdu) : BuildSubmitPdu(m, s, pdu);
}

std::string DescribeEms(const EmsData* d) {
    QStringList items;
    if (d->portAddressing)
        items << QStringLiteral("port:%1:%2").arg(d->destinationPort).arg(d->originatorPort);
    for (const EmsObject* o = d->firstObject; o; o = o->next) {
        const int pos = o->position / 2;
        const QString hex = QString::fromStdString(
            ToHex(std::string(o->data.bytes.begin(), o->data.bytes.end())));
        switch (o->type) {
        case kEmsTextFormat: {
            QString item = QStringLiteral("fmt:%1:%2:%3").arg(pos).arg(o->format.length / 2)
                               .arg(QString::fromStdString(Hex2(ModeOf(o->format))));
            // Foreground 0 on background 9 is written without a colour field, and ObjectFor then
            // leaves a new object's colours alone, so both sides must agree on that default.
            if (o->format.foreground != 0 || o->format.background != 9)
                item += ":" + QString::fromStdString(Hex2(o->format.foreground | o->format.background << 4));
            items << item;
            break;
        }
        case kEmsPredefinedSound:
        case kEmsPredefinedAnim:
            items << QStringLiteral("%1:%2:%3")
                         .arg(o->type == kEmsPredefinedSound ? "sound" : "anim")
                         .arg(pos)
                         .arg(o->value);
            break;
        case kEmsUserMelody:
            items << QStringLiteral("melody:%1:%2").arg(pos).arg(hex);
            break;
        case kEmsUserAnim:
            items << QStringLiteral("anim%1:%2:%3").arg(o->data.width).arg(pos).arg(hex);
            break;
        default:
            // Only 16 by 16 and 32 by 32 have a short form. Another size, such as 24 by 8, is
            // written with its width and height.
            if (o->data.width == o->data.height && (o->data.width == 16 || o->data.width == 32))
                items << QStringLiteral("pic%1:%2:%3").arg(o->data.width).arg(pos).arg(hex);
            else
                items << QStringLiteral("picv:%1:%2:%3:%4").arg(pos).arg(o->data.width).arg(o->data.height).arg(hex);
            break;
        }
    }
    return items.join(';').toStdString();
}

EmsDataPtr BuildEms(int coding, const QString& text, const std::string& description, std::string& error) {
    EmsDataPtr d = MakeEmsData(static_cast<uint8_t>(coding));
    if (!d) {
        error = "no EMS object";
        return nullptr;
    }
    // EmsAddText gets two bytes per character, high byte first, whatever the coding is, while the
    // length passed with them counts characters and not bytes.
    std::string be;
    for (const QChar c : text) {
        be += static_cast<char>(c.unicode() >> 8);
        be += static_cast<char>(c.unicode() & 0xFF);
    }
    if (!text.isEmpty() &&
        EmsAddText(d.get(), reinterpret_cast<const uint8_t*>(be.data()), static_cast<uint16_t>(text.size()),
                   nullptr) != kEmsOk) {
        error = "text does not fit";
        return nullptr;
    }
    for (const std::string& item : Split(description, ';')) {
        if (item.empty())
            continue;
        const auto f = Split(item, ':');
        if (f[0] == "port") {
            d->portAddressing = 1;
            d->destinationPort = static_cast<uint16_t>(std::stoi(f[1]));
            d->originatorPort = static_cast<uint16_t>(std::stoi(f[2]));
            continue;
        }
        EmsObject* o = ObjectFor(f, error);
        if (!o)
            return nullptr;
        // The list in d holds the object from here on, so it is not deleted in this function.
        ems::InsertByPosition(d.get(), o);
    }
    // Runs after the last element is in, because the layout depends on text and elements together;
    // Relayout then tells whether they fit.
    ems::Normalize(d.get());
    if (ems::Relayout(d.get()) != kEmsOk) {
        error = "elements do not fit";
        return nullptr;
    }
    EmsCursorReset(d.get());
    return d;
}

// pdus is cleared only once packing has succeeded. If a later part cannot be built, it holds the
// parts before it.
bool BuildEmsPdus(EmsData* ems, uint8_t reference, const std::string& number, std::vector<std::string>& pdus) {
    // Has to be set before packing, since the reference reaches the PDUs only through the packed
    // bytes.
    ems->layout->concatReference = reference;
    uint8_t buffers[kEmsMaxSegments][kEmsSegmentBytes] = {};
    uint8_t* pointers[kEmsMaxSegments];
    // The packer takes an array of pointers, which a two-dimensional array does not convert to, so
    // each entry is pointed at its own row.
    for (int i = 0; i < kEmsMaxSegments; ++i)
        pointers[i] = buffers[i];
    uint8_t lengths[kEmsMaxSegments] = {};
    uint8_t count = 0;
    if (EmsPackSegments(ems, 0, &count, pointers, lengths) != kEmsOk)
        return false;
    SetMessageReferenceForTests(0);
    pdus.clear();
    for (int i = 0; i < count; ++i) {
        SmsFields m;
        m.peer.Assign(number, kTonUnknown);
        m.coding = ems->coding;
        m.udhi = ems->headerNeeded ? 1 : 0;
        // Built from pointer and length because a segment may contain zero bytes.
        m.segments = {std::string(reinterpret_cast<const char*>(buffers[i]), lengths[i])};
        std::string pdu;
        if (!BuildSubmitPdu(m, SmsSettings{}, pdu))
            return false;
        pdus.push_back(pdu);
    }
    return true;
}

}  // namespace corpus
