// Supplementary services, USSD and the call meters.

#include "modem/link/at_senders_services.h"
#include "modem/link/base_services.h"
#include "modem/link/connection.h"

#include <climits>

namespace {

// Sends each request as one command through the engine and turns the reply into values for the
// caller. A Connection method takes an EngineHold, gives the engine and a local ATResult to an
// AtCmd sender, and returns a non-OK code before it looks at the reply. Barring, forwarding and
// the service codes of call waiting are first built as a command line; the other methods pass
// plain arguments. In a reply, token 0 of a line is the prefix and the values start at token 1.
// The call meter queries share ReadMeter, which decodes hexadecimal text.
constexpr int kUssdMaxText = 200;       // characters of the converted text
constexpr int kUssdSchemeGsm = 15;      // data coding scheme of narrowed text
constexpr int kUssdSchemeUcs2 = 72;     // data coding scheme of UCS2 hexadecimal text
constexpr int kPasswordBufferChars = 64;

// The password that barring operations send when a class is named but no
// password given. A setting, so that no password is built into the program.
QString DefaultBarringPassword() {
    // The setting is read again at each call, and the barring methods fetch it even when the
    // caller gives a password, because it is an argument to the command builder.
    QString out;
    GetConfigString(QStringLiteral("software"), QStringLiteral("BarringPassword"), QString(), out,
                    kPasswordBufferChars);
    return out;
}

// For replies with one line per class, where each line needs its own check. A line from which
// token 0 can't be read counts as a mismatch.
bool HasPrefix(const ATResult& r, int line, const char* prefix) {
    std::string text;
    return r.get_string(text, line, 0) && text == prefix;
}

int LineCount(const ATResult& r) { return static_cast<int>(r.lines.size()); }

// The line must be below LineCount, since lines is indexed directly here.
int TokenCount(const ATResult& r, int line) { return static_cast<int>(r.lines[static_cast<size_t>(line)].size()); }

// Three outcomes, because ReadMeter accepts a text without digits but rejects a number that does
// not fit an int.
enum class HexRead { Value, NoDigit, TooLarge };

// The hexadecimal number at the start of a call meter text (after blanks).
HexRead ReadHex(const std::string& text, int& value) {
    size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos || HexDigitValue(text[i]) < 0)
        return HexRead::NoDigit;
    // The wider type leaves room for one digit past INT_MAX, and the check after each digit stops
    // the loop there. "1F" gives 1, then 1 * 16 + 15 = 31; "7FFFFFFF" still fits, while "80000000"
    // is TooLarge. The first character that is no hexadecimal digit ends the number.
    long long v = 0;
    for (; i < text.size() && HexDigitValue(text[i]) >= 0; ++i) {
        v = v * 16 + HexDigitValue(text[i]);
        if (v > INT_MAX)
            return HexRead::TooLarge;
    }
    value = static_cast<int>(v);
    return HexRead::Value;
}

// Reads token 1 of a call meter reply as hexadecimal; value unchanged when
// the text has no hexadecimal digit.
int ReadMeter(const ATResult& r, const char* prefix, int& value) {
    std::string text;
    if (!r.check_key(prefix) || !r.get_string(text, 0, 1))
        return RESULT_ERROR;
    // A text without digits is still RESULT_OK, so a caller that must notice this has to set value
    // beforehand.
    return ReadHex(text, value) == HexRead::TooLarge ? RESULT_ERROR : RESULT_OK;
}

}  // namespace

int Connection::GetCallBarring(int& classes, const char* facility, int classMask, const QString& password) {
    if (!facility)
        return RESULT_ERROR;
    // Cleared before the command is built, so every failure after this point leaves 0 or the
    // classes gathered so far. A null facility leaves classes alone.
    classes = 0;
    std::string line;
    if (!BuildBarringSsCommand(line, facility, kSsInterrogate, classMask, password, DefaultBarringPassword()))
        return RESULT_ERROR;
    EngineHold me = Engine();
    ATResult r;
    const int code = AtCmdBarringQuery(me.get(), line, &r);
    if (code != RESULT_OK)
        return code;
    // The active classes of all lines are combined: "+CLCK: 1,1" and "+CLCK: 1,4" give 5. A reply
    // without lines is a success with no class.
    for (int i = 0; i < LineCount(r); ++i) {
        if (!HasPrefix(r, i, "+CLCK"))
            return RESULT_ERROR;
        if (r.get_integer(i, 1) != 1)
            continue;
        const ATToken* cls = r.token(i, 2);
        // A line without a class token stands for the classes asked about, or class 1 when none
        // was named. It assigns, so it replaces what earlier lines gathered.
        if (!cls)
            classes = classMask >= 1 ? classMask : 1;
        else if (cls->kind == ATToken::Integer && cls->value >= 0)
            classes |= cls->value;
    }
    return RESULT_OK;
}

