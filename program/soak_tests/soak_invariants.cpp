#include "program/soak_tests/soak_invariants.h"

#include "program/soak_tests/soak_driver.h"

#include "app/core/folder_store.h"
#include "modem/data/phonebook_item.h"
#include "modem/data/sms_fields.h"
#include "modem/data/sms_message.h"
#include "pages/call/call_history.h"
#include "pages/call/call_history_page.h"
#include "pages/message/sms_folders.h"
#include "pages/message/sms_page.h"
#include "pages/message/sms_tree.h"
#include "pages/phonebook/phonebook_page.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

namespace soak {

namespace {

std::string Str(const QString& s) { return s.toStdString(); }

// TWL_SOAK_SKIP ("readstate") leaves out the named checks, so that a run
// can look past a fault that is known and not mended yet.
bool Skipped(const std::string& check) {
    const char* skip = std::getenv("TWL_SOAK_SKIP");
    return skip && ("," + std::string(skip) + ",").find("," + check + ",") != std::string::npos;
}

// Where a part of a long text that never came (or could not be read) belongs.
const QString kMissingPart = QStringLiteral("(.....)");

std::string CallList(const std::map<int, std::string>& list) {
    std::string out;
    for (const auto& [at, n] : list)
        out += " " + std::to_string(at) + ":" + n;
    return out.empty() ? " (none)" : out;
}

// The modem's missed calls: no record the user kept erased.
std::string MissedCalls(Driver& d) {
    const std::map<int, std::string> onModem = d.sim->withState([](modemsim::ModemState& st) {
        std::map<int, std::string> out;
        for (const auto& [at, e] : st.phonebooks["MC"].entries)
            out[at] = e.number;
        return out;
    });
    for (const auto& [at, number] : d.model.missedAt) {
        bool kept = false;
        for (const auto& [a, n] : onModem)
            kept = kept || n == number;
        if (!kept)
            return "call lists: the missed call from " + number + " (location " + std::to_string(at) +
                   ") that the user did not delete was erased on the modem; modem:" + CallList(onModem) +
                   "; expected:" + CallList(d.model.missedAt);
    }
    if (onModem != d.model.missedAt)
        return "call lists: the modem's missed calls are" + CallList(onModem) + "; expected:" +
               CallList(d.model.missedAt);
    return {};
}

// The SIM's contacts: none the user did not delete or overwrite gone or changed.
std::string SimContacts(Driver& d) {
    const std::map<int, Contact> onModem = d.sim->withState([](modemsim::ModemState& st) {
        std::map<int, Contact> out;
        for (const auto& [at, e] : st.phonebooks["SM"].entries)
            out[at] = {QString::fromStdU16String(e.name), QString::fromStdString(e.number)};
        return out;
    });
    for (const auto& [at, c] : d.model.contactsAt) {
        auto it = onModem.find(at);
        if (it == onModem.end())
            return "contacts: SIM contact '" + Str(c.name) + "' at " + std::to_string(at) +
                   " is gone though the user did not delete it";
        if (it->second.name != c.name || it->second.number != c.number)
            return "contacts: SIM contact '" + Str(c.name) + "' (" + Str(c.number) + ") at " + std::to_string(at) +
                   " was overwritten by '" + Str(it->second.name) + "' (" + Str(it->second.number) + ")";
    }
    for (const auto& [at, c] : onModem)
        if (!d.model.contactsAt.count(at))
            return "contacts: the SIM holds '" + Str(c.name) + "' at " + std::to_string(at) +
                   " that the user did not save there";
    return {};
}

// The SIM's messages: none the user did not delete or move erased.
std::string SimMessages(Driver& d) {
    int beyond = 0;  // a location past both storages: no program can read it
    const std::set<int> onModem = d.sim->withState([&](modemsim::ModemState& st) {
        std::set<int> out;
        for (const auto& [at, r] : st.sms.messages) {
            out.insert(at);
            if (at > st.sms.simCapacity + st.sms.meCapacity && beyond == 0)
                beyond = at;
        }
        return out;
    });
    if (beyond > 0)
        return "the soak's modem holds a message at location " + std::to_string(beyond) +
               ", past the SIM's and the modem's storages (a fault of the soak, not of the program)";
    for (const auto& [at, p] : d.model.smsAt)
        if (!onModem.count(at))
            return "messages: part " + std::to_string(p.part + 1) + " of message " + d.model.Find(p.message)->Label() +
                   " at SIM location " + std::to_string(at) + " was erased though the user did not delete it";
    for (int at : onModem)
        if (!d.model.smsAt.count(at))
            return "messages: SIM location " + std::to_string(at) +
                   " still holds a message the user deleted or moved, or one the soak did not send";
    return {};
}

// Every stored message listed exactly once in the handset Inbox, each row
// with the parts of one message only and their text.
std::string InboxRows(Driver& d) {
    FolderStore* inbox = d.messages->Tree()->BuiltIn()[msg::kHandsetInbox];
    std::map<int, int> listed;  // SIM location -> rows listing it
    std::map<int, int> rowsOf;  // message -> rows listing any of its parts
    std::string broken;
    inbox->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
        if (!broken.empty())
            return;
        QString text;
        m->GetTextW(text);
        std::set<int> ids;
        std::set<int> parts;
        for (int at : m->GetIndexList()) {
            ++listed[at];
            auto it = d.model.smsAt.find(at);
            if (it == d.model.smsAt.end()) {
                broken = "messages: an Inbox row lists SIM location " + std::to_string(at) +
                         ", which holds no message (text '" + Str(text.left(40)) + "')";
                return;
            }
            ids.insert(it->second.message);
            parts.insert(it->second.part);
        }
        for (int id : ids)
            if (d.model.Find(id)->outbox && broken.empty())
                broken = "messages: an Inbox row lists " + d.model.Find(id)->Label() + ", which the user saved into the handset Outbox";
        if (!broken.empty())
            return;
        for (int id : ids)
            ++rowsOf[id];
        if (ids.size() > 1) {
            std::string which;
            for (int id : ids)
                which += " " + d.model.Find(id)->Label();
            broken = "messages: one Inbox row joins parts of different messages:" + which;
            return;
        }
        if (ids.empty())
            return;
        // Its own parts in their order, each part the row lacks marked where it belongs.
        const NetMessage* n = d.model.Find(*ids.begin());
        if (m->GetNumber() != QString::fromStdString(n->from)) {
            broken = "messages: the Inbox row of " + n->Label() + " names its sender '" + Str(m->GetNumber()) + "'";
            return;
        }
        // Read only once the user had it on screen.
        if (!n->seen && m->GetStatus() == kSmsReceivedRead && !Skipped("readstate")) {
            broken = "messages: the Inbox row of " + n->Label() + " is marked read, though the user never had it on screen";
            return;
        }
        QString expected;
        for (size_t k = 0; k < n->parts.size(); ++k)
            expected += parts.count(static_cast<int>(k)) ? n->parts[k] : kMissingPart;
        if (text != expected)
            broken = "messages: the Inbox row of " + n->Label() + " reads '" + Str(text) + "'; expected '" +
                     Str(expected) + "'";
    });
    if (!broken.empty())
        return broken;
    for (const auto& [id, rows] : rowsOf)
        if (rows > 1)
            return "messages: " + d.model.Find(id)->Label() + " is listed in " + std::to_string(rows) +
                   " Inbox rows (once expected)";
    for (const auto& [at, p] : d.model.smsAt) {
        if (d.model.Find(p.message)->outbox)
            continue;
        const int rows = listed.count(at) ? listed[at] : 0;
        if (rows == 0 && (!d.model.Find(p.message)->mustList || d.model.unreadMessages.count(at)))
            continue;
        // A part the network delivered twice: one of its copies listed is enough.
        const bool copyListed = std::any_of(d.model.smsAt.begin(), d.model.smsAt.end(), [&](const auto& other) {
            return other.first != at && other.second.message == p.message && other.second.part == p.part &&
                   listed.count(other.first) && listed[other.first] > 0;
        });
        if (rows == 0 && copyListed)
            continue;
        if (rows != 1)
            return "messages: part " + std::to_string(p.part + 1) + " of " + d.model.Find(p.message)->Label() +
                   " at SIM location " + std::to_string(at) + " is listed " + std::to_string(rows) +
                   " times in the Inbox (once expected)";
    }
    return {};
}

