/*
 * Keeps the expected state in plain containers: messages in a vector where an id is the index plus
 * one, and ordered maps from storage location to content. Add hands out the ids and Find turns
 * them back into pointers, so messages must not be erased or reordered. Searches for a location
 * scan from the lowest one and answer 0 when nothing matches.
 */
#include "program/soak_tests/soak_model.h"

namespace soak {

QString NetMessage::Text() const {
    QString out;
    for (const QString& p : parts)
        out += p;
    return out;
}

std::string NetMessage::Label() const {
    int came = 0;
    for (bool d : delivered)
        came += d ? 1 : 0;
    return "#" + std::to_string(id) + " from " + from + " (" + std::to_string(came) + " of " +
           std::to_string(parts.size()) + " parts)";
}

bool NetMessage::HeldBy(const QString& text) const {
    for (size_t i = 0; i < parts.size(); ++i)
        if (delivered[i] && parts[i].size() >= 12 && text.contains(parts[i]))
            return true;
    return false;
}

// The returned reference, like a pointer from Find, may dangle once a later Add makes the vector
// grow.
NetMessage& Model::Add(std::string from, std::vector<QString> parts) {
    NetMessage m;
    m.id = static_cast<int>(messages.size()) + 1;
    m.family = m.id;
    m.from = std::move(from);
    m.delivered.assign(parts.size(), false);
    m.parts = std::move(parts);
    messages.push_back(std::move(m));
    return messages.back();
}

NetMessage* Model::Find(int id) {
    return id >= 1 && id <= static_cast<int>(messages.size()) ? &messages[static_cast<size_t>(id - 1)] : nullptr;
}

// The map keyed by part puts the result in part order: part 0 at location 5 and part 1 at 2 give
// {5, 2}. A part stored twice reports its higher location.
std::vector<int> Model::LocationsOf(int id) const {
    std::map<int, int> byPart;
    for (const auto& [at, p] : smsAt)
        if (p.message == id)
            byPart[p.part] = at;
    std::vector<int> out;
    for (const auto& [part, at] : byPart)
        out.push_back(at);
    return out;
}

void Model::EraseFromSim(int id) {
    for (auto it = smsAt.begin(); it != smsAt.end();)
        it = it->second.message == id ? smsAt.erase(it) : std::next(it);
}

void Model::FileMissed(const std::string& number) {
    std::map<int, std::string> shifted;
    for (auto& [at, n] : missedAt)
        if (at < missedCapacity)
            shifted[at + 1] = n;
    shifted[1] = number;
    missedAt = std::move(shifted);
}

int Model::MissedLocation(const std::string& number) const {
    for (const auto& [at, n] : missedAt)
        if (n == number)
            return at;
    return 0;
}

int Model::ContactLocation(const QString& name) const {
    for (const auto& [at, c] : contactsAt)
        if (c.name == name)
            return at;
    return 0;
}

}  // namespace soak
