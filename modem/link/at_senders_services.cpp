/*
 * Handles supplementary services: barring, forwarding, call waiting, caller identity, USSD and
 * call charges. Barring and forwarding requests are first turned into a service string such as
 * *33*0000*1#, which EcusdLine wraps into an AT+ECUSD command; a separate sender then runs the
 * finished line and parses the reply. The other senders format their own line, checking any text
 * that goes between quotes beforehand. Commands that may have to wait for the network get the
 * longer time-out. AtFormat, defined here, also serves the broadcast and packet senders.
 */
#include "modem/link/at_senders_services.h"

#include "modem/link/at_args.h"
#include "modem/link/base_services.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <string_view>

namespace {

// The largest value that fits the six hexadecimal digits written by AtCmdCammSet.
constexpr int kMeterMax = 0xFFFFFF;  // call meters are 24-bit values

struct BarringFacility {
    const char* facility;
    const char* code;
};

constexpr BarringFacility kBarringFacilities[] = {
    {"AO", "33"}, {"OI", "331"}, {"OX", "332"}, {"AI", "35"},
    {"IR", "351"}, {"AB", "330"}, {"AG", "333"}, {"AC", "353"},
};

// Indexed by SsOperation.
constexpr const char* kBarringPrefixes[] = {"#", "*", "*#"};
// The first three entries match the barring table. The two added ones are valid for forwarding
// only, which is why the two builders have different upper limits for the operation.
constexpr const char* kForwardPrefixes[] = {"#", "*", "*#", "**", "##"};
// Indexed by the forwarding reason of CFSTRUCT.
constexpr const char* kForwardCodes[] = {"21", "67", "61", "62", "002", "004"};

const char* BarringCode(const char* facility) {
    // Must come before the string_view, whose construction from a null pointer is undefined.
    if (!facility)
        return nullptr;
    const std::string_view f(facility);
    for (const BarringFacility& b : kBarringFacilities) {
        // The length is tested first so that f[0] and f[1] exist. Letter case does not matter, so
        // "ao" finds 33 as "AO" does. The cast is needed because toupper is undefined for negative
        // char values.
        if (f.size() == 2 && std::toupper(static_cast<unsigned char>(f[0])) == b.facility[0] &&
            std::toupper(static_cast<unsigned char>(f[1])) == b.facility[1])
            return b.code;
    }
    return nullptr;
}

// A number or password inside a service string: dial characters without the
// '*' and '#' that separate and end the string's fields.
bool IsServiceField(std::string_view text) {
    return IsDialText(text, DialCharset::Number) && text.find_first_of("*#") == std::string_view::npos;
}

// Adds the closing '#' itself, so callers pass the service string without it.
std::string EcusdLine(const std::string& serviceString) {
    return "AT+ECUSD=1,1,\"" + serviceString + "#\"\r";
}

LineProc Final() { return LineProc{AtLineProc, nullptr}; }
LineProc Parsed(ReplyParser parser) { return LineProc{AtLineProc, parser}; }

int Run(MeDrv* me, const std::string& line, const char* prefix, int timeoutMs, LineProc proc, ATResult* result) {
    return AtCmdRun(me, line.c_str(), prefix, timeoutMs, proc, result);
}

}  // namespace

// Formats in two passes: the first measures, the second writes into a string of that size. A zero
// length or a formatting error gives an empty string.
std::string AtFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so the second pass needs its own copy, taken before that
    // call.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out;
    if (length > 0) {
        out.resize(static_cast<size_t>(length));
        // The size passed counts the terminating null, which lands on the terminator the string
        // already has. Without the + 1 the last character would be cut off.
        std::vsnprintf(out.data(), out.size() + 1, format, again);
    }
    va_end(again);
    return out;
}

bool BuildBarringSsCommand(std::string& out, const char* facility, int operation, int classMask,
                           const QString& password, const QString& defaultPassword) {
    const char* code = BarringCode(facility);
    // The operation is checked before it indexes the prefix table. Every refusal returns before
    // out is assigned, so a false result leaves the caller's string as it was.
    if (!code || operation < kSsDeactivate || operation > kSsInterrogate)
        return false;
    std::string s = std::string(kBarringPrefixes[operation]) + code;
    const std::string given = NarrowCString(password);
    // The default password stands in only when a class follows, since the class needs a password
    // field before it. With no password given and no class, the field is left out altogether.
    const std::string pw = !given.empty() ? given : classMask > 0 ? NarrowCString(defaultPassword) : std::string();
    // An empty password field is a valid form ("**" before the class).
    if (!pw.empty() && !IsServiceField(pw))
        return false;
    // Facility "AO" with prefix "*", no given password, default "0000" and class 1 gives
    // *33*0000*1. With an empty default it gives *33**1, and without a class just *33.
    if (!given.empty() || classMask > 0)
        s += "*" + pw;
    if (classMask > 0)
        s += AtFormat("*%d", classMask);
    out = EcusdLine(s);
    return true;
}

