#include "pages/message/sms_chains.h"

#include "app/core/record_funcs.h"
#include "pages/message/sms_join.h"
#include "pages/message/sms_rows.h"

#include <QStringList>

#include <mutex>

namespace msg {

bool SendChain::Prepare(const std::vector<SMSMessage*>& sources) {
    sources_ = sources;
    jobs_.clear();
    sourceOf_.clear();
    rows_.clear();
    current_ = done_ = 0;
    cancel_ = finished_ = false;
    for (size_t s = 0; s < sources.size(); ++s) {
        if (!sources[s])
            continue;
        QStringList recipients;
        SplitRecipients(sources[s]->GetNumber(), recipients);
        for (const QString& r : recipients) {
            auto job = std::make_unique<SMSMessage>(*sources[s]);
            job->SetNumber(r);
            jobs_.push_back(std::move(job));
            sourceOf_.push_back(static_cast<int>(s));
            rows_.push_back(kWaiting);
        }
    }
    return !jobs_.empty();
}

void SendChain::Start() {
    if (!jobs_.empty() && !finished_)
        SendCurrent();
}

void SendChain::SendCurrent() {
    // A refused job fails at once and the chain goes on; iterative, so a
    // long list of refusals does not nest.
    while (!finished_ && agent_.SendSms(jobs_[current_].get()) != 0)
        Step(false);
}

void SendChain::OnReply(bool sent) {
    if (finished_)
        return;
    Step(sent);
    if (!finished_)
        SendCurrent();
}

void SendChain::Step(bool sent) {
    const SMSMessage& job = *jobs_[current_];
    SMSMessage* source = sources_[sourceOf_[current_]];
    struct tm when {};
    job.GetTime(when);
    source->SetTime(when);
    source->SetAccessTechnology(job.GetAccessTechnology());
    source->SetSendResult(sent ? 0 : 1);
    rows_[current_] = sent ? kSent : kFailed;
    ++done_;
    if (!cancel_ && current_ + 1 < JobCount())
        ++current_;
    else
        finished_ = true;
}

bool SendChain::Cancel() {
    if (finished_)
        return true;
    cancel_ = true;
    return false;
}

bool ReadChain::Prepare() {
    memories_ = {{QStringLiteral("ME")}, {QStringLiteral("SM")}};
    counted_ = memory_ = 0;
    index_ = found_ = stored_ = 0;
    stop_ = finished_ = false;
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
    index_ = memories_[0].first;
    ReadCurrent();
}

void ReadChain::ReadCurrent() {
    if (agent_.ReadSms(&buffer_, memories_[memory_].name, index_) != 0) {
        stop_ = true;
        OnReadReply(false);
    }
}

void ReadChain::OnReadReply(bool found) {
    if (finished_)
        return;
    if (found) {
        ++found_;
        File();
    }
    Next();
}

void ReadChain::File() {
    const Memory& m = memories_[memory_];
    FolderStore* folder = &outbox_;
    if (IsReceived(buffer_.GetStatus())) {
        buffer_.SetUserTag(index_);
        const int32_t key = ReadMarkKey(m.name, index_);
        const auto it = marks_.pairs.find(key);
        if (it == marks_.pairs.end())
            marks_.pairs[key] = buffer_.GetStatus() == 2 ? 1 : 0;
        else if (it->second == 1)
            buffer_.SetStatus(2);
        else if (it->second == 0)
            buffer_.SetStatus(1);
        folder = &inbox_;
    }
    SMSMessage* record = NewSmsRecord();
    if (!record)
        return;
    *record = buffer_;
    folder->AddItem(record);
    ++stored_;
}

void ReadChain::Next() {
    if (stop_) {
        End();
        return;
    }
    ++index_;
    const Memory& m = memories_[memory_];
    if (found_ < m.used && index_ <= m.last) {
        ReadCurrent();
        return;
    }
    if (++memory_ >= memories_.size()) {
        End();
        return;
    }
    found_ = 0;
    index_ = memories_[memory_].first;
    ReadCurrent();
}

void ReadChain::End() {
    finished_ = true;
    // The join rebuilds every message's EMS content from its segments, so
    // pictures, melodies and formats stay with the message.
    JoinSmsParts(inbox_);
    JoinSmsParts(outbox_);
}

}  // namespace msg
