/*
 * Sorts a dialled string by trying stages in turn: control-string patterns, speed dial, USSD,
 * in-call commands, then a number. For a control string the first pattern with the text's shape is
 * picked, its fields are checked, and the service handlers are asked in order until one claims it.
 * Handlers write their values straight into the parser through DialParseAccess. A bad field throws
 * InvalidField, which makes the whole string invalid, while a string no handler claims goes on to
 * the later stages. Parse wipes the values whenever the result is invalid.
 */
#include "pages/call/dial_string_parser.h"

#include "modem/agent/call_list.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

const QString kPauseChars = QStringLiteral("PpWwSs");

// True for an empty string, so callers test for that themselves where it matters. Only ASCII
// digits pass, unlike QChar::isDigit.
bool IsDigits(const QString& s) {
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// What the modem dials: digits, "*" and "#" (a leading "+" is checked apart).
bool IsDialDigits(const QString& s) {
    return std::all_of(s.begin(), s.end(), [](QChar c) { return (c >= u'0' && c <= u'9') || c == u'*' || c == u'#'; });
}

// A DTMF tail: tones (digits, "*", "#", A-D) and the pause and wait marks.
bool IsDtmfTail(const QString& s) {
    static const QString kTones = QStringLiteral("*#ABCDabcd");
    return std::all_of(s.begin(), s.end(),
                       [](QChar c) { return (c >= u'0' && c <= u'9') || kTones.contains(c) || kPauseChars.contains(c); });
}

// A number field: an optional leading "+" and digits, at least 2 characters.
bool IsNumberField(const QString& s) {
    if (s.size() < 2) {
        return false;
    }
    const QString digits = s.startsWith(u'+') ? s.mid(1) : s;
    return !digits.isEmpty() && IsDigits(digits);
}

// Thrown by the field rules; caught by the control-string stage.
struct InvalidField {};

// Basic-service code of a class field (3GPP TS 22.030, Annex C); 0 when empty.
int ServiceClass(const QString& field) {
    if (field.isEmpty()) {
        return 0;
    }
    static const int kCodes[] = {10, 11, 12, 13, 16, 19, 20, 21, 22, 24, 25};
    bool ok = false;
    const int code = field.toInt(&ok);
    // toInt alone would accept a sign, as in "+10", so the characters are checked too.
    if (!ok || !IsDigits(field) || std::find(std::begin(kCodes), std::end(kCodes), code) == std::end(kCodes)) {
        throw InvalidField{};
    }
    return code;
}

// No-reply time: 0 when empty, else 5-30 in steps of 5.
int NoReplyTime(const QString& field) {
    if (field.isEmpty()) {
        return 0;
    }
    bool ok = false;
    const int t = field.toInt(&ok);
    if (!ok || !IsDigits(field) || t < 5 || t > 30 || t % 5 != 0) {
        throw InvalidField{};
    }
    return t;
}

// --- control-string patterns ---

enum class Tok { Star, Hash, Literal, Field };
enum class FieldType { Digits, Number, Text };

struct PatternTok {
    Tok tok;
    QString literal;
    FieldType type = FieldType::Text;
    bool mandatory = false;
};

// Angle brackets make a mandatory field and square ones an optional field, three characters each;
// the letter gives the type. A pattern may otherwise hold only "*", "#" and digits: another
// character would leave i unmoved and the loop would not end.
std::vector<PatternTok> Compile(const char* pattern) {
    std::vector<PatternTok> out;
    const QString p = QString::fromLatin1(pattern);
    for (qsizetype i = 0; i < p.size();) {
        const QChar c = p[i];
        if (c == u'*' || c == u'#') {
            out.push_back({c == u'*' ? Tok::Star : Tok::Hash, {}});
            ++i;
        } else if (c == u'<' || c == u'[') {
            const QChar t = p[i + 1];
            const FieldType type = t == u'D' ? FieldType::Digits : t == u'N' ? FieldType::Number : FieldType::Text;
            out.push_back({Tok::Field, {}, type, c == u'<'});
            i += 3;
        } else {
            qsizetype j = i;
            while (j < p.size() && p[j].isDigit()) {
                ++j;
            }
            out.push_back({Tok::Literal, p.mid(i, j - i)});
            i = j;
        }
    }
    return out;
}

// The position in this list, counted from 0, is the pat number the handlers test, so an entry
// inserted in the middle would shift their cases. No pattern may have more than four fields, the
// size of Fields.
const std::vector<std::vector<PatternTok>>& Patterns() {
    static const std::vector<std::vector<PatternTok>> kPatterns = [] {
        const char* const texts[] = {
            "*<D>#",          "*31#<S>",        "*<D>*<S>#",   "*<D>*[S]*<D>#",       "*<D>*[S]*[D]*<D>#",
            "#<D>#",          "#31#<S>",        "#<D>*<D>#",   "#<D>*[D]*<D>#",       "*#<D>#",
            "*#<D>*<D>#",     "*#<D>*[D]*<D>#", "**<D>*<N>#",  "**<D>*<N>*<D>#",      "**<D>*<N>*[D]*<D>#",
            "**03*330*<D>*<D>*<D>#", "##<D>#",  "##<D>*<N>#",  "##<D>*[D]*<D>#",
        };
        std::vector<std::vector<PatternTok>> v;
        for (const char* t : texts) {
            v.push_back(Compile(t));
        }
        return v;
    }();
    return kPatterns;
}

qsizetype LeadingSeparators(const QString& s) {
    qsizetype n = 0;
    while (n < s.size() && (s[n] == u'*' || s[n] == u'#')) {
        ++n;
    }
    return n;
}

// Slots a pattern does not fill stay empty, so a handler may read all four. Literals take no slot.
struct Fields {
    std::array<QString, 4> p;
    int count = 0;
};

// Whether text has the pattern's shape; fields are filled but not checked.
bool MatchShape(const std::vector<PatternTok>& pattern, const QString& text, Fields& fields) {
    size_t lead = 0;
    while (lead < pattern.size() && pattern[lead].tok != Tok::Literal && pattern[lead].tok != Tok::Field) {
        ++lead;
    }
    const qsizetype textLead = LeadingSeparators(text);
    // Both leading runs must have equal length, so "*#06#" cannot match a pattern starting with a
    // single star. Text made of separators alone is refused.
    if (textLead != static_cast<qsizetype>(lead) || textLead >= text.size()) {
        return false;
    }
    for (size_t i = 0; i < lead; ++i) {
        if ((pattern[i].tok == Tok::Star) != (text[static_cast<qsizetype>(i)] == u'*')) {
            return false;
        }
    }
    qsizetype pos = textLead;
    for (size_t i = lead; i < pattern.size(); ++i) {
        const PatternTok& t = pattern[i];
        if (t.tok == Tok::Star || t.tok == Tok::Hash) {
            if (pos >= text.size() || text[pos] != (t.tok == Tok::Star ? u'*' : u'#')) {
                return false;
            }
            ++pos;
            continue;
        }
        // A segment may be empty when two separators meet: "**61*5551234**20#" gives 61, 5551234,
        // an empty field and 20.
        qsizetype end = pos;
        while (end < text.size() && text[end] != u'*' && text[end] != u'#') {
            ++end;
        }
        const QString segment = text.mid(pos, end - pos);
        pos = end;
        if (t.tok == Tok::Literal) {
            if (segment != t.literal) {
                return false;
            }
        } else if (fields.count < 4) {
            fields.p[static_cast<size_t>(fields.count++)] = segment;
        }
    }
    // Leftover text is a mismatch, which keeps "*31#5551234" away from pattern 0 and leaves it to
    // pattern 1.
    return pos == text.size();
}

void CheckFields(const std::vector<PatternTok>& pattern, const Fields& fields) {
    int f = 0;
    for (const PatternTok& t : pattern) {
        if (t.tok != Tok::Field) {
            continue;
        }
        const QString& v = fields.p[static_cast<size_t>(f++)];
        if (v.isEmpty()) {
            if (t.mandatory) {
                throw InvalidField{};
            }
            continue;
        }
        if ((t.type == FieldType::Digits && !IsDigits(v)) || (t.type == FieldType::Number && !IsNumberField(v))) {
            throw InvalidField{};
        }
    }
}

int IndexOf(const QString& sc, std::initializer_list<const char*> codes) {
    int i = 0;
    for (const char* c : codes) {
        if (sc == QLatin1String(c)) {
            return i;
        }
        ++i;
    }
    return -1;
}

// The position is the reason number stored in the result: 21 gives 0, 67 gives 1, 61 gives 2, 62
// gives 3, 002 gives 4 and 004 gives 5.
int ForwardReason(const QString& sc) { return IndexOf(sc, {"21", "67", "61", "62", "002", "004"}); }

// Numbers run from 2 for 33 to 9 for 353. BarringOn accepts only 2 to 6, so 330, 333 and 353 can
// be switched off but not on.
int BarringFacility(const QString& sc) {
    const int i = IndexOf(sc, {"33", "331", "332", "35", "351", "330", "333", "353"});
    return i < 0 ? -1 : i + 2;
}

}  // namespace

