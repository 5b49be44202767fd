#pragma once
// The widget-free sides of the cell broadcast and ETWS setting pages, and
// the SMS settings of config.ini.

#include "pages/settings/channel_list.h"
#include "pages/settings/settings_agent.h"
#include "pages/settings/settings_texts.h"

#include <QString>

#include <array>
#include <deque>
#include <utility>

class CResponse;

namespace twl::settings {

inline constexpr int kLanguageCount = 22;  // "All languages" and 21 languages
struct LanguageRow {
    StringId text;
    int code;  // -1 for "All languages"
};
extern const std::array<LanguageRow, kLanguageCount> kLanguages;

enum : unsigned {
    kReqCbsInfo = 23,
    kReqCbMode = 24,
    kReqEtwsInfo = 25,
    kReqEtwsSet = 26,
    kReqSmsc = 22,
    kReqSmscRead = 27,
};

class BroadcastCore {
public:
    BroadcastCore(SettingsAgent& agent, QString channelFile)
        : agent_(agent), channelFile_(std::move(channelFile)) {}

    void OnSysState(int state);
    void OnReply(unsigned id, int code, const CResponse* resp);
    // The settings page hands on a channel number the message page fetched.
    void AddChannel(const QString& number);

    void SetReceive(bool on) { on_ = on; }
    bool Receive() const { return on_; }
    // A language's check changed (index into kLanguages).
    void SetLanguage(int index, bool checked);
    bool Language(int index) const { return checked_[index]; }

    ChannelList& Channels() { return channels_; }
    // Set: writes the channel names and the modem's mode; false with the
    // message "Can't disable all languages." when no language is checked.
    bool Set(QString* message);
    // False when the channel file could not be written on the last Set.
    bool FileWritten() const { return fileWritten_; }
    // True once when the last Set was refused, by the agent at once or by
    // the modem in its reply (then false until the next refusal).
    bool TakeRefusal() { return std::exchange(refused_, false); }

private:
    SettingsAgent& agent_;
    QString channelFile_;
    ChannelList channels_;
    std::array<bool, kLanguageCount> checked_{};
    bool on_ = false;
    bool taken_ = false;
    bool fileWritten_ = true;
    bool refused_ = false;
};

class EtwsCore {
public:
    explicit EtwsCore(SettingsAgent& agent) : agent_(agent) {}
    void OnSysState(int state);
    void OnReply(unsigned id, int code, const CResponse* resp);
    void SetEtws(bool on);
    void SetTestPurpose(bool on);
    bool Etws() const { return etws_ != 0; }
    bool TestPurpose() const { return test_ != 0; }
    // Why the last change was not taken (refused at once or by the modem),
    // for a message box; empty when none. The buttons then show what the
    // modem holds again. Cleared by the reader.
    QString TakeRefusal() { return std::exchange(refusal_, QString()); }

private:
    struct Values {
        int etws = 0;
        int test = 0;
        unsigned sent = 0;  // a change's number in sending order
    };
    void Send();

    SettingsAgent& agent_;
    int etws_ = 0;
    int test_ = 0;
    int loaded_ = 0;
    Values held_;                 // what the modem holds: read, or taken by a change
    std::deque<Values> sent_;     // changes on their way, oldest first
    unsigned sends_ = 0;          // changes sent so far
    unsigned sendsBeforeRead_ = 0;  // of them, those sent before the last read was asked
    QString refusal_;
};

// [SMSSetting] of config.ini.
struct SmsSettings {
    QString smsc;
    int validity = 0;  // index of the validity period item
    bool replyPath = false;
    bool deliveryReport = false;
    bool saveSent = false;
};
inline constexpr int kValidityCount = 7;
extern const std::array<StringId, kValidityCount> kValidityTexts;

SmsSettings ReadSmsSettings(const QString& iniPath);
bool WriteSmsSettings(const QString& iniPath, const SmsSettings& s);
// The service centre number rule: at most 20 characters, none of "*#pwPW",
// a valid dial number.
bool IsValidSmsCentre(const QString& text);
// OK of the SMS page: false (and nothing stored or sent) for an invalid
// centre; a non-empty centre is also written to the modem. *saved (when
// given) tells whether config.ini took the settings.
// refused: the agent's code when it refused to send the centre to the
// modem at once (0 when sent or not asked for).
bool ApplySmsSettings(SettingsAgent& agent, const QString& iniPath, const SmsSettings& s, bool* saved = nullptr,
                      int* refused = nullptr);

}  // namespace twl::settings
