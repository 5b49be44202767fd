#pragma once
// The Main page (dialog 130): the speech volume slider, a sheet with the
// call list and the keypad, and the one-time device set-up when the modem
// becomes usable. While calls exist it keeps the voice manager's speech path
// running. Every rule is the MainPageCore's; this is its window.

#include "app/ui/skin_dialog.h"
#include "pages/call/main_page_core.h"

#include "platform/msg_window.h"

class CBrenvik;
class CCallList;
class CallListPage;
class KeypadPage;
class PhonePanel;
class QCheckBox;
class VoiceService;

namespace twl {
class CCustomSheet;
class CTwlDoc;
class MessageLoop;
class SkinSlider;
}  // namespace twl

class MainPage final : public twl::SkinDialog, private MainPageHost {
    Q_OBJECT
public:
    // The program's page, on the document's agent and voice manager.
    MainPage(twl::CTwlDoc& doc, QWidget* parent);
    // agent and voice may be null (no modem, no voice manager).
    MainPage(twl::MessageLoop& loop, CBrenvik* agent, VoiceService* voice, QWidget* parent);
    ~MainPage() override;

    // The phone panel the keypad types into and the call list acts on; the
    // view's (dialog 140) unless one is given here.
    void SetPhonePanel(PhonePanel* panel);

    // From the phone panel: every displayed state, call list changes and
    // the duration tick.
    void OnStateChanged(int state);
    void RefreshCalls(const CCallList& calls);
    void RefreshDurations(const CCallList& calls);
    // A key from the keypad page goes to the phone panel.
    void OnKeypadKey(QChar ch);

    MainPageCore& Core() { return core_; }
    twl::SkinSlider* SpeechSlider() const { return speech_; }
    CallListPage* CallList() const { return callList_; }
    KeypadPage* Keypad() const { return keypad_; }
    twl::CCustomSheet* Sheet() const { return sheet_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // While the page is shown, the digits, "*", "#" and "+" typed anywhere
    // in its window (the call list, a keypad button, the page toolbar) go to
    // the phone panel, as the keypad's keys do.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // MainPageHost
    int ReadSetting(const QString& section, const QString& key, int def) override;
    void WriteSetting(const QString& section, const QString& key, int value) override;
    int SwitchDebugPort(bool on) override;
    int SwitchSdLogging(bool on) override;
    int QueryImei() override;
    bool SetVolume(int percent) override;
    void StartSpeech() override;
    void StopSpeech() override;
    void ShowImeiWarning(bool warn) override;
    void ShowVolume(int percent) override;
    void SetSlider(int position, bool enabled) override;
    void EnableKeypad(bool enable) override;

    void Build();
    PhonePanel* Panel() const;
    twl::LRESULT OnMessage(twl::UINT msg, twl::WPARAM wParam, twl::LPARAM lParam);

    MainPageCore core_{*this};
    CBrenvik* agent_ = nullptr;
    VoiceService* voice_ = nullptr;
    twl::HWND hwnd_ = nullptr;
    PhonePanel* panel_ = nullptr;
    twl::SkinSlider* speech_ = nullptr;
    twl::SkinSlider* ringer_ = nullptr;
    QCheckBox* mute_ = nullptr;
    QWidget* sheetPlace_ = nullptr;
    twl::CCustomSheet* sheet_ = nullptr;
    CallListPage* callList_ = nullptr;
    KeypadPage* keypad_ = nullptr;
};