// Writes the parser's result from inside the control-string handlers.
struct DialParseAccess {
    DialStringParser& d;
    void Set(int kind) { d.m_kind = kind; }
    void Int(int i, int v) { d.m_ints[static_cast<size_t>(i)] = v; }
    void Str(int i, const QString& v) { d.m_strs[static_cast<size_t>(i)] = v; }
    bool Number(const QString& text) { return d.ParseNumber(text); }
};

namespace {

// One handler per service family; each returns the kind it claims the
// pattern with (kDialInvalid when it claims it as unsupported), or nothing.
using Claim = std::optional<int>;

Claim Imei(int pat, const Fields& f, DialParseAccess&) {
    return pat == 9 && f.p[0] == u"06" ? Claim(kDialImei) : std::nullopt;
}

// Even positions in the code list mean PIN and odd ones PIN2; the first two change a password, the
// last two unblock. Code 042 has position 1, so it changes PIN2.
Claim Pin(int pat, const Fields& f, DialParseAccess& r) {
    const int i = IndexOf(f.p[0], {"04", "042", "05", "052"});
    if (pat != 14 || i < 0) {
        return std::nullopt;
    }
    // Pattern 14 lets its second field start with "+" and its third be empty, which a PIN string
    // may not.
    if (f.p[1].isEmpty() || !f.p[1][0].isDigit() || f.p[2].isEmpty()) {
        throw InvalidField{};
    }
    r.Int(0, i % 2 == 0 ? kPwdPin : kPwdPin2);
    r.Str(0, f.p[1]);
    r.Str(1, f.p[2]);
    r.Str(2, f.p[3]);
    return i < 2 ? kDialChangePassword : kDialUnblockPin;
}

Claim Clir(int pat, const Fields& f, DialParseAccess& r) {
    if (pat == 1 || pat == 6) {
        // ParseNumber fills the three strings first: "*31#5551234p12" gives 5551234, p12 and
        // 5551234, and the code is then put before the last. A refused number is left unclaimed.
        if (!r.Number(f.p[0])) {
            return std::nullopt;
        }
        // The code goes before what the number itself sends.
        r.Str(2, QLatin1String(pat == 1 ? "*31#" : "#31#") + r.d.GetString(2));
        return kDialNumber;
    }
    return pat == 9 && f.p[0] == u"31" ? Claim(kDialClirQuery) : std::nullopt;
}

void ForwardNumber(const QString& n, DialParseAccess& r, bool required) {
    if ((required || !n.isEmpty()) && !IsNumberField(n)) {
        throw InvalidField{};
    }
    r.Str(0, n);
}

// Must run before Forward, which would claim these two patterns as unsupported.
// "**61*5551234**20#" gives reason 2, mode 3, class 0 and 20 seconds.
Claim ForwardTimed(int pat, const Fields& f, DialParseAccess& r) {
    const int reason = ForwardReason(f.p[0]);
    if ((reason != 2 && reason != 4 && reason != 5) || (pat != 4 && pat != 14)) {
        return std::nullopt;
    }
    // Pattern 4 has a text field here, so the number is checked now; CheckFields has already done
    // it for pattern 14.
    if (pat == 4) {
        ForwardNumber(f.p[1], r, false);
    } else {
        r.Str(0, f.p[1]);
    }
    r.Int(0, reason);
    r.Int(1, pat == 4 ? 1 : 3);
    r.Int(2, ServiceClass(f.p[2]));
    r.Int(3, NoReplyTime(f.p[3]));
    return kDialForwardSet;
}

// Claims every forwarding code that reaches it, so a shape it does not support ends as invalid
// instead of going on as USSD. The mode follows the prefix: one star 1, one hash 0, two stars 3,
// two hashes 4.
Claim Forward(int pat, const Fields& f, DialParseAccess& r) {
    const int reason = ForwardReason(f.p[0]);
    if (reason < 0) {
        return std::nullopt;
    }
    r.Int(0, reason);
    auto set = [&](int mode) {
        r.Int(1, mode);
        return Claim(kDialForwardSet);
    };
    // The middle field must stay empty in these shapes: "##21**11#" gives class 11, and digits
    // between the two stars are an error.
    auto emptyP1 = [&] {
        if (!f.p[1].isEmpty()) {
            throw InvalidField{};
        }
    };
    switch (pat) {
    case 0: return set(1);
    case 2: ForwardNumber(f.p[1], r, true); return set(1);
    case 3: ForwardNumber(f.p[1], r, false); r.Int(2, ServiceClass(f.p[2])); return set(1);
    case 5: return set(0);
    case 8: emptyP1(); r.Int(2, ServiceClass(f.p[2])); return set(0);
    case 9:
    case 11:
        // Reasons 4 and 5 (002 and 004) can be set but not queried.
        if (reason >= 4) {
            throw InvalidField{};
        }
        if (pat == 11) {
            emptyP1();
            r.Int(1, ServiceClass(f.p[2]));
        }
        return kDialForwardQuery;
    case 12: r.Str(0, f.p[1]); return set(3);
    case 13: r.Str(0, f.p[1]); r.Int(2, ServiceClass(f.p[2])); return set(3);
    case 16: return set(4);
    case 18: emptyP1(); r.Int(2, ServiceClass(f.p[2])); return set(4);
    default: return kDialInvalid;
    }
}

Claim Waiting(int pat, const Fields& f, DialParseAccess& r) {
    if (f.p[0] != u"43") {
        return std::nullopt;
    }
    // "*43*11#" stores mode 1 and class 11. An unsupported shape is left unclaimed here, unlike in
    // Forward, so it can still go on as USSD.
    switch (pat) {
    case 0: r.Int(0, 1); return kDialWaitingSet;
    case 2: r.Int(0, 1); r.Int(1, ServiceClass(f.p[1])); return kDialWaitingSet;
    case 5: r.Int(0, 0); return kDialWaitingSet;
    case 7: r.Int(0, 0); r.Int(1, ServiceClass(f.p[1])); return kDialWaitingSet;
    case 9: return kDialWaitingQuery;
    case 10: r.Int(0, ServiceClass(f.p[1])); return kDialWaitingQuery;
    default: return std::nullopt;
    }
}

Claim BarringOn(int pat, const Fields& f, DialParseAccess& r) {
    const int facility = BarringFacility(f.p[0]);
    if (facility < 2 || facility > 6) {
        return std::nullopt;
    }
    r.Int(0, facility);
    switch (pat) {
    case 2:
    case 3:
        // The password is a text field in these patterns, and IsDigits is true for empty text, so
        // both tests are needed.
        if (f.p[1].isEmpty() || !IsDigits(f.p[1])) {
            throw InvalidField{};
        }
        r.Int(1, 1);
        r.Str(0, f.p[1]);
        if (pat == 3) {
            r.Int(2, ServiceClass(f.p[2]));
        }
        return kDialBarringSet;
    case 9: return kDialBarringQuery;
    case 10: r.Str(0, f.p[1]); return kDialBarringQuery;
    case 11: r.Str(0, f.p[1]); r.Int(1, ServiceClass(f.p[2])); return kDialBarringQuery;
    // Takes the facility back before declining, because BarringOff is asked next: "#33*1234#"
    // comes through here and is claimed there.
    default: r.Int(0, 0); return std::nullopt;
    }
}

Claim BarringOff(int pat, const Fields& f, DialParseAccess& r) {
    if (pat == 15) {
        r.Int(0, kPwdBarring);
        r.Str(0, f.p[0]);
        r.Str(1, f.p[1]);
        r.Str(2, f.p[2]);
        return kDialChangePassword;
    }
    const int facility = BarringFacility(f.p[0]);
    if (facility < 0 || (pat != 7 && pat != 8)) {
        return std::nullopt;
    }
    r.Int(0, facility);
    r.Int(1, 0);
    r.Str(0, f.p[1]);
    if (pat == 8) {
        r.Int(2, ServiceClass(f.p[2]));
    }
    return kDialBarringSet;
}

}  // namespace