int Connection::SetCallBarring(const char* facility, signed char on, const QString& password, int classMask) {
    std::string line;
    if (!BuildBarringSsCommand(line, facility, on ? kSsActivate : kSsDeactivate, classMask, password,
                               DefaultBarringPassword()))
        return RESULT_ERROR;
    EngineHold me = Engine();
    ATResult r;
    return AtCmdBarringSet(me.get(), line, &r);
}

int Connection::GetCallForward(CFSTRUCT& cf) {
    std::string line;
    if (!BuildForwardSsCommand(line, kSsInterrogate, cf))
        return RESULT_ERROR;
    // cf is both question and answer: the builder above reads it, so the mask may be cleared only
    // after the command line exists.
    cf.classMask = 0;
    EngineHold me = Engine();
    ATResult r;
    const int code = AtCmdForwardQuery(me.get(), line, &r);
    if (code != RESULT_OK)
        return code;
    // A malformed line ends the loop but not the method, so cf keeps the lines read before it and
    // active still gets its value.
    int result = RESULT_OK;
    for (int i = 0; i < LineCount(r); ++i) {
        if (TokenCount(r, i) < 3 || !HasPrefix(r, i, "+CCFC")) {
            result = RESULT_ERROR;
            break;
        }
        // Classes are kept in eight bits; a reply value of 256 becomes 0 and its line is skipped.
        const auto cls = static_cast<uint8_t>(r.get_integer(i, 2) & 0xFF);
        if (r.get_integer(i, 1) < 1 || cls == 0 || TokenCount(r, i) <= 3)
            continue;
        cf.classMask |= cls;
        QString number;
        r.get_string(number, i, 3);
        cf.SetNumber(number, cls);
        // Token 7 exists only in lines with at least eight tokens; shorter ones set the number but
        // no time.
        if (TokenCount(r, i) > 7)
            cf.SetTime(r.get_integer(i, 7), cls);
    }
    cf.active = cf.classMask != 0 ? 1 : 0;
    return result;
}

int Connection::SetCallForward(const CFSTRUCT& cf) {
    std::string line;
    // cf.active itself goes to the builder as the operation, in the place where the query passes
    // kSsInterrogate.
    if (!BuildForwardSsCommand(line, cf.active, cf))
        return RESULT_ERROR;
    EngineHold me = Engine();
    ATResult r;
    return AtCmdForwardSet(me.get(), line, &r);
}

int Connection::GetCallWaiting(int& classes, int classMask) {
    // The query travels as a service code inside the command: mask 1 gives *#43*1#, and a mask of
    // 0 or less leaves the class out.
    const std::string line =
        classMask <= 0 ? std::string("AT+ECUSD=1,1,\"*#43#\"\r") : at_line::Format("AT+ECUSD=1,1,\"*#43*%d#\"\r", classMask);
    EngineHold me = Engine();
    ATResult r;
    const int code = AtCmdWaitingQuery(me.get(), line, &r);
    if (code != RESULT_OK)
        return code;
    // Unlike the barring query, a reply without lines is an error here, and classes is still
    // untouched.
    if (r.lines.empty())
        return RESULT_ERROR;
    classes = 0;
    for (int i = 0; i < LineCount(r); ++i) {
        if (TokenCount(r, i) < 3 || !HasPrefix(r, i, "+CCWA"))
            return RESULT_ERROR;
        if (r.get_integer(i, 1) != 0)
            classes |= r.get_integer(i, 2);
    }
    return RESULT_OK;
}

int Connection::SetCallWaiting(int on, int classMask) {
    // The first character chooses the action: on with mask 1 gives *43*1#, off without a class
    // gives #43#.
    const char* op = on ? "*" : "#";
    const std::string line = classMask >= 1 ? at_line::Format("AT+ECUSD=1,1,\"%s43*%d#\"\r", op, classMask)
                                            : at_line::Format("AT+ECUSD=1,1,\"%s43#\"\r", op);
    EngineHold me = Engine();
    ATResult r;
    return AtCmdWaitingSet(me.get(), line, &r);
}

// Goes through AtCmdCcwa with just 0 or 1, without a class or service code, so it does not replace
// the overload above.
int Connection::SetCallWaiting(bool present) {
    EngineHold me = Engine();
    ATResult r;
    return AtCmdCcwa(me.get(), present ? 1 : 0, &r);
}