bool BuildForwardSsCommand(std::string& out, int operation, const CFSTRUCT& cf) {
    // Both table indexes are checked here. As in the barring builder, out changes only on success.
    if (operation < kSsDeactivate || operation > kSsErase || cf.reason < 0 ||
        cf.reason >= static_cast<int>(std::size(kForwardCodes)))
        return false;
    std::string s = std::string(kForwardPrefixes[operation]) + kForwardCodes[cf.reason];
    const std::string number = NarrowCString(cf.GetNumber(1));
    const int time = cf.GetTime(1);
    const int mask = cf.classMask;
    // The fields are number, class and time, in that order. Prefix "**", reason 2, number 5551234,
    // no class and time 20 give **61*5551234**20. The time is written only along with a number.
    if (!number.empty()) {
        if (!IsServiceField(number))
            return false;
        s += "*" + number;
        if (mask > 0)
            s += AtFormat("*%d", mask);
        else if (time != 0)
            s += "*";  // an empty class field, so that the time keeps its place
        if (time != 0)
            s += AtFormat("*%d", time);
    } else if (mask > 0) {
        // The doubled '*' leaves the number field empty: prefix "*#", reason 0 and class 1 give
        // *#21**1.
        s += AtFormat("**%d", mask);
    }
    out = EcusdLine(s);
    return true;
}

// Tells whether text must be sent as UCS2: true for any code unit from 0x80 up, surrogates
// included, and for four ASCII characters. "*100#" gives false, "a;b" gives true, and empty text
// gives false.
bool NeedsUCS2(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80 || u == u'\\' || u == u';' || u == u'`' || u == u'"')
            return true;
    }
    return false;
}

int AtCmdClir(MeDrv* me, int n, ATResult* result) {
    return Run(me, AtFormat("AT+CLIR=%d\r", n), nullptr, kAtDefaultTimeoutMs, Final(), result);
}

int AtCmdClirQuery(MeDrv* me, ATResult* result) {
    // The request travels as a service string, but the reply is matched as +CLIR, so the prefix
    // cannot be derived from the command sent.
    return Run(me, "AT+ECUSD=1,1,\"*#31#\"\r", "+CLIR", kAtDefaultTimeoutMs, Parsed(ParseClirReply), result);
}

int AtCmdCssn(MeDrv* me, int n, int m, ATResult* result) {
    return Run(me, AtFormat("AT+CSSN=%d,%d\r", n, m), nullptr, kAtDefaultTimeoutMs, Final(), result);
}

int AtCmdCusd(MeDrv* me, int n, ATResult* result) {
    return Run(me, AtFormat("AT+CUSD=%d\r", n), nullptr, kAtDefaultTimeoutMs, Final(), result);
}

int AtCmdCusdText(MeDrv* me, int n, const std::string& text, int dcs, ATResult* result) {
    if (!IsQuotableText(text))
        return RESULT_ERROR;
    return Run(me, AtFormat("AT+CUSD=%d,\"%s\",%d\r", n, text.c_str(), dcs), nullptr, kAtDefaultTimeoutMs,
               Final(), result);
}

int AtCmdCcwa(MeDrv* me, int n, ATResult* result) {
    return Run(me, AtFormat("AT+CCWA=%d\r", n), nullptr, kAtNetworkTimeoutMs, Final(), result);
}

// Expects a complete line with its CR, such as BuildBarringSsCommand produces, and sends it as it
// stands. The same holds for the other barring, forwarding and waiting senders that take a line.
int AtCmdBarringSet(MeDrv* me, const std::string& line, ATResult* result) {
    return Run(me, line, nullptr, kAtNetworkTimeoutMs, Parsed(ParseClckReply), result);
}

