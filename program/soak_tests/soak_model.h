// What must be true after the soak's steps: the messages the network
// delivered and where the user put them, the modem's missed calls, the SIM's
// contacts. The driver updates it as each step does its part; the
// invariants compare it with the modem and the pages.
#pragma once

#include <QString>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace soak {

struct NetMessage {
    int id = 0;
    std::string from;
    std::vector<QString> parts;     // the text of each part as sent (one for a single message)
    std::vector<bool> delivered;    // the parts that came
    enum class Where { Sim, PcInbox, Trash } where = Where::Sim;
    // Listed in the Inbox by now: complete, or found by a download (a part
    // still missing may yet come, so the parts wait unlisted till then).
    bool mustList = false;
    // PC Inbox rows beside the one its move put there: copies the user
    // pasted, and rows moved while a part of it stayed on the SIM.
    int pcCopies = 0;
    // The message and the copies the user saved of it read alike: their rows count together.
    int family = 0;
    bool outbox = false;            // a PC Outbox message the user saved into the handset Outbox
    // The user had it on screen: the current row of the Inbox while the
    // message page showed it. A message nobody saw is listed unread.
    bool seen = false;
    // A row's text holds the message: one of its parts that came, long
    // enough to be its own (a part of a few characters may be in any text).
    bool HeldBy(const QString& text) const;
    QString Text() const;           // every part's text
    std::string Label() const;      // "#3 (2 of 3 parts)"
};

struct SimPart {
    int message = 0;  // NetMessage::id
    int part = 0;     // 0-based
};

struct Contact {
    QString name, number;
};

// A message the user sent: kept once, in "Sent Message" when the send
// reached the network, else in the PC "Outbox".
struct SentText {
    QString text;
    QString to;
    bool inSent = false;
    bool cutToSim = false;  // cut from the PC Outbox into the handset Outbox
};

struct Model {
    std::vector<NetMessage> messages;
    std::vector<SentText> sent;
    std::map<int, SimPart> smsAt;          // the SIM's message locations
    std::map<int, std::string> missedAt;   // the modem's missed calls by location (numbers)
    int missedCapacity = 10;
    std::map<int, Contact> contactsAt;     // the SIM's contacts by location
    std::map<QString, QString> pcContacts; // the PC Folder's contacts (name -> number)
    std::vector<QString> saidToUser;       // every message box text shown
    // Locations whose read the last download was answered with an error:
    // the pages may not list what they hold (but must not take them as free).
    std::set<int> unreadContacts, unreadMessages;
    // The network delivered a part the modem's full storage did not take.
    bool lostToFullStorage = false;

    NetMessage& Add(std::string from, std::vector<QString> parts);
    NetMessage* Find(int id);
    // The message's SIM locations, its parts' order.
    std::vector<int> LocationsOf(int id) const;
    void EraseFromSim(int id);
    // The modem files a missed call at location 1; the others move up, the last one falls off.
    void FileMissed(const std::string& number);
    int MissedLocation(const std::string& number) const;  // 0 when not listed
    int ContactLocation(const QString& name) const;        // 0 when not on the SIM
};

}  // namespace soak
