/*
 * Holds the logic behind the cell broadcast, ETWS and SMS settings: modem replies are turned into
 * the values the controls show, and changed values go to the agent, a channel file or an ini file.
 * Both cores ask for the modem's settings once the reported state reaches 7, and the answer
 * arrives later in OnReply, matched by request id. EtwsCore also queues the changes it sent, so
 * that a late reply can be told from what the user has chosen since. The SMS part keeps no state:
 * free functions read, check and store one settings struct.
 */
#include "pages/settings/broadcast_core.h"

#include "app/core/validators.h"
#include "modem/link/connection_records_broadcast.h"
#include "pages/settings/outcome_texts.h"
#include "pages/settings/reply_value.h"
#include "pages/settings/settings_texts.h"
#include "platform/ini.h"

#include <QStringList>

namespace twl::settings {

namespace {

const QString kSms = QStringLiteral("SMSSetting");

}  // namespace

// The position of a row is also its index in checked_, so the order matters. Codes do not follow
// the index: Czech is row 16 with code 32. Row 0 has no code of its own; -1 is a filler that the
// loops skip by starting at 1.
const std::array<LanguageRow, kLanguageCount> kLanguages = {{
    {kStrAllLanguages, -1}, {kStrGerman, 0},      {kStrEnglish, 1},    {kStrItalian, 2},  {kStrFrench, 3},
    {kStrSpanish, 4},        {kStrDutch, 5},       {kStrSwedish, 6},    {kStrDanish, 7},   {kStrPortuguese, 8},
    {kStrFinnish, 9},        {kStrNorwegian, 10},  {kStrGreek, 11},     {kStrTurkish, 12}, {kStrHungarian, 13},
    {kStrPolish, 14},        {kStrCzech, 32},      {kStrHebrew, 33},    {kStrArabic, 34},  {kStrRussian, 35},
    {kStrIcelandic, 36},     {kStrOtherLanguages, 15},
}};

// The stored ValidTime is an index into this array, so reordering it would change the meaning of
// values already saved.
const std::array<StringId, kValidityCount> kValidityTexts = {kStr1Hour, kStr6Hours, kStr12Hours, kStr1Day,
                                                                kStr3Days, kStr1Week,  kStrMaximum};

// ---- cell broadcast

void BroadcastCore::OnSysState(int state) {
    // Once an answer has been taken, later state reports do not ask again; a failed read leaves
    // taken_ false, so the next report of 7 or above retries.
    if (state >= 7 && !taken_) agent_.GetCBSInfo(kReqCbsInfo);
}

void BroadcastCore::AddChannel(const QString& number) {
    // Adding a channel switches broadcast on, even when the number is already in the list.
    on_ = true;
    if (!channels_.Contains(number)) channels_.AddChannel(number, ChannelNameFromFile(channelFile_, number));
}

void BroadcastCore::OnReply(unsigned id, int code, const CResponse* resp) {
    if (code != 0) {
        if (id == kReqCbMode) refused_ = true;
        return;
    }
    if (id == kReqCbMode) {
        // An accepted mode is read back, so on_ then follows what the modem reports.
        agent_.GetCBSInfo(kReqCbsInfo);
        return;
    }
    if (id != kReqCbsInfo) return;
    const CBSInfo* info = ReplyValue<CBSInfo>(resp);
    if (info == nullptr) return;
    taken_ = true;
    on_ = info->enabled != 0;
    // The answer is merged: channels missing here are added and reported languages ticked, but
    // nothing is removed or unticked.
    for (const QString& number : info->channels) {
        if (!channels_.Contains(number)) channels_.AddChannel(number, ChannelNameFromFile(channelFile_, number));
    }
    for (const QString& lang : info->languages) {
        bool ok = false;
        const int codeValue = lang.trimmed().toInt(&ok);
        for (int i = 1; ok && i < kLanguageCount; ++i) {
            if (kLanguages[i].code == codeValue) checked_[i] = true;
        }
    }
    if (info->allLanguages != 0) checked_[0] = true;
}

void BroadcastCore::SetLanguage(int index, bool checked) {
    if (index < 0 || index >= kLanguageCount) return;
    checked_[index] = checked;
    if (index == 0) {
        checked_.fill(checked);
        return;
    }
    // Row 0 follows the others: with all ticked, unticking row 3 clears it, and ticking row 3
    // again sets it.
    bool all = true;
    for (int i = 1; i < kLanguageCount; ++i) all = all && checked_[i];
    checked_[0] = all;
}

bool BroadcastCore::Set(QString* message) {
    // The channel file is written before the languages are checked, so the channels are stored
    // even when false is returned.
    fileWritten_ = WriteChannelFile(channelFile_, channels_.Rows());
    QStringList codes;
    for (int i = 1; i < kLanguageCount; ++i) {
        // With German and Polish ticked the agent gets "0,14".
        if (checked_[i]) codes << QString::number(kLanguages[i].code);
    }
    if (codes.isEmpty()) {
        if (message != nullptr) *message = SettingsText(kStrCanTDisableAllLanguages);
        return false;
    }
    // A mode the agent cannot send now (no modem, SIM not ready) is refused
    // like one the modem turns down: no reply follows to say it.
    if (agent_.SetCBMode(kReqCbMode, on_, channels_.ChannelsText(), codes.join(u','), checked_[0]) != 0)
        refused_ = true;
    return true;
}

// ---- ETWS

void EtwsCore::OnSysState(int state) {
    if (state < 7) {
        loaded_ = 0;
    } else if (loaded_ != 0) {
        loaded_ = 0;
    } else {
        // Remembers how many changes had gone out before this read, so its answer can be compared
        // with later ones.
        sendsBeforeRead_ = sends_;
        agent_.GetETWSInfo(kReqEtwsInfo);
    }
}

void EtwsCore::OnReply(unsigned id, int code, const CResponse* resp) {
    if (id == kReqEtwsSet) {
        // A change the modem refused is said, and the buttons go back to
        // what it holds (unless a later change is still on its way).
        if (sent_.empty()) return;
        // Replies are matched to changes by order alone, oldest first, so an accepted change must
        // be queued exactly once.
        const Values change = sent_.front();
        sent_.pop_front();
        if (code == 0) {
            held_ = change;
            return;
        }
        refusal_ = SettingsText(kStrEtwsNotChanged).arg(RefusalReason(code));
        if (sent_.empty()) {
            etws_ = held_.etws;
            test_ = held_.test;
        }
        return;
    }
    if (id != kReqEtwsInfo || code != 0) return;
    const ETWSInfo* info = ReplyValue<ETWSInfo>(resp);
    if (info == nullptr) return;
    loaded_ = 1;
    held_ = {info->bit0, info->bit2};
    // A change sent after this read was asked is not in its answer: the
    // buttons keep showing it, and its own reply says what stands.
    if (sent_.empty() || sent_.back().sent <= sendsBeforeRead_) {
        // If two changes were out when the read was asked, a third carries number 3, and 3 > 2
        // keeps the user's choice on the buttons.
        etws_ = held_.etws;
        test_ = held_.test;
    }
}

void EtwsCore::SetEtws(bool on) {
    etws_ = on ? 1 : 0;
    Send();
}

void EtwsCore::SetTestPurpose(bool on) {
    test_ = on ? 1 : 0;
    Send();
}

void EtwsCore::Send() {
    // Both switches travel together in one request. A nonzero result means it was not sent, so it
    // is reported here and not queued.
    if (const int r = agent_.SetETWSInfo(kReqEtwsSet, etws_, 0, test_); r != 0) {
        refusal_ = SettingsText(kStrEtwsNotChanged).arg(RefusalReason(r));
        if (sent_.empty()) {
            etws_ = held_.etws;
            test_ = held_.test;
        }
        return;
    }
    sent_.push_back({etws_, test_, ++sends_});
}

// ---- SMS settings

SmsSettings ReadSmsSettings(const QString& ini) {
    SmsSettings s;
    twl::GetPrivateProfileString(kSms, QStringLiteral("SMSC"), QString(), s.smsc, 260, ini);
    s.validity = twl::GetPrivateProfileInt(kSms, QStringLiteral("ValidTime"), 0, ini);
    // A value outside the table falls back to index 0, one hour.
    if (s.validity < 0 || s.validity >= kValidityCount) s.validity = 0;
    s.replyPath = twl::GetPrivateProfileInt(kSms, QStringLiteral("ReplayPath"), 0, ini) == 1;
    s.deliveryReport = twl::GetPrivateProfileInt(kSms, QStringLiteral("DeliveryReport"), 0, ini) == 1;
    s.saveSent = twl::GetPrivateProfileInt(kSms, QStringLiteral("SaveSentMsg"), 0, ini) == 1;
    return s;
}

bool WriteSmsSettings(const QString& ini, const SmsSettings& s) {
    const auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    // One write of the file: a kill part way would keep some of the settings
    // of one OK and lose the others.
    twl::ProfileSection section{kSms,
                                {{QStringLiteral("ValidTime"), QString::number(s.validity)},
                                 {QStringLiteral("ReplayPath"), flag(s.replyPath)},
                                 {QStringLiteral("DeliveryReport"), flag(s.deliveryReport)},
                                 {QStringLiteral("SaveSentMsg"), flag(s.saveSent)}}};
    // No centre given (a null text) leaves the stored one.
    if (!s.smsc.isNull())
        section.values.insert(section.values.begin(), {QStringLiteral("SMSC"), s.smsc});
    return twl::ReplaceProfileSections(ini, [](const QString&) { return false; }, {std::move(section)});
}

bool IsValidSmsCentre(const QString& text) {
    // Twenty characters pass and 21 fail; the loop then bars *, #, p and w in either case before
    // the general dial number check.
    if (text.size() > 20) return false;
    for (QChar c : QStringLiteral("*#pwPW")) {
        if (text.contains(c)) return false;
    }
    return IsValidDialNumber(text);
}

// Returns false only for an invalid centre, before anything is sent or written. A centre the agent
// refuses is reported through refused, yet the settings are still saved; an empty centre is not
// sent and counts as 0. Both out pointers may be null.
bool ApplySmsSettings(SettingsAgent& agent, const QString& ini, const SmsSettings& s, bool* saved, int* refused) {
    if (!IsValidSmsCentre(s.smsc)) return false;
    const int sent = s.smsc.isEmpty() ? 0 : agent.SetSMSC(kReqSmsc, s.smsc);
    if (refused != nullptr) *refused = sent;
    const bool written = WriteSmsSettings(ini, s);
    if (saved != nullptr) *saved = written;
    return true;
}

}  // namespace twl::settings