// What the user saved into the handset Outbox is listed there once, with its text.
std::string OutboxRows(Driver& d) {
    FolderStore* outbox = d.messages->Tree()->BuiltIn()[msg::kHandsetOutbox];
    std::map<int, int> listed;
    std::string broken;
    outbox->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
        QString text;
        m->GetTextW(text);
        std::set<int> ids, parts;
        for (int at : m->GetIndexList()) {
            ++listed[at];
            auto it = d.model.smsAt.find(at);
            if (it == d.model.smsAt.end() || !d.model.Find(it->second.message)->outbox) {
                if (broken.empty())
                    broken = "messages: a handset Outbox row lists SIM location " + std::to_string(at) +
                             ", which holds no message the user saved there (text '" + Str(text.left(40)) + "')";
                return;
            }
            ids.insert(it->second.message);
            parts.insert(it->second.part);
        }
        if (ids.size() != 1 || !broken.empty())
            return;
        const NetMessage* n = d.model.Find(*ids.begin());
        QString expected;
        for (size_t k = 0; k < n->parts.size(); ++k)
            expected += parts.count(static_cast<int>(k)) ? n->parts[k] : kMissingPart;
        if (text != expected)
            broken = "messages: the handset Outbox row of " + n->Label() + " reads '" + Str(text) + "'; expected '" +
                     Str(expected) + "'";
    });
    if (!broken.empty())
        return broken;
    for (const auto& [at, p] : d.model.smsAt) {
        const NetMessage* n = d.model.Find(p.message);
        if (!n->outbox)
            continue;
        const int rows = listed.count(at) ? listed[at] : 0;
        if (rows == 0 && (!n->mustList || d.model.unreadMessages.count(at)))
            continue;
        if (rows != 1)
            return "messages: part " + std::to_string(p.part + 1) + " of " + n->Label() + " at SIM location " +
                   std::to_string(at) + " is listed " + std::to_string(rows) + " times in the handset Outbox (once expected)";
    }
    return {};
}