int AtCmdBarringQuery(MeDrv* me, const std::string& line, ATResult* result) {
    // The prefix names the reply and not the command, which for a built line is AT+ECUSD.
    return Run(me, line, "+CLCK", kAtNetworkTimeoutMs, Parsed(ParseClckReply), result);
}

int AtCmdForwardSet(MeDrv* me, const std::string& line, ATResult* result) {
    return Run(me, line, nullptr, kAtNetworkTimeoutMs, Parsed(ParseCcfcReply), result);
}

int AtCmdForwardQuery(MeDrv* me, const std::string& line, ATResult* result) {
    return Run(me, line, "+CCFC", kAtNetworkTimeoutMs, Parsed(ParseCcfcReply), result);
}

int AtCmdWaitingSet(MeDrv* me, const std::string& line, ATResult* result) {
    return Run(me, line, nullptr, kAtNetworkTimeoutMs, Parsed(ParseCcwaReply), result);
}

int AtCmdWaitingQuery(MeDrv* me, const std::string& line, ATResult* result) {
    return Run(me, line, "+CCWA", kAtNetworkTimeoutMs, Parsed(ParseCcwaReply), result);
}

int AtCmdCaoc(MeDrv* me, int mode, ATResult* result) {
    const std::string line = AtFormat("AT+CAOC=%d\r", mode);
    // Only mode 0 reads a value back, a quoted text. Other modes keep just the final result.
    if (mode == 0)
        return Run(me, line, "+CAOC", kAtDefaultTimeoutMs, Parsed(ParseQuotedTextReply), result);
    return Run(me, line, nullptr, kAtDefaultTimeoutMs, Final(), result);
}

int AtCmdCcwe(MeDrv* me, int n, ATResult* result) {
    return Run(me, AtFormat("AT+CCWE=%d\r", n), nullptr, kAtDefaultTimeoutMs, Final(), result);
}

int AtCmdCacmQuery(MeDrv* me, ATResult* result) {
    return Run(me, "AT+CACM?\r", "+CACM", kAtDefaultTimeoutMs, Parsed(ParseQuotedTextReply), result);
}

int AtCmdCacmReset(MeDrv* me, const std::string& password, ATResult* result) {
    if (!IsQuotableText(password))
        return RESULT_ERROR;
    // The password field is written even when empty, unlike in AtCmdCammSet and AtCmdCpucSet,
    // which then leave it out.
    return Run(me, AtFormat("AT+CACM=\"%s\"\r", password.c_str()), nullptr, kAtDefaultTimeoutMs, Final(), result);
}

int AtCmdCammQuery(MeDrv* me, ATResult* result) {
    return Run(me, "AT+CAMM?\r", "+CAMM", kAtDefaultTimeoutMs, Parsed(ParseQuotedTextReply), result);
}

int AtCmdCammSet(MeDrv* me, int max, const std::string& password, ATResult* result) {
    // The range keeps %06x at exactly six digits: 255 becomes "0000ff", while a negative value
    // cast to unsigned would print eight.
    if (max < 0 || max > kMeterMax || !IsQuotableText(password))
        return RESULT_ERROR;
    const std::string line = password.empty() ? AtFormat("AT+CAMM=\"%06x\"\r", static_cast<unsigned>(max))
                                              : AtFormat("AT+CAMM=\"%06x\",\"%s\"\r", static_cast<unsigned>(max),
                                                         password.c_str());
    return Run(me, line, nullptr, kAtDefaultTimeoutMs, Final(), result);
}

int AtCmdCpucQuery(MeDrv* me, ATResult* result) {
    return Run(me, "AT+CPUC?\r", "+CPUC", kAtDefaultTimeoutMs, Parsed(ParseCpucReply), result);
}

int AtCmdCpucSet(MeDrv* me, const std::string& currency, const std::string& ppu, const std::string& password,
                 ATResult* result) {
    // All three texts are checked before any is formatted, so one bad field refuses the whole
    // command.
    if (!IsQuotableText(currency) || !IsQuotableText(ppu) || !IsQuotableText(password))
        return RESULT_ERROR;
    const std::string line =
        password.empty() ? AtFormat("AT+CPUC=\"%s\",\"%s\"\r", currency.c_str(), ppu.c_str())
                         : AtFormat("AT+CPUC=\"%s\",\"%s\",\"%s\"\r", currency.c_str(), ppu.c_str(), password.c_str());
    return Run(me, line, nullptr, kAtDefaultTimeoutMs, Final(), result);
}
