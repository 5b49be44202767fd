#pragma once
// The widget-free side of the security dialog: switching the PIN lock,
// changing the PIN or PIN2, and unblocking them with the PUK or PUK2. It
// asks for the tries left, checks lengths and the confirmation, sends the
// mode's request and follows the modem's answer into the PUK forms.

#include "pages/settings/settings_agent.h"

#include <QString>

#include <array>

struct DualWord;

namespace twl::settings {

enum SecurityMode : int {
    kSecLock = 0,
    kSecChangePin = 1,
    kSecChangePin2 = 2,
    kSecUnblockPin = 3,
    kSecUnblockPin2 = 4,
};

// Request ids of the dialog.
enum : unsigned {
    kReqSecTries = 35,
    kReqSecLock = 1,
    kReqSecChangePin = 4,
    kReqSecChangePin2 = 5,
    kReqSecUnblockPin = 6,
    kReqSecUnblockPin2 = 7,
};

class SecurityCore {
public:
    explicit SecurityCore(SettingsAgent& agent) : agent_(agent) {}

    // The dialog opens for mode 0, 1 or 2 with the lock state the page knows.
    void Open(bool simLock, int mode);
    void SetupMode(int mode);

    // A field changed (0 first code, 1 new code, 2 confirmation): digits are
    // kept, and OK follows the minimum lengths. Returns the kept text.
    QString SetText(int field, const QString& text);
    void Ok();
    // Cancel or closing: false while Cancel is disabled; otherwise the texts
    // are wiped and the caller reports SimLock() to the page.
    bool Close();

    void OnTriesReply(int code, const DualWord& state);
    void OnReply(unsigned id, int code, const DualWord& state);
    // The "Password wrong!" interval ended: the follow-up text shows.
    void OnFollowUpTimer();

    int Mode() const { return mode_; }
    bool SimLock() const { return simLock_; }
    const QString& Label(int i) const { return labels_[i]; }
    bool FieldShown(int i) const { return i == 0 || mode_ != kSecLock; }
    const QString& Text(int i) const { return texts_[i]; }
    const QString& Status() const { return status_; }
    bool OkEnabled() const { return okEnabled_; }
    bool CancelEnabled() const { return cancelEnabled_; }
    bool EditsEnabled() const { return editsEnabled_; }
    // The operation has ended (set, or refused for good): its outcome stays
    // shown until the user closes the dialog.
    bool Done() const { return done_; }
    // Set when the first field should take the focus; cleared by the reader.
    bool TakeFocusRequest();
    // -1 when the dialog should close at once; cleared by the reader.
    int TakeCloseDelay();
    // Nonzero while "Password wrong!" shows: the follow-up timer's interval.
    int TakeFollowUpDelay();

private:
    int MinLength(int i) const;
    void UpdateOk();
    void WipeTexts();
    void Finish(const QString& outcome);

    SettingsAgent& agent_;
    int mode_ = kSecLock;
    bool simLock_ = false;
    std::array<QString, 3> labels_;
    std::array<QString, 3> texts_;
    QString status_;
    QString followUp_;
    unsigned wrongRequest_ = 0;  // the request whose code was wrong
    bool followUpPending_ = false;
    int followUpDelay_ = 0;
    bool okEnabled_ = false;
    bool cancelEnabled_ = false;
    bool editsEnabled_ = false;
    bool focusRequest_ = false;
    bool done_ = false;
    int closeDelay_ = 0;
};

}  // namespace twl::settings