void DialStringParser::Reset() {
    m_kind = kDialInvalid;
    m_ints.fill(0);
    m_strs.fill(QString());
    m_text.clear();
}

int DialStringParser::Parse(const QString& text, bool inCall) {
    // A parse writes only some slots, so the rest must start at 0 or empty. text must not refer to
    // this parser's own Text(), which is cleared here before it is read.
    Reset();
    const int kind = ParseStages(text, inCall);
    if (kind == kDialInvalid) {
        Reset();
    } else {
        m_kind = kind;
        m_text = text;
    }
    return m_kind;
}

int DialStringParser::ParseStages(const QString& text, bool inCall) {
    if (text.isEmpty()) {
        return kDialInvalid;
    }
    // Control strings: the first pattern with the text's shape decides.
    const auto& patterns = Patterns();
    for (size_t pat = 0; pat < patterns.size(); ++pat) {
        Fields fields;
        if (!MatchShape(patterns[pat], text, fields)) {
            continue;
        }
        DialParseAccess access{*this};
        try {
            CheckFields(patterns[pat], fields);
            using Handler = Claim (*)(int, const Fields&, DialParseAccess&);
            for (Handler h : {Imei, Pin, Clir, ForwardTimed, Forward, Waiting, BarringOn, BarringOff}) {
                // Tests whether there is a claim, not its value: a claimed kDialInvalid is 0 but
                // still ends the search.
                if (const Claim kind = h(static_cast<int>(pat), fields, access)) {
                    return *kind;
                }
            }
        } catch (const InvalidField&) {
            // Stops here, so "**21*abc#" is invalid and does not go on as USSD.
            return kDialInvalid;
        }
        Reset();
        // Only one pattern gets its chance: "*100#" matches pattern 0, no handler claims it, and
        // it becomes USSD below.
        break;
    }
    const bool endsWithHash = text.endsWith(u'#');
    // Speed dial «N#».
    if (text.size() >= 2 && text.size() <= 4 && endsWithHash && IsDigits(text.left(text.size() - 1))) {
        m_ints[0] = text.left(text.size() - 1).toInt();
        return kDialSpeedDial;
    }
    const bool hasPause = std::any_of(text.begin(), text.end(), [](QChar c) { return kPauseChars.contains(c); });
    if (text.size() >= 3 && endsWithHash && !hasPause) {
        m_strs[0] = text;
        return kDialUssd;
    }
    if (inCall) {
        if (text.size() >= 3 && text.startsWith(QLatin1String("4*"))) {
            m_strs[0] = text.mid(2);
            return kDialTransfer;
        }
        const bool firstOk = text[0] >= u'0' && text[0] <= u'4';
        const bool secondOk = text.size() == 1 || (text[1] >= u'1' && text[1] <= u'7');
        if (text.size() <= 2 && firstOk && secondOk) {
            m_ints[0] = text.size() == 2 ? text[1].digitValue() : 0;
            // Adding 2 maps digits 0 to 4 onto kDialReleaseHeld to kDialTransfer, so those kinds
            // must stay consecutive and in this order. "13" gives kDialReleaseActive with int0 3,
            // while "18" fails the second-digit test and is treated as a number.
            return text[0].digitValue() + 2;
        }
    }
    return ParseNumber(text) ? kDialNumber : kDialInvalid;
}

