/*
 * Turns the calls a phone panel makes on its screen into text lines in one ordered log, so a test
 * can compare a whole sequence of display steps. State changes and contact lookups go to lists of
 * their own and duration refreshes to a counter, so none of them shows up between the log's lines.
 * Most hide and stop calls leave no trace, so a test can't tell from here that they happened.
 * Answers come from fields a test fills before the panel asks. Nothing here empties the records;
 * they grow until the test clears them.
 */
#pragma once
// A phone panel screen for tests: records what the panel shows as text lines
// and answers the phonebook lookups from its tables.

#include "modem/agent/call_list.h"
#include "pages/call/call_history.h"
#include "pages/call/lcd_screen.h"

#include <map>
#include <string>
#include <vector>

namespace call_test {

// Records what the panel shows; answers the lookups from its tables.
class RecordingScreen : public LcdScreen {
public:
    // The kind follows the word without a space: kind 2 with text "x" logs "notice2 x".
    void ShowNotice(int kind, const QString& t) override { Add("notice" + std::to_string(kind) + " " + S(t)); }
    void ShowProgress(const QString& t) override { Add("progress " + S(t)); }
    void HideProgress() override {}
    void ShowCalling(const QString& n) override { Add("calling " + S(n)); }
    void HideCalling() override {}
    void ShowIncoming(const CCall& c) override { Add("incoming " + S(c.GetAlpha())); }
    void HideIncoming() override {}
    void ShowCallsView(const CCallList&, bool onTop) override { Add(onTop ? "calls view top" : "calls view"); }
    void HideCallsView() override {}
    // The fixed "n1" gives the same line as ShowCallsEnded with a list of one call and the same
    // cause.
    void ShowCallEnded(const CCall&, int cause) override { Add("ended n1 " + std::to_string(cause)); }
    void ShowCallsEnded(const CCallList& calls, int cause) override {
        Add("ended n" + std::to_string(calls.Count()) + " " + std::to_string(cause));
    }
    void ShowUssdMessage(const QString& t) override { Add("ussd " + S(t)); }
    void HideUssdMessage() override {}
    void HideUssdReply() override {}
    // The flag is dropped, so calls that differ only in it log the same line.
    void ShowInputNumber(int mode, bool) override { Add("input " + std::to_string(mode)); }
    void HideInputNumber() override { Add("hide input"); }
    void SetInputNumber(const QString& t) override { Add("set input " + S(t)); }
    void ShowPinPuk(bool isPin, int remaining) override {
        Add(std::string(isPin ? "pin box " : "puk box ") + std::to_string(remaining));
    }
    void HidePinPuk() override {}
    void EnablePinPuk(bool e) override { Add(e ? "pin on" : "pin off"); }
    void AskDtmfQuestion(const QString& t) override { Add("ask " + S(t)); }
    void RemoveDtmfQuestions() override {}
    void StartPauseTimer() override {}
    void StopPauseTimer() override {}
    void StartUssdTimer() override { ussdTimer = true; }
    void StopUssdTimer() override { ussdTimer = false; }
    void StartDurationTimer() override { Add("duration timer on"); }
    void StopDurationTimer() override { Add("duration timer off"); }
    void RefreshDurations() override { ++durationRefreshes; }
    void StartFrameAlert(int kind) override { Add("alert " + std::to_string(kind)); }
    void StopFrameAlert() override {}
    // The storage in the line is worked out here by StorageForCall, not passed in by the caller,
    // so a change in that function changes the logged text.
    void AddCallToHistory(const CCall& c, int kind) override {
        Add("history " + S(StorageForCall(c)) + " " + S(c.m_strNumber) + " " + std::to_string(kind));
    }
    void RefreshCallButtons() override {}
    void UpdateState(int state) override { states.push_back(state); }
    void NotifyMainPageState(int state) override { mainStates.push_back(state); }
    void SetOperatorName(const QString& n) override { Add("operator " + S(n)); }
    QString ContactName(const QString& number) override {
        // Noted before the search, so numbers without a contact are recorded too, and repeats
        // appear once per call.
        lookups.push_back(S(number));
        // The match is on the exact text, and find, unlike operator[], adds no empty entry for an
        // unknown number.
        const auto it = contacts.find(S(number));
        return it == contacts.end() ? QString() : QString::fromStdString(it->second);
    }
    // Only index 5 fills number; otherwise it is left as the caller had it, and 251 returns 2
    // while 250 returns 3.
    int SimNumberByIndex(int index, QString& number) override {
        if (index == 5) {
            number = QStringLiteral("5550005");
            return 0;
        }
        return index > 250 ? 2 : 3;
    }
    bool IsSimLockEnabled() override { return simLock; }

    std::vector<std::string> log;
    std::vector<int> states;
    std::vector<int> mainStates;  // told the Main page apart from UpdateState
    std::vector<std::string> lookups;
    std::map<std::string, std::string> contacts;
    bool simLock = true;
    bool ussdTimer = false;  // the USSD wait's time limit runs
    int durationRefreshes = 0;

private:
    static std::string S(const QString& s) { return s.toStdString(); }
    void Add(std::string line) { log.push_back(std::move(line)); }
};

}  // namespace call_test
