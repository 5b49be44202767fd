// Phonebook storages: SIM (SM), modem (ME) and the call lists (LD last
// dialled, MC missed, RC received), with names in the selected character set.

#include "tools/modemsim/families.h"

namespace modemsim {

namespace {

// cpbs compares against these names, while its Test answer spells the same list out by hand, so a
// new storage has to go into both.
const char* const kStorages[] = {"SM", "ME", "LD", "MC", "RC"};

// The reference points into the modem state, so what cpbw changes through it is kept. The storage
// name is looked up on each call, so the result follows the last AT+CPBS.
Phonebook& current(ModemCore& m) { return m.st().phonebooks[m.st().pbStorage]; }

// A call list the host keeps (ModemConfig::callListsByHost).
bool hostCallList(ModemCore& m) {
    // For SM and ME, or with callListsByHost off, cpbw treats the entries as plain numbered
    // locations and moves none of them.
    const std::string& s = m.st().pbStorage;
    return m.config().callListsByHost && (s == "LD" || s == "MC" || s == "RC");
}

// Puts an entry at location 1 of a call list; the others move up, the last
// one falls off.
void pushFront(Phonebook& pb, PbEntry e) {
    // A second map is filled because moving up in place would overwrite the neighbour: 1 would
    // land on 2 before 2 had moved.
    std::map<int, PbEntry> shifted;
    for (auto& [index, old] : pb.entries) {
        // With a capacity of 10, the entry at 9 goes to 10 and the one at 10 is dropped. Gaps in
        // the numbering survive, one place higher.
        if (index < pb.capacity) shifted[index + 1] = std::move(old);
    }
    shifted[1] = std::move(e);
    pb.entries = std::move(shifted);
}

// The number is printed as stored, without a plus; type 145 marks the international form. The name
// is converted to the character set selected now, not the one it was written with.
std::string entryLine(ModemCore& m, int index, const PbEntry& e) {
    std::string text = "+CPBR: " + std::to_string(index) + "," + inQuotes(e.number) + "," + std::to_string(e.type) +
                       "," + inQuotes(encodeText(m.st().settings.cscs, e.name));
    // A time takes the place of the extra standard fields, so a line carries one or the other.
    if (!e.time.empty()) text += "," + inQuotes(e.time);
    // <hidden>,<group>,<adnumber>,<adtype>,<secondtext>,<email>
    else if (m.config().standard()) text += ",0,\"\",\"\",129,\"\",\"\"";
    return text;
}

Outcome cpbs(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Test) {
        m.line("+CPBS: (\"SM\",\"ME\",\"LD\",\"MC\",\"RC\")");
        return Outcome::ok();
    }
    // This comes after the Test form, so the list of storages can be asked for even while the SIM
    // refuses other commands.
    if (auto e = simBlocked(m.st())) return *e;
    if (c.form == AtForm::Read) {
        const Phonebook& pb = current(m);
        if (m.config().cpbsWithoutCounts)
            m.line("+CPBS: " + inQuotes(m.st().pbStorage));
        else
            m.line("+CPBS: " + inQuotes(m.st().pbStorage) + "," + std::to_string(pb.entries.size()) + "," +
                   std::to_string(pb.capacity));
        return Outcome::ok();
    }
    if (c.form != AtForm::Set || !c.has(0)) return Outcome::cme(4);
    // Lower-case names are accepted, but the state holds the upper-case form, which hostCallList
    // compares with.
    std::string name = toUpperAscii(c.text(0));
    for (const char* s : kStorages) {
        if (name == s) {
            m.st().pbStorage = name;
            return Outcome::ok();
        }
    }
    return Outcome::cme(4);
}

Outcome cpbr(ModemCore& m, const AtCommand& c) {
    if (auto e = simBlocked(m.st())) return *e;
    const Phonebook& pb = current(m);
    if (c.form == AtForm::Test) {
        m.line("+CPBR: (1-" + std::to_string(pb.capacity) + ")," + std::to_string(pb.numberLength) + "," +
               std::to_string(pb.textLength));
        return Outcome::ok();
    }
    auto first = c.intArg(0, -1);
    // A missing second index falls back to the first, so AT+CPBR=5 reads location 5 alone.
    auto last = c.intArg(1, first ? *first : -1);
    if (c.form != AtForm::Set || !first || !last) return Outcome::cme(4);
    if (*first < 1 || *last < *first || *last > pb.capacity) return Outcome::cme(21);
    // lower_bound finds the first occupied location at or after the start. Empty locations give no
    // line, and a range without entries answers OK alone.
    for (auto it = pb.entries.lower_bound(*first); it != pb.entries.end() && it->first <= *last; ++it) {
        m.line(entryLine(m, it->first, it->second));
    }
    return Outcome::ok();
}

// The entry an AT+CPBW with a number describes; an error when a field does not fit.
std::optional<Outcome> buildEntry(ModemCore& m, const AtCommand& c, const Phonebook& pb, PbEntry& e) {
    e.number = c.text(1);
    // A missing type arrives as -1 and becomes 129 below. A leading plus overrides even a given
    // type: "+4930" with 129 is stored as "4930" with 145.
    auto type = c.intArg(2, -1);
    if (!type || !isPhoneNumber(e.number)) return Outcome::cme(4);
    e.type = *type >= 0 ? *type : 129;
    if (!e.number.empty() && e.number[0] == '+') {
        e.number.erase(0, 1);
        e.type = 145;
    }
    // Measured after the plus is gone, so with a limit of 20 a plus and 20 digits still fit.
    if (static_cast<int>(e.number.size()) > pb.numberLength) return Outcome::cme(26);
    auto name = decodeText(m.st().settings.cscs, c.text(3));
    if (!name) return Outcome::cme(25);
    // The limit applies to the decoded name, not to the argument as it was sent.
    if (static_cast<int>(name->size()) > pb.textLength) return Outcome::cme(24);
    e.name = *name;
    return std::nullopt;
}

Outcome cpbw(ModemCore& m, const AtCommand& c) {
    if (auto e = simBlocked(m.st())) return *e;
    Phonebook& pb = current(m);
    if (c.form == AtForm::Test) {
        m.line("+CPBW: (1-" + std::to_string(pb.capacity) + ")," + std::to_string(pb.numberLength) + ",(129,145)," +
               std::to_string(pb.textLength));
        return Outcome::ok();
    }
    auto index = c.intArg(0, 0);
    if (c.form != AtForm::Set || !index) return Outcome::cme(4);
    // Zero passes here because a write takes it as "choose a place"; a delete refuses it below.
    if (*index != 0 && (*index < 1 || *index > pb.capacity)) return Outcome::cme(21);
    // Only an index alone deletes. This stands before the writable test, so a book that takes no
    // new entries still allows deleting.
    if (!c.has(1) && c.args.size() <= 1) {
        if (*index == 0) return Outcome::cme(21);
        pb.entries.erase(*index);  // erasing an empty location succeeds too
        if (hostCallList(m)) {
            std::map<int, PbEntry> closed;
            // Closes the gap: after deleting 2 from 1, 2, 3 the old 3 becomes 2. Nothing collides,
            // since the target of the first move has just been erased.
            for (auto& [at, e] : pb.entries) closed[at > *index ? at - 1 : at] = std::move(e);
            pb.entries = std::move(closed);
        }
        return Outcome::ok();
    }
    if (!pb.writable) return Outcome::cme(3);
    PbEntry entry;
    // The fields go into a local entry, so an error leaves the phonebook as it was.
    if (auto e = buildEntry(m, c, pb, entry)) return *e;
    // A new call goes to location 1 with the current time. A full list is no error here, since
    // pushFront lets the oldest entry go.
    if (*index == 0 && hostCallList(m)) {
        entry.time = clockText();
        pushFront(pb, std::move(entry));
        return Outcome::ok();
    }
    int at = *index;
    // Runs only for index 0 and takes the lowest free location: with 1, 2 and 4 in use it picks 3.
    // If none is free, at stays 0 and the write fails.
    for (int i = 1; at == 0 && i <= pb.capacity; ++i) {
        if (!pb.entries.count(i)) at = i;
    }
    if (at == 0) return Outcome::cme(20);
    pb.entries[at] = entry;
    return Outcome::ok();
}

}  // namespace

// Records a call in the list named by book when the modem keeps the lists itself; with
// callListsByHost the host writes them through AT+CPBW=0 instead.
void addCallListEntry(ModemCore& m, const std::string& book, const std::string& number, int type) {
    if (m.config().callListsByHost) return;
    PbEntry e;
    // The same stored form as in buildEntry, a number without its plus and type 145, so entryLine
    // prints both kinds of entry alike.
    e.number = (!number.empty() && number[0] == '+') ? number.substr(1) : number;
    e.type = (!number.empty() && number[0] == '+') ? 145 : type;
    if (m.config().callListTimes) e.time = clockText();
    pushFront(m.st().phonebooks[book], std::move(e));
}

std::vector<CommandEntry> phonebookCommands() { return {{"+CPBS", cpbs}, {"+CPBR", cpbr}, {"+CPBW", cpbw}}; }

}  // namespace modemsim