int Connection::GetCLIR(int& n, int& m) {
    EngineHold me = Engine();
    ATResult r;
    const int code = AtCmdClirQuery(me.get(), &r);
    if (code != RESULT_OK)
        return code;
    if (!r.check_key("+CLIR"))
        return RESULT_ERROR;
    n = r.get_integer(0, 1);
    m = r.get_integer(0, 2);
    return RESULT_OK;
}

int Connection::SetCLIR(int n) {
    EngineHold me = Engine();
    ATResult r;
    return AtCmdClir(me.get(), n, &r);
}

int Connection::SetSSNotification(int n, int m) {
    EngineHold me = Engine();
    ATResult r;
    return AtCmdCssn(me.get(), n, m, &r);
}

int Connection::USSDSessionControl(int n) {
    EngineHold me = Engine();
    ATResult r;
    return AtCmdCusd(me.get(), n, &r);
}

int Connection::SendUSSD(int n, const QString& text) {
    const bool ucs2 = NeedsUCS2(text);
    const std::string converted = ucs2 ? EncodeUCS2txt(text) : NarrowCString(text);
    // The limit counts characters after conversion. At four hexadecimal digits per UTF-16 unit,
    // UCS2 text ends at 50 units, narrowed text at 200 characters.
    if (converted.size() > static_cast<size_t>(kUssdMaxText))
        return RESULT_ERROR;
    EngineHold me = Engine();
    ATResult r;
    // The scheme must follow the same ucs2 choice as the conversion, or the text would be read in
    // the wrong alphabet.
    return AtCmdCusdText(me.get(), n, converted, ucs2 ? kUssdSchemeUcs2 : kUssdSchemeGsm, &r);
}

int Connection::QueryCurrentCallMeter(int& ccm) {
    EngineHold me = Engine();
    ATResult r;
    const int code = AtCmdCaoc(me.get(), 0, &r);
    return code != RESULT_OK ? code : ReadMeter(r, "+CAOC", ccm);
}

int Connection::SetCallMeterValue(bool on) {
    EngineHold me = Engine();
    ATResult r;
    // Mode 0 is taken by QueryCurrentCallMeter, so off is 1 and on is 2.
    return AtCmdCaoc(me.get(), on ? 2 : 1, &r);
}

int Connection::SetCallMeterEvent(bool on) {
    EngineHold me = Engine();
    ATResult r;
    return AtCmdCcwe(me.get(), on ? 1 : 0, &r);
}

int Connection::QueryAccumulatedCallMeter(int& acm) {
    EngineHold me = Engine();
    ATResult r;
    const int code = AtCmdCacmQuery(me.get(), &r);
    return code != RESULT_OK ? code : ReadMeter(r, "+CACM", acm);
}

int Connection::ResetAccumulatedCallMeter(const QString& pin2) {
    EngineHold me = Engine();
    ATResult r;
    return AtCmdCacmReset(me.get(), NarrowCString(pin2), &r);
}

int Connection::QueryAccumulatedCallMeterMax(int& acmMax) {
    EngineHold me = Engine();
    ATResult r;
    const int code = AtCmdCammQuery(me.get(), &r);
    return code != RESULT_OK ? code : ReadMeter(r, "+CAMM", acmMax);
}

int Connection::SetAccumulatedCallMeterMax(int max, const QString& pin2) {
    EngineHold me = Engine();
    ATResult r;
    return AtCmdCammSet(me.get(), max, NarrowCString(pin2), &r);
}

int Connection::QueryPricePerUnit(QString& currency, QString& pricePerUnit) {
    EngineHold me = Engine();
    ATResult r;
    const int code = AtCmdCpucQuery(me.get(), &r);
    if (code != RESULT_OK)
        return code;
    if (!r.check_key("+CPUC"))
        return RESULT_ERROR;
    std::string hex;
    // The currency arrives as UCS2 hexadecimal and is decoded; the price stays the text the modem
    // wrote, so no number conversion can alter it. SetPricePerUnit uses the same two forms.
    r.get_string(hex, 0, 1);
    currency = DecodeUCS2txt(hex);
    r.get_string(pricePerUnit, 0, 2);
    return RESULT_OK;
}

int Connection::SetPricePerUnit(const QString& currency, const QString& pricePerUnit, const QString& pin2) {
    EngineHold me = Engine();
    ATResult r;
    return AtCmdCpucSet(me.get(), EncodeUCS2txt(currency), NarrowCString(pricePerUnit), NarrowCString(pin2), &r);
}