bool DialStringParser::ParseNumber(const QString& text) {
    // Emergency form: the part before the first pause/wait or a later "+".
    qsizetype cut = text.size();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (kPauseChars.contains(text[i]) || (i >= 1 && text[i] == u'+')) {
            cut = i;
            break;
        }
    }
    const QString head = text.left(cut);
    const bool cutAtPlus = cut < text.size() && text[cut] == u'+';
    // Tested first because an emergency number skips the length and character rules below. If 112
    // counts as one, "112p5" gives 112, p5 and 112, while "112+5" keeps the whole text in slot 0,
    // has no tail and puts 112 in slot 2.
    if (CCall::IsEmergency(head) && !(cutAtPlus && text.endsWith(u'#'))) {
        m_strs[0] = text;
        if (cut < text.size() && !cutAtPlus) {
            m_strs[0] = head;
            m_strs[1] = text.mid(cut);
        }
        m_strs[2] = head;
        return true;
    }
    // Plain form.
    if (text.size() < 2 || text.indexOf(u'+', 1) >= 0 || kPauseChars.contains(text[0])) {
        return false;
    }
    qsizetype pause = 0;
    while (pause < text.size() && !kPauseChars.contains(text[pause])) {
        ++pause;
    }
    // A name or other text is no number: the modem would refuse to dial it.
    const QString number = text.left(pause);
    if (!IsDialDigits(number.startsWith(u'+') ? number.mid(1) : number) || !IsDtmfTail(text.mid(pause))) {
        return false;
    }
    // The tail keeps its pause mark: "+5551234p12" gives +5551234 and p12. The slots are written
    // only on success, so a refusal leaves nothing behind.
    m_strs[0] = text.left(pause);
    m_strs[1] = text.mid(pause);
    m_strs[2] = m_strs[0];
    return true;
}