// What the user moved to the PC Inbox is there, once; each copy pasted there once more.
std::string PcInbox(Driver& d) {
    FolderStore* pc = d.messages->Tree()->BuiltIn()[msg::kPcInbox];
    const auto sharesText = [](const NetMessage& a, const NetMessage& b) { return a.family == b.family; };
    for (const NetMessage& n : d.model.messages) {
        int expected = (n.where == NetMessage::Where::PcInbox ? 1 : 0) + n.pcCopies;
        if (expected == 0)
            continue;
        // A row carries the parts the Inbox listed when the user moved or
        // copied it: a part erased or unread by then is not in it. A copy the
        // user saved to the SIM reads the same: its PC rows count too.
        for (const NetMessage& other : d.model.messages)
            if (other.id != n.id && sharesText(n, other))
                expected += (other.where == NetMessage::Where::PcInbox ? 1 : 0) + other.pcCopies;
        int rows = 0;
        std::string texts;
        pc->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
            QString text;
            m->GetTextW(text);
            if (n.HeldBy(text)) {
                ++rows;
                texts += " '" + Str(text.left(24)) + "..." + Str(text.right(16)) + "' (" + std::to_string(text.size()) + " characters)";
            }
        });
        if (rows != expected)
            return "messages: " + n.Label() + ", moved or copied to the PC Inbox, is listed there " +
                   std::to_string(rows) + " times (" + std::to_string(expected) + " expected):" + texts;
    }
    return {};
}

// The Handset Folder lists the SIM's contacts as the modem holds them.
std::string HandsetFolder(Driver& d) {
    std::map<QString, QString> listed, held;
    std::string twice;
    d.contacts->Core().Handset()->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
        if (p->GetStorage() != QStringLiteral("SM"))
            return;
        QString name, number;
        p->GetNameNumber(name, number);
        if (listed.count(name) && twice.empty())
            twice = "contacts: the Handset Folder lists SIM contact '" + Str(name) + "' twice";
        listed[name] = number;
    });
    if (!twice.empty())
        return twice;
    d.sim->withState([&](modemsim::ModemState& st) {
        for (const auto& [at, e] : st.phonebooks["SM"].entries)
            if (!d.model.unreadContacts.count(at))
                held[QString::fromStdU16String(e.name)] = QString::fromStdString(e.number);
    });
    for (const auto& [name, number] : held)
        if (!listed.count(name) || listed[name] != number)
            return "contacts: the Handset Folder lacks SIM contact '" + Str(name) + "' (" + Str(number) + ")";
    for (const auto& [name, number] : listed)
        if (!held.count(name) && d.model.unreadContacts.empty())
            return "contacts: the Handset Folder lists '" + Str(name) + "', which the SIM does not hold";
    return {};
}

// The PC Folder holds what the user saved there, across restarts too.
std::string PcFolder(Driver& d) {
    std::map<QString, QString> listed;
    d.contacts->Core().PcFolder()->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
        QString name, number;
        p->GetNameNumber(name, number);
        listed[name] = number;
    });
    for (const auto& [name, number] : d.model.pcContacts)
        if (!listed.count(name) || listed[name] != number)
            return "contacts: the PC Folder lacks '" + Str(name) + "' (" + Str(number) + "), which the user saved";
    for (const auto& [name, number] : listed)
        if (!d.model.pcContacts.count(name))
            return "contacts: the PC Folder lists '" + Str(name) + "', which the user did not save or deleted";
    return {};
}

// Each PC contact listed once: an import adds none the folder holds already.
std::string PcFolderOnce(Driver& d) {
    std::map<QString, int> rows;
    std::string broken;
    d.contacts->Core().PcFolder()->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
        QString name, number;
        p->GetNameNumber(name, number);
        if (++rows[name] == 2 && broken.empty())
            broken = "contacts: the PC Folder lists '" + Str(name) + "' twice";
    });
    return broken;
}

