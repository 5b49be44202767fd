// Phonebook storage selection, counts and the single-entry commands.

#include "modem/link/at_senders_sms.h"
#include "modem/link/base_services.h"
#include "modem/link/connection.h"

#include "platform/latin1.h"

#include <algorithm>

namespace {

// Counts assumed until the modem tells otherwise.
constexpr int kDefaultTotal = 100;
constexpr int kDefaultLength = 20;
// A modem that reports a very short maximum still takes ten characters.
constexpr int kMinimumLength = 10;

// The used count when the modem did not say.
constexpr int kUnknownCount = -1;

// Mode bit 1 asks for the used count (AT+CPBS?); mode 3 asks for nothing else.
constexpr unsigned kModeUsedCount = 2;
constexpr unsigned kModeUsedCountOnly = 3;

}  // namespace

int Connection::SelectPhonebookStorage(const QString& storage) {
    if (storage == m_strPbkMem)
        return RESULT_OK;
    const std::string narrow = NarrowCString(storage);
    EngineHold me = Engine();
    ATResult result;
    const int code = AtCmdCpbs(me.get(), narrow.c_str(), &result);
    if (code == RESULT_OK)
        m_strPbkMem = storage;
    else
        m_strPbkMem.clear();
    return code;
}

int Connection::GetTotalPhonebookNumber(const QString& storage, int* counts, unsigned mode) {
    if (!counts)
        return RESULT_ERROR;
    int code = SelectPhonebookStorage(storage);
    if (code != RESULT_OK)
        return code;
    counts[0] = kDefaultTotal;
    counts[1] = 0;
    counts[2] = kDefaultLength;
    counts[3] = kDefaultLength;
    EngineHold me = Engine();
    if (mode != kModeUsedCountOnly) {
        ATResult result;
        code = AtCmdCpbrRange(me.get(), &result);
        if (code != RESULT_OK)
            return code;
        const ATToken* range = result.token(0, 1);
        if (!result.check_key("+CPBR") || !range || range->kind != ATToken::Integer)
            return RESULT_GARBLED;
        // A negative high end is no count at all: the assumed total stays.
        if (range->rangeHigh >= 0)
            counts[0] = range->rangeHigh;
        if (result.lines[0].size() > 3) {
            counts[2] = std::max(result.get_integer(0, 2), kMinimumLength);
            counts[3] = std::max(result.get_integer(0, 3), kMinimumLength);
        }
    }
    if (mode & kModeUsedCount) {
        ATResult result;
        code = AtCmdCpbsQuery(me.get(), &result);
        if (code != RESULT_OK)
            return code;
        if (!result.check_key("+CPBS"))
            return RESULT_GARBLED;
        // 27.007 makes the used and total counts optional, the two together:
        // a reply without a total gave no used count either, and a count the
        // modem did not give (or gave as no count) is unknown, never "nothing
        // used", so that the caller reads every location rather than none.
        const int used = result.get_integer(0, 2);
        const int total = result.get_integer(0, 3);
        counts[1] = used >= 0 && total > 0 ? used : kUnknownCount;
        if (total > 0)
            counts[0] = total;
    }
    return RESULT_OK;
}

int Connection::GetPhonebookStorages(std::vector<QString>& names) {
    EngineHold me = Engine();
    ATResult result;
    const int code = AtCmdCpbsList(me.get(), &result);
    if (code != RESULT_OK)
        return code;
    const ATToken* list = result.token(0, 1);
    if (!result.check_key("+CPBS") || !list || list->kind != ATToken::Group)
        return RESULT_ERROR;
    for (const ATToken& member : list->members)
        names.push_back(twl::AnsiToQString(member.text));
    return RESULT_OK;
}

int Connection::ReadPbkEntry(int index, ATResult* result) {
    EngineHold me = Engine();
    return AtCmdCpbr(me.get(), index, result);
}

int Connection::WritePbkEntry(int index, const char* params, ATResult* result) {
    EngineHold me = Engine();
    return AtCmdCpbw(me.get(), index, params, result);
}
