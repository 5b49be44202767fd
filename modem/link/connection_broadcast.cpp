// Cell broadcast and ETWS settings.

#include "modem/link/at_senders_broadcast.h"
#include "modem/link/base_services.h"
#include "modem/link/connection.h"
#include "modem/link/connection_records_broadcast.h"

namespace {

// One bit for each of ETWSInfo's bit0, bit1 and bit2. The pointer array and the loop in
// GetETWSInfo both take their size from it, and the weights 1, 2 and 4 in SetETWSInfo must stay in
// step.
constexpr int kEtwsBits = 3;

}  // namespace

// Appends to out without emptying it. "50,51" gives "50" and "51", and "50," gives just "50". A
// comma at position 0 stops the loop and the rest goes in whole, so "1,,2" gives "1" and ",2".
void SplitCommaList(std::vector<QString>& out, QString text) {
    qsizetype comma = text.indexOf(u',');
    while (!text.isEmpty() && comma >= 1) {
        out.push_back(text.left(comma));
        text = text.mid(comma + 1);
        comma = text.indexOf(u',');
    }
    if (!text.isEmpty())
        out.push_back(text);
}

int Connection::GetCBSInfo(CBSInfo& info) {
    EngineHold me = Engine();
    ATResult r;
    const int code = AtCmdCscbQuery(me.get(), &r);
    if (code != RESULT_OK)
        return code;
    if (!r.check_key("+CSCB"))
        return RESULT_ERROR;
    // The modem's first value is inverted here: 0 is reported as enabled 1, anything else as 0.
    // Nothing in info is written before the reply has passed both checks above.
    info.enabled = r.get_integer(0, 1) == 0 ? 1 : 0;
    QString mids;
    QString dcs;
    r.get_string(mids, 0, 2);
    r.get_string(dcs, 0, 3);
    // Both lists are appended to, so a caller that reuses a CBSInfo must empty its vectors first.
    SplitCommaList(info.channels, mids);
    SplitCommaList(info.languages, dcs);
    // The fourth value may be absent or of another kind; then the flag is 0.
    const ATToken* all = r.token(0, 4);
    info.allLanguages = all && all->kind == ATToken::Integer && all->value != 0 ? 1 : 0;
    return RESULT_OK;
}

int Connection::GetCBSDcsList(std::string& dcs) {
    EngineHold me = Engine();
    ATResult r;
    const int code = AtCmdCscbQuery(me.get(), &r);
    if (code != RESULT_OK)
        return code;
    if (!r.check_key("+CSCB"))
        return RESULT_ERROR;
    std::string text;
    r.get_string(text, 0, 3);
    dcs = text;
    return RESULT_OK;
}

int Connection::SetCBMode(signed char mode, signed char allLanguages, const QString& dcs, const QString& mids) {
    const int m = mode ? 1 : 0;
    std::string cur;
    // The current language list is read only when particular languages are set, because the lines
    // are then built against it. If the query fails, nothing has been changed on the modem.
    if (!allLanguages) {
        const int code = GetCBSDcsList(cur);
        if (code != RESULT_OK)
            return code;
    }
    const std::vector<std::string> lines =
        BuildCscbLines(m, allLanguages != 0, NarrowCString(dcs), NarrowCString(mids), cur);
    if (lines.empty())
        return RESULT_ERROR;
    EngineHold me = Engine();
    ATResult r;
    int code = RESULT_ERROR;
    for (const std::string& line : lines) {
        // Only the last line's result counts: a modem that refuses the first
        // (a withdrawal of nothing, say) still takes the setting.
        r.Clear();
        code = AtCmdCscbSet(me.get(), line, &r);
    }
    return code;
}

int Connection::GetETWSInfo(ETWSInfo& info) {
    EngineHold me = Engine();
    ATResult r;
    const int code = AtCmdEtwsQuery(me.get(), &r);
    if (code != RESULT_OK)
        return code;
    if (!r.check_key("+ETWS"))
        return RESULT_ERROR;
    const int value = r.get_integer(0, 1);
    // Bit i of the value goes to field i: 5 gives bit0 = 1, bit1 = 0, bit2 = 1.
    int32_t* bits[kEtwsBits] = {&info.bit0, &info.bit1, &info.bit2};
    for (int i = 0; i < kEtwsBits; ++i)
        *bits[i] = (value >> i) & 1;
    return RESULT_OK;
}

int Connection::SetETWSInfo(signed char a, signed char b, signed char c) {
    // The reverse of GetETWSInfo. Any non-zero argument counts as 1, so a = 1, b = 0, c = 1 sends
    // 5.
    const int value = (a ? 1 : 0) + (b ? 2 : 0) + (c ? 4 : 0);
    EngineHold me = Engine();
    ATResult r;
    return AtCmdEtws(me.get(), value, &r);
}