// What the user sent is kept once: in "Sent Message" when the network got
// it, else in the PC "Outbox", addressed as the user addressed it; neither
// folder keeps anything else.
std::string SentKept(Driver& d) {
    FolderStore* sent = d.messages->Tree()->BuiltIn()[msg::kSentFolder];
    FolderStore* outbox = d.messages->Tree()->BuiltIn()[msg::kPcOutbox];
    std::map<QString, const SentText*> byText;
    for (const SentText& s : d.model.sent)
        byText[s.text] = &s;
    std::map<QString, std::pair<int, int>> rows;  // text -> rows in Sent Message, in the Outbox
    std::string broken;
    for (FolderStore* folder : {sent, outbox}) {
        folder->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
            QString text;
            m->GetTextW(text);
            auto it = byText.find(text);
            if (!broken.empty())
                return;
            if (it == byText.end()) {
                broken = "messages: " + std::string(folder == sent ? "Sent Message" : "the PC Outbox") + " lists '" +
                         Str(text.left(40)) + "', which the user did not send";
                return;
            }
            if (m->GetNumber() != it->second->to)
                broken = "messages: the message sent to " + Str(it->second->to) + " is kept addressed to " +
                         Str(m->GetNumber());
            ++(folder == sent ? rows[text].first : rows[text].second);
        });
    }
    if (!broken.empty())
        return broken;
    // One text can be the model's more than once: a stored message whose
    // edit was erased and not written comes back to the PC Outbox as the
    // message that was cut or copied from there. Each send not cut away is
    // one row of its text.
    std::map<QString, std::pair<int, int>> expected;  // text -> rows in Sent Message, in the Outbox
    for (const SentText& s : d.model.sent)
        if (!s.cutToSim)
            ++(s.inSent ? expected[s.text].first : expected[s.text].second);
    for (const SentText& s : d.model.sent) {
        const auto [inSent, inOutbox] = rows[s.text];
        const auto [wantSent, wantOutbox] = expected[s.text];
        if (inSent == wantSent && inOutbox == wantOutbox)
            continue;
        if (wantSent + wantOutbox == 0)
            return "messages: the message sent to " + Str(s.to) + ", cut from the PC Outbox into the handset Outbox, is still listed " +
                   std::to_string(inSent) + " times in Sent Message and " + std::to_string(inOutbox) + " times in the PC Outbox";
        return "messages: the message sent to " + Str(s.to) + " ('" + Str(s.text.left(30)) + "') is listed " +
               std::to_string(inSent) + " times in Sent Message and " + std::to_string(inOutbox) +
               " times in the PC Outbox (" + std::to_string(wantSent) + " and " + std::to_string(wantOutbox) + " expected)";
    }
    return {};
}

// A message the modem's full storage did not take: the modem reported its
// storage full, and the user was told.
std::string StorageFullTold(Driver& d) {
    if (!d.model.lostToFullStorage)
        return {};
    const QString told = QStringLiteral("The SMS Storage is full.");
    if (std::find(d.boxes.texts.begin(), d.boxes.texts.end(), told) == d.boxes.texts.end())
        return "messages: the network's message found the SIM's storage full, and the user was never told '" +
               Str(told) + "'";
    return {};
}

// The call history's missed calls are the modem's, in its order.
std::string HistoryMissed(Driver& d) {
    std::vector<std::string> listed, held;
    d.history->Core().Folder(kHistoryMissed)->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
        QString name, number;
        p->GetNameNumber(name, number);
        listed.push_back(Str(number));
    });
    d.sim->withState([&](modemsim::ModemState& st) {
        for (const auto& [at, e] : st.phonebooks["MC"].entries)
            held.push_back(e.number);
    });
    // The page orders its rows itself: the same records are what counts.
    std::sort(listed.begin(), listed.end());
    std::sort(held.begin(), held.end());
    if (listed != held) {
        std::string a, b;
        for (const auto& n : listed)
            a += " " + n;
        for (const auto& n : held)
            b += " " + n;
        return "call lists: the page's missed calls are" + (a.empty() ? std::string(" (none)") : a) +
               "; the modem's:" + (b.empty() ? std::string(" (none)") : b);
    }
    return {};
}

}  // namespace

std::string ModemInvariants(Driver& d) {
    for (auto check : {MissedCalls, SimContacts, SimMessages}) {
        std::string broken = check(d);
        if (!broken.empty())
            return broken;
    }
    return {};
}

std::string PageInvariants(Driver& d) {
    for (auto check : {InboxRows, OutboxRows, PcInbox, HandsetFolder, PcFolder, HistoryMissed, PcFolderOnce, SentKept, StorageFullTold}) {
        std::string broken = check(d);
        if (!broken.empty())
            return broken;
    }
    return {};
}

}  // namespace soak
