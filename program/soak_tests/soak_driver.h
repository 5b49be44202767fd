// The whole program offscreen on the simulator, driven step by step as the
// soak's plan says: the user's actions through the pages, the network's and
// the modem's events through the simulator. Each step waits for the events
// it causes (a download's end, a job's end), never for a span of time.
#pragma once

// The simulator first (through the fixture): Qt's headers define "emit" as
// a macro, which its member of that name must not meet.
#include "app/tests/ui/program_on_sim.h"

#include "app/ui/ui_services.h"
#include "app/wait_dialog.h"
#include "program/soak_tests/soak_model.h"
#include "program/soak_tests/soak_plan.h"

#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CHFormView;
class PhonePanel;
class FolderStore;
namespace msg {
class SmsPage;
}
namespace pbk {
class PhonebookPage;
}

namespace soak {

// The command a send or a save to the SIM writes with (empty for the other steps).
std::string BreakLine(StepKind kind);

// Answers every message box with Yes (OK) and keeps the texts of those
// that tell the user something (not the questions).
class Boxes : public twl::Prompter {
public:
    Boxes() { previous_ = twl::InstallPrompter(this); }
    ~Boxes() override { twl::InstallPrompter(previous_); }
    int MessageBox(QWidget*, const QString& text, const QString&, unsigned type) override {
        const unsigned buttons = type & 0xF;
        if (buttons == twl::kMbYesNo || buttons == twl::kMbYesNoCancel) {
            ++questions;
            if (onQuestion) {
                // Something happens while the question is open; then Yes.
                const std::function<void()> during = std::move(onQuestion);
                onQuestion = nullptr;
                during();
            }
        } else {
            texts.push_back(text);
        }
        return twl::kIdYes;
    }
    // The program's own waits run as in the program (the exit's closes the
    // modem session before the last save, so no report is acted on after
    // it); every other dialog is cancelled.
    int RunModal(QDialog& dialog) override {
        return dynamic_cast<WaitDialog*>(&dialog) ? dialog.exec() : twl::kIdCancel;
    }
    std::vector<QString> texts;
    int questions = 0;
    std::function<void()> onQuestion;

private:
    twl::Prompter* previous_;
};

class Driver : public ProgramOnSimulator {
public:
    Driver();
    ~Driver();
    // The modem as the plan has it before the first start, then the program; empty or why it failed.
    std::string Start(const Plan& plan);
    // Runs one step and keeps the model up to date; empty, or an invariant the step itself broke.
    std::string Run(const Step& step);
    // Every job over and the pages agree with the model; empty, or the first invariant broken.
    std::string Settle();
    // Every scripted behaviour ended, the program started again: a fresh download.
    std::string FinalDownload();

