/*
 * Holds a contact's fields in memory and converts them to and from the AT phonebook text. For
 * writing, EncodePbkText picks a character set and yields the name text, which BuildCpbwParams
 * then puts between quotes with number, type and time. For reading, LoadCpbrReply checks a parsed
 * reply and fills the item from it. Changes to name or number pass through NoteNameNumberChange,
 * which advances a revision shared by the whole program, while each object draws its id from a
 * second shared counter.
 */
#include "modem/data/phonebook_item.h"

#include "modem/link/at_args.h"
#include "modem/link/at_result.h"
#include "modem/link/base_services.h"
#include "platform/latin1.h"

#include <atomic>
#include <cstdio>

namespace {

constexpr int kTypeNational = 129;
constexpr int kTypeInternational = 145;

// The CPBR reply's tokens: prefix, index, number, type, name[, time].
enum CpbrToken : int { kCpbrIndex = 1, kCpbrNumber, kCpbrType, kCpbrName, kCpbrTime };

bool HasKind(const ATResult& reply, int token, int kind) {
    const ATToken* t = reply.token(0, token);
    return t != nullptr && t->kind == kind;
}

// The time of a call-list entry as AT+CPBW writes it. A year stored from a
// four-digit text (100 or more) is brought back to two digits.
std::string CpbwTime(const SmsTimeStamp& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d,%02d:%02d:%02d", t.year % 100, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

}  // namespace

PhoneBookItem::PhoneBookItem() : m_strStorage(QStringLiteral("PC")) {}

PhoneBookItem::~PhoneBookItem() = default;

namespace {
std::atomic<uint64_t> g_nameNumberRevision{0};
std::atomic<uint64_t> g_lastItemId{0};
}  // namespace

// fetch_add returns the old count, so the first id is 1 and 0 is never given out. Relaxed order is
// enough because the ids need only be distinct.
uint64_t PhoneBookItem::ObjectId::Next() { return g_lastItemId.fetch_add(1, std::memory_order_relaxed) + 1; }

// m_id is not copied here, so whoever keeps this object's id still finds it. A new field must be
// added to this list by hand, or assignment will drop it.
PhoneBookItem& PhoneBookItem::operator=(const PhoneBookItem& other) {
    if (this == &other)
        return *this;
    BaseItem::operator=(other);
    m_number = other.m_number;
    m_strName = other.m_strName;
    m_time = other.m_time;
    m_nIndex = other.m_nIndex;
    m_strStorage = other.m_strStorage;
    m_nNameCoding = other.m_nNameCoding;
    m_details = other.m_details;
    NoteNameNumberChange();
    return *this;
}

uint64_t PhoneBookItem::NameNumberRevision() {
    return g_nameNumberRevision.load(std::memory_order_acquire);
}

void PhoneBookItem::NoteNameNumberChange() {
    NoteChangeOf(g_nameNumberRevision);
    NoteRecordChange();
}

bool PhoneBookItem::send(Connection*, int&) {
    return false;
}

bool PhoneBookItem::SetStorage(const QString& storage) {
    NoteRecordChange();
    m_strStorage = storage;
    return true;
}

// Both fields are set before the single note, so one call counts as one change.
void PhoneBookItem::SetNameNumber(const QString& name, const QString& number, uint8_t nameCoding) {
    m_strName = name;
    m_nNameCoding = nameCoding;
    m_number.Assign(NarrowCString(number), kTonUnknown);
    NoteNameNumberChange();
}

void PhoneBookItem::GetNameNumber(QString& name, QString& number) const {
    name = m_strName;
    number = twl::AnsiToQString(m_number.digits);
}

// In each condition the select call stands last, so the modem's character set is switched only
// once the name is known to fit that coding.
int PhoneBookItem::EncodePbkText(const CharsetSelect& select, bool modemTakes0x81,
                                 std::string& text) const {
    if (m_nNameCoding == kPbkNameIra && IsPlainPbkName(m_strName) &&
        select(PbkCharsetName(kPbkNameIra)) == 0) {
        text = PbkNameText(m_strName, kPbkNameIra);
        return kPbkNameIra;
    }
    std::string form;
    if (m_nNameCoding == kPbkName0x81 && modemTakes0x81 && Ucs2To0x81(m_strName, form) &&
        select(PbkCharsetName(kPbkName0x81)) == 0) {
        text = std::move(form);
        return kPbkName0x81;
    }
    select(PbkCharsetName(kPbkNameUcs2));  // the modem keeps its set when this fails
    text = PbkNameText(m_strName, kPbkNameUcs2);
    return kPbkNameUcs2;
}

// The text grows in a local string and moves to params only at the end, so each false return
// leaves params empty. Index 3, international number +4912 and name text X give 3,"4912",145,"X";
// the plus is carried by the type.
bool PhoneBookItem::BuildCpbwParams(std::string& params, std::string_view nameText) const {
    params.clear();
    std::string digits = m_number.digits;
    int type = kTypeNational;
    if (m_number.type == kTonInternational) {
        type = kTypeInternational;
        if (!digits.empty() && digits[0] == '+') {
            digits.erase(0, 1);
        }
    }
    if ((!digits.empty() && !IsDialText(digits, DialCharset::Number)) || !IsQuotableText(nameText)) {
        return false;
    }
    // With an index of 0 or less the location is left out and the text starts with the comma.
    std::string text = m_nIndex > 0 ? std::to_string(m_nIndex) : std::string();
    text += ",\"" + digits + "\"," + std::to_string(type) + ",\"";
    text += nameText;
    text += '"';
    // Year 0 stands for no time, and the field is then omitted.
    if (m_time.year != 0) {
        text += ",\"" + CpbwTime(m_time) + '"';
    }
    if (text.size() > kCpbwParamsMax) {
        return false;
    }
    params = std::move(text);
    return true;
}

bool PhoneBookItem::LoadCpbrReply(const ATResult& reply, const QString& storage) {
    // All checks come before the first assignment, which is what keeps a rejected reply from
    // altering the item.
    if (!reply.check_key("+CPBR") || reply.lines[0].size() < 5 ||
        !HasKind(reply, kCpbrIndex, ATToken::Integer) || !HasKind(reply, kCpbrNumber, ATToken::Text) ||
        !HasKind(reply, kCpbrType, ATToken::Integer) || !HasKind(reply, kCpbrName, ATToken::Text)) {
        return false;
    }
    std::string number;
    std::string name;
    reply.get_string(number, 0, kCpbrNumber);
    reply.get_string(name, 0, kCpbrName);
    m_nIndex = reply.get_integer(0, kCpbrIndex);
    m_number.Assign(number, reply.get_integer(0, kCpbrType) == kTypeInternational ? kTonInternational
                                                                                   : kTonUnknown);
    // The name is decoded as UCS2 whatever m_nNameCoding says, and that field keeps its value.
    m_strName = DecodePbkText(name, kPbkNameUcs2);
    NoteNameNumberChange();
    m_strStorage = storage;
    // An entry without a time (27.007's +CPBR has none) has none here
    // either: an item read again must not keep an earlier entry's time.
    m_time = SmsTimeStamp();
    std::string time;
    if (reply.get_string(time, 0, kCpbrTime)) {
        m_time.Parse(time);
    }
    return true;
}
