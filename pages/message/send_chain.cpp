/*
 * Sends every source message to each of its recipients as a separate job, one request at a time.
 * Prepare splits the sources into parallel lists of jobs, source indexes and row states. Start and
 * OnReply call SendCurrent, and Step books each result and advances until the last job or a cancel
 * finishes the chain. Prepare must come before Start, and the sources must stay alive until the
 * chain has finished, because Step writes into them.
 */
#include "pages/message/send_chain.h"

#include "app/core/record_funcs.h"
#include "pages/message/sms_rows.h"

#include <QStringList>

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
    // With 3 jobs current_ stops at 2, so it stays a valid index after the chain has finished.
    if (!cancel_ && current_ + 1 < JobCount())
        ++current_;
    else
        finished_ = true;
}

std::vector<SendChain::Outcome> SendChain::Outcomes() const {
    // One entry per source, null ones included, so the result lines up with the list given to
    // Prepare.
    std::vector<Outcome> out(sources_.size());
    for (size_t j = 0; j < jobs_.size(); ++j) {
        Outcome& o = out[static_cast<size_t>(sourceOf_[j])];
        (rows_[j] == kSent ? o.reached : o.unreached).append(jobs_[j]->GetNumber());
    }
    return out;
}

bool SendChain::Cancel() {
    if (finished_)
        return true;
    cancel_ = true;
    return false;
}

}  // namespace msg
