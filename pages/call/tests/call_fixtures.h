/*
 * Builds plain data values for tests: MakeCall fills one call, MakeList collects such calls and
 * settles the list's status, and the reply and report builders take the finished list over by
 * value. FolderNumbers goes the other way and reads a folder back as strings a test can compare.
 */
#pragma once
// Small call lists, replies and reports for the call pages' tests.

#include "app/core/folder_store.h"
#include "modem/agent/call_list.h"
#include "modem/data/phonebook_item.h"
#include "pages/call/phone_panel_base.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace call_test {

inline CCall MakeCall(int index, int state, const char* number = "5551234", int mpty = 0, int dir = 0) {
    CCall c;
    c.m_nIndex = static_cast<int16_t>(index);
    c.m_nDir = static_cast<int16_t>(dir);
    c.m_nState = static_cast<int16_t>(state);
    c.m_nMode = 0;
    c.m_nMpty = static_cast<int16_t>(mpty);
    c.m_strNumber = QString::fromLatin1(number);
    c.m_nType = 129;
    return c;
}

inline CCallList MakeList(std::initializer_list<CCall> calls) {
    CCallList list;
    for (const CCall& c : calls) {
        list.Append(c);
    }
    // Runs after the last append, so the status covers the whole list; an empty list gets it too.
    list.ReCalcGlobalStatus();
    return list;
}

inline PanelReply Reply(int id, int code, PanelAgent::Cookie cookie, CCallList calls = {}) {
    PanelReply r;
    r.id = id;
    r.code = code;
    r.cookie = cookie;
    r.calls = std::move(calls);
    return r;
}

inline PanelReport CallListReport(CCallList calls) {
    PanelReport r;
    r.id = URC_CALLLIST;
    r.calls = std::move(calls);
    return r;
}

// The numbers of a folder's records, in folder order.
inline std::vector<std::string> FolderNumbers(const FolderStore& f) {
    std::vector<std::string> out;
    f.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
        QString name, number;
        p->GetNameNumber(name, number);
        // Copied out as strings, so the result does not depend on the records afterwards.
        out.push_back(number.toStdString());
    });
    return out;
}

}  // namespace call_test
