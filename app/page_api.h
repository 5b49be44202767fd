#pragma once
// The entries that pages call on each other. The pages are separate modules
// above the application library; each page class implements its interface
// here, and a caller finds the page through GetPageByDialogId and a
// dynamic_cast to the interface (null while that page is not built).

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QWidget;

class CCall;
class CResponse;

// The name handed to DialNumber when the panel is to look the number's name
// up in the phonebook.
inline const QString kFindNameMarker = QStringLiteral("#TO*FIND#");

// Phone panel (dialog 140).
class LcdWindowPanelApi {
public:
    virtual ~LcdWindowPanelApi() = default;
    // Dials a plain number on behalf of another page; 0 when the dial went
    // out, 1024 when the text is not a plain dial string.
    virtual int DialNumber(const QString& number, const QString& name) = 0;
    virtual void ShowNewMessageCount(int count) = 0;
    virtual void ShowMissedCallCount(int count) = 0;
    virtual void StartFrameAlert(int kind) = 0;
    virtual void SaveCallsToHistory() = 0;
};

// Call history page (dialog 135).
class CHFormViewApi {
public:
    virtual ~CHFormViewApi() = default;
    virtual void AddCallRecord(const CCall& call) = 0;
    virtual void SetCallIndication(int count) = 0;
    virtual bool GetLastDialledNumber(QString& number) = 0;
    virtual void ClearCallInd() = 0;
};

// Phonebook page (dialog 134).
class PhonebookPageApi {
public:
    virtual ~PhonebookPageApi() = default;
    virtual void AddContactWithNumber(const QString& number, const QString& secondNumber) = 0;
    virtual int GetSimNumberByIndex(int index, QString& number) = 0;
};

// Message page (dialog 133).
class SmsPageApi {
public:
    virtual ~SmsPageApi() = default;
    virtual bool SendMessageTo(const QString& number) = 0;
};

// General settings page (inside the settings page, dialog 132).
class GeneralSettingsPageApi {
public:
    virtual ~GeneralSettingsPageApi() = default;
    virtual bool IsSimLockEnabled() = 0;
};

// Settings page (dialog 132): the cell broadcast settings the message page
// asked for when an ETWS warning came; the page releases the reply.
class CbsInfoApi {
public:
    virtual ~CbsInfoApi() = default;
    virtual void OnCbsInfo(CResponse* reply) = 0;
};

// Connection page (dialog 131).
class ConnectionPageApi {
public:
    virtual ~ConnectionPageApi() = default;
    virtual void StopReconnect() = 0;
};

// Pages whose popups hold what the user typed and would store (the contact
// and the message editors). The frame asks them before the exit starts its
// work.
class ExitGuardApi {
public:
    enum class Answer {
        kGoOn,  // nothing typed, or saved, or discarded: the exit may go on
        kStay,  // the user cancelled, or the save was refused: no exit
        kWait,  // a save runs (a check, a write to the modem): done tells its end
    };
    virtual ~ExitGuardApi() = default;
    // The user's exit: asks the popup's own save question when its text was
    // changed. With kWait, done(goOn) is called once what was saved is
    // stored or kept (goOn), or the save was refused (not goOn).
    virtual Answer ConfirmExit(std::function<void(bool goOn)> done) = 0;
    // The exit starts (a user's exit once ConfirmExit let it go on): keeps
    // what is still typed on the PC side without asking, says so (on
    // standard error when nobody is at the screen) and closes the popup.
    // What would go back into a popup later in the exit (a write the closing
    // modem never confirms) is kept the same way.
    virtual void KeepTypedAtExit() = 0;
};

// What holds typed text only while it is open (a modal profile editor, a
// folder label being edited) registers itself here for that time, in
// addition to the pages above. The frame asks these first: a modal dialog
// stands in front of every page.
void AddExitGuard(ExitGuardApi* guard);
void RemoveExitGuard(ExitGuardApi* guard);
// Those registered, oldest first.
std::vector<ExitGuardApi*> ExitGuards();

// The phonebook's contact selection, which the message editor uses to pick
// recipients. The phonebook page module registers it; until then it is empty
// and the editor offers typing numbers only. It runs modally and appends the
// chosen numbers; false when the user cancelled.
using ContactPicker = std::function<bool(QWidget* owner, QStringList& numbers)>;
void RegisterContactPicker(ContactPicker picker);
ContactPicker FindContactPicker();

// Pages that refresh themselves when the program has nothing else to do:
// the message page, then the phonebook page, then the call history page are
// asked each time the event queue runs empty.
class IdleRefreshApi {
public:
    virtual ~IdleRefreshApi() = default;
    virtual void OnIdleRefresh() = 0;
};
