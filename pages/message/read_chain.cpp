#include "pages/message/read_chain.h"

#include "app/core/record_funcs.h"
#include "pages/message/sms_join.h"
#include "pages/message/sms_rows.h"

#include <algorithm>

namespace msg {

bool ReadChain::Prepare() {
    memories_ = {{QStringLiteral("ME")}, {QStringLiteral("SM")}};
    counted_ = memory_ = 0;
    index_ = found_ = stored_ = 0;
    stop_ = finished_ = false;
    known_.clear();
    foundAt_.clear();
    recounts_.clear();
    recounted_ = 0;
    return agent_.CountSms(QStringLiteral("ME"), 1) == 0 && agent_.CountSms(QStringLiteral("SM"), 0) == 0 &&
           agent_.CountSms(QStringLiteral("SM"), 2) == 0;
}

void ReadChain::OnCount(bool ok, const std::vector<int>& values) {
    if (counted_ >= memories_.size())
        return;
    Memory& m = memories_[counted_++];
    if (ok && values.size() >= 3) {
        m.first = values[0];
        m.last = values[1];
        m.used = values[2] > 0 ? values[2] : 0;
    }
    known_[m.name] = m.used;
}

QString ReadChain::Label() const {
    if (memory_ >= memories_.size())
        return QString();
    return MemoryText(memories_[memory_].name) + QStringLiteral(" ...");
}

int ReadChain::Used() const {
    return memory_ < memories_.size() ? memories_[memory_].used : 0;
}

void ReadChain::Start() {
    if (memories_.empty()) {
        End();
        return;
    }
    memory_ = 0;
    found_ = 0;
    ReadFrom(memories_[0].first);
}

void ReadChain::ReadFrom(int index) {
    index_ = index;
    const Memory& m = memories_[memory_];
    const std::set<int>& found = foundAt_[m.name];
    while (index_ <= m.last && found.count(index_))
        ++index_;
    if (index_ <= m.last) {
        ReadCurrent();
        return;
    }
    Next();
}

void ReadChain::ReadCurrent() {
    // The modem marks a message read as it reads it out: a location without
    // a mark is marked as read out before, so that a message whose answer
    // never comes (the modem unplugged, the program ended) is not taken as
    // read by the next download.
    const int32_t key = ReadMarkKey(memories_[memory_].name, index_);
    if (marks_.pairs.try_emplace(key, kMarkReadOut).second)
        readOut_.insert(key);
    if (agent_.ReadSms(&buffer_, memories_[memory_].name, index_) != 0) {
        stop_ = true;
        OnReadReply(false);
    }
}

void ReadChain::OnReadReply(bool found, bool answered) {
    // No read is out while the memories are counted again.
    if (finished_ || memory_ >= memories_.size())
        return;
    // Nothing there, or the read refused: the mark set for it goes. A read
    // not answered in time keeps it, as no longer this download's own: the
    // modem may have marked the message read as it answered, so a read of
    // the location again lists the message unread.
    const int32_t key = ReadMarkKey(memories_[memory_].name, index_);
    if (!found && answered && readOut_.erase(key))
        marks_.pairs.erase(key);
    else if (!answered)
        readOut_.erase(key);
    if (found) {
        ++found_;
        File();
    }
    Next();
}

void ReadChain::File() {
    const Memory& m = memories_[memory_];
    // The modem does not tell the network a message came over; the table
    // kept it when the message was filed.
    buffer_.SetAccessTechnology(KeptRat(marks_, m.name, index_));
    FolderStore* folder = &outbox_;
    if (IsReceived(buffer_.GetStatus())) {
        buffer_.SetUserTag(index_);
        const int32_t key = ReadMarkKey(m.name, index_);
        const auto it = marks_.pairs.find(key);
        // The modem's own memory keeps its marks across SIMs, the only thing
        // the table knows the modem by: the mark may be another modem's, and
        // a message that modem reports unread was never read out, so its
        // read mark there is not taken for it.
        const bool otherModemsMark = m.name == QLatin1String("ME") && buffer_.GetStatus() == 1;
        if (it == marks_.pairs.end() || (it->second == kMarkReadOut && readOut_.erase(key)))
            marks_.pairs[key] = buffer_.GetStatus() == 2 ? 1 : 0;
        else if (it->second == 1 && !otherModemsMark)
            buffer_.SetStatus(2);
        else if (it->second == 0 || it->second == kMarkReadOut)
            buffer_.SetStatus(1);
        if (buffer_.GetStatus() == 1)
            marks_.pairs[key] = 0;
        folder = &inbox_;
    }
    foundAt_[m.name].insert(index_);
    SMSMessage* record = NewSmsRecord();
    if (!record)
        return;
    *record = buffer_;
    folder->AddItem(record);
    ++stored_;
}

void ReadChain::MessageStored(const QString& memory) {
    if (finished_ || memories_.empty())
        return;
    for (size_t i = memory_; i < memories_.size(); ++i) {
        if (memories_[i].name == memory) {
            ++memories_[i].used;
            return;
        }
    }
    // Read already: what is left of it is read once more at the end.
    for (size_t i = memory_; i-- > 0;) {
        const Memory& done = memories_[i];
        if (done.name != memory)
            continue;
        if (done.resumeAt <= done.last)
            memories_.push_back({done.name, done.resumeAt, done.last, 1, done.resumeAt});
        return;
    }
}

void ReadChain::Next() {
    if (stop_) {
        End();
        return;
    }
    Memory& m = memories_[memory_];
    int next = index_ + 1;
    const std::set<int>& found = foundAt_[m.name];
    while (next <= m.last && found.count(next))
        ++next;
    if (found_ < m.used && next <= m.last) {
        index_ = next;
        ReadCurrent();
        return;
    }
    m.resumeAt = next;
    if (++memory_ >= memories_.size()) {
        Recount();
        return;
    }
    found_ = 0;
    ReadFrom(memories_[memory_].first);
}

void ReadChain::Recount() {
    recounts_.clear();
    recounted_ = 0;
    for (const Memory& m : memories_)
        if (std::find(recounts_.begin(), recounts_.end(), m.name) == recounts_.end())
            recounts_.push_back(m.name);
    for (const QString& name : recounts_) {
        if (agent_.CountSms(name, 3) != 0) {
            End();
            return;
        }
    }
}

void ReadChain::OnRecount(bool ok, const std::vector<int>& values) {
    if (finished_ || recounted_ >= recounts_.size())
        return;
    if (stop_ || !ok || values.size() < 3) {
        recounts_.clear();
        End();
        return;
    }
    const QString name = recounts_[recounted_++];
    // A memory that holds more than at its last count got messages
    // meanwhile: when the download has not found them all, what was not
    // found there is read again. (Reports do not count here: one may be
    // repeated, or name a message the count held already.)
    const int count = values[2];
    const int unseen = count - static_cast<int>(foundAt_[name].size());
    const bool grew = count > known_[name];
    known_[name] = count;
    if (grew && unseen > 0) {
        for (const Memory& m : memories_) {
            if (m.name == name) {
                memories_.push_back({name, m.first, m.last, unseen, m.first});
                break;
            }
        }
    }
    if (recounted_ < recounts_.size())
        return;
    if (memory_ >= memories_.size()) {
        End();
        return;
    }
    found_ = 0;
    ReadFrom(memories_[memory_].first);
}

void ReadChain::End() {
    finished_ = true;
    // The parts of incomplete messages wait for the rest with the new-message
    // receiver.
    incomplete_ = IncompleteParts(inbox_);
    // The join rebuilds every message's EMS content from its segments, so
    // pictures, melodies and formats stay with the message.
    prints_.clear();
    JoinSmsParts(inbox_, &prints_);
    JoinSmsParts(outbox_);
}

}  // namespace msg