    Model model;
    Boxes boxes;
    msg::SmsPage* messages = nullptr;
    pbk::PhonebookPage* contacts = nullptr;
    CHFormView* history = nullptr;
    PhonePanel* panel = nullptr;

private:
    std::string StartPages();
    // The program's start after a device or SIM change: the session up and
    // every job over (after a new session, also its downloads since the
    // command count `from`).
    std::string ReadyAgain(size_t from, const char* after, bool newSession);
    std::string Unplug(int againAtRead);
    std::string SimOutAndIn();
    // The SIM taken out and the other SIM put in (its IMSI, messages and
    // contacts); atOnce: back once the agent has the new SIM, before its
    // download. The model follows the SIM that is in.
    std::string SwapSim(bool atOnce);
    void SwapStorage();
    // The step's question was answered on a SIM that has left: the SIM in
    // now must be untouched, and the step said it was not done.
    std::string AskedOnALeftSim(size_t said, const std::string& what);
    // File > Exit (or the process killed) once the step's erase went out
    // (its answer held back), then a start; the model keeps what the modem
    // carried out.
    std::string ExitDuringErase(int id, const std::vector<int>& at, bool move, bool kill = false);
    // The program's objects gone (after its end), and a new start: a fresh download.
    void DropProgram();
    std::string StartAgain();
    // The program's end through File > Exit, and a new start.
    std::string ExitAndStart();
    // The process killed (no exit, nothing more written to its files), and a new start.
    std::string KillAndStart();
    // The program closed (its document, then its objects) without the
    // frame's exit, and a new start.
    std::string CloseAndStart();
    // After a start: the program's sessions on the control port before the
    // running one, closed since the last look; after an orderly end
    // (orderly), none left the modem taking message text, which the next
    // program's first command would go into.
    std::string SessionsEnded(bool orderly);
    // The program ends while the modem holds back the text prompt of the
    // step's first write; then a start.
    std::string EndAtPrompt(const Step& step);
    // The SIM's message storage made full; also the modem's own memory when both.
    void FillStorage(bool both);
    // A message stored at the location without a report, as a modem does
    // while no program listens.
    void PutUnreported(modemsim::SmsStore& store, int at, const modemsim::PduTime& stamp);
    // The SIM's first free location, with two stored messages or more above
    // it (put there when there are fewer); 0 when the SIM has no room for them.
    int FreeBelowTwo();
    // A message the modem stores without a report during the restart's
    // download, at the SIM's first free location (two stored messages or
    // more above it), just before the download reads that location or the
    // one after it, as the step says. The model takes it once the modem has
    // stored it (NoteSilentStore, after the download).
    struct SilentStore {
        int id = 0;  // NetMessage::id; 0: no room for it
        int at = 0;
        std::shared_ptr<std::atomic<bool>> stored;
    };
    SilentStore StoreSilentlyInDownload(const Step& step);
    void NoteSilentStore(const SilentStore& silent);
    // An edit of a SIM contact whose save question sees another SIM come.
    std::string EditContactAsSimComes(const Step& step);
    // Of these SIM locations, those the modem still holds; the others leave the model.
    std::vector<int> ForgetErased(const std::vector<int>& at);
    // The Inbox row the message page shows now: its message is seen.
    void NoteShown();
    bool SentPrefixSince(size_t from, const std::string& prefix, int times = 1) const;
    std::string Restart(const Step& step);
    // Every job over. editorMayWait: the contact editor may be open, holding
    // what was typed for a write the modem did not confirm; it waits for the
    // user, whom the step plays (AnswerEditor).
    bool Quiet(bool editorMayWait = false);
    std::string Busy();  // what keeps Quiet() false, for a report
    std::string LastCommands();
    std::string NetworkMessage(const Step& step);
    std::string MoveOrDeleteMessage(const Step& step, bool move, bool copy = false);
    std::string NewContact();
    std::string EditContact(const Step& step);
    std::string DeleteContact(const Step& step);
    // What was typed came back in the editor: the user saves it again,
    // unless the page, having read the SIM again, lists it stored already.
    std::string AnswerEditor(const QString& typed);
    std::string PcContact(const Step& step);
    std::string DeleteCall(const Step& step);
    std::string MissedCall();
    // The user's sends, saves to the SIM and contact file imports.
    std::string SendMessage(const Step& step, bool reply);
    // onlyFamily: the user picks among the PC Inbox rows of that message only.
    std::string SaveToSim(const Step& step, int onlyFamily = 0);
    // The long text just delivered copied to the PC Inbox and that copy
    // pasted back into the handset Inbox; then a restart.
    std::string CopyBack(int id);
    // The concatenation reference the program draws next.
    int NextReference() const;
    std::string ImportCsv(const Step& step);
    std::string EditStored(const Step& step);
    // Waits for the step's job to end; unplugged and plugged in again first
    // when the step's write went out and the plan unplugs in the middle of it.
    std::string WaitJob(const std::string& notEnded);
    // The step broken off as its plan says once its breakAt-th `line` went
    // out, unless over() first; broke_ tells whether it was.
    std::string BreakOff(const Step& step, const std::string& line, const std::function<bool()>& over);
    // A call rings until the phone panel shows it; id: the modem's call id.
    std::string Ring(const std::string& number, int& id);
    bool Rings(int id);  // the call is still there
    // The command line was sent since the step began.
    bool SentSince(size_t from, const std::string& line) const;
    // A message box since the step began.
    bool SaidSince(size_t from) const { return boxes.texts.size() > from; }
    void ClaimNewLocations(int id, int part);
    // A part the network delivers: stored, or lost to a full storage.
    std::string Store(const std::string& pdu, int id, int part);
    std::string Delivered(int id);

    // The other SIM while it is out: its IMSI, storage and model.
    struct OtherSim {
        std::string imsi = "001010987654321";
        std::map<int, modemsim::SmsRecord> sms;
        modemsim::Phonebook contacts;
        std::map<int, SimPart> smsAt;
        std::map<int, Contact> contactsAt;
    } other_;
    bool swapped_ = false;    // the SIM changed while the step's question was open
    std::string swapBroken_;  // ...and what went wrong there
    std::string unplugAt_;  // the step's write, unplugged at
    bool broke_ = false;    // the step was broken off (BreakOff)
    // What the user does while the program comes back after a step broken
    // off (closes the sending dialog once its send ended).
    std::function<void()> midStep_;
    size_t stepFrom_ = 0;
    bool filled_ = false;  // the SIM's message storage was made smaller to fill it
    size_t sessionsSeen_ = 0;  // the control port's sessions SessionsEnded has looked at
    // The program's last drawn concatenation reference, as its store is told
    // of each (-1: not followed).
    std::shared_ptr<std::atomic<int>> lastReference_;
    int nextNumber_ = 100;
    int nextContact_ = 1;
    QTemporaryDir files_;  // the contact files the user imports
};

}  // namespace soak
