// The soak's random plan: for one seed, the steps a run takes (what the user
// does, what the network and the modem do) and the modem's behaviours tied
// to them. Pure: the same seed, step count and classes give the same plan.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace soak {

// Classes of the modem's own behaviour; a run leaves out those not named.
enum Behaviour : unsigned {
    kConcat = 1u << 0,    // a reused concatenation reference, a part that never comes, parts out of order
    kArrival = 1u << 1,   // a message stored at the first free location during a download
    kPbError = 1u << 2,   // a SIM phonebook read answered +CME ERROR: 14 during a download
    kCallFile = 1u << 3,  // a call the modem files itself, also between a delete's check read and its erase
    kSmsError = 1u << 4,  // a message read answered +CMS ERROR: 321 or 500 during a download
    kUnplug = 1u << 5,    // the modem unplugged and plugged in again, also during the download that follows
    kSimOut = 1u << 6,    // the SIM taken out and put back (unlocked)
    kTwice = 1u << 7,     // a part of a long text the network delivers twice: the same PDU stored at two locations
    kDelay = 1u << 8,     // the answer to a step's command comes late, also after the program's timeout
    kActions = 1u << 9,   // the user's further actions (a copy pasted into another folder, PC contacts)
    kUnplugStep = 1u << 10,  // the modem unplugged in the middle of a user's step, its write done and unanswered
    kSends = 1u << 11,    // the user sends and replies, saves PC messages to the SIM, imports a contact file
    kSwap = 1u << 12,     // another SIM (its own IMSI, messages and contacts) in and out, also while a question is open
    kExit = 1u << 13,     // the frame's exit while the step's erase is unanswered, then a start
    kErrors = 1u << 14,   // a step's write or erase answered with an error; a call list's count with "SIM busy"
    kStandard = 1u << 15, // the seed's modem speaks 27.007 only: optional fields left out, no chipset set-up
    // The program killed during a move off the SIM; the SIM filled beside the
    // modem's own memory; a contact edit saved as another SIM comes; File >
    // Exit while a new message's read is out.
    kReach = 1u << 16,
    // Where one guard would hide another's absence: a sender's long text
    // under the concatenation reference the program's next store draws,
    // copied to the PC and pasted back into the handset Inbox; a message
    // arriving during a download below stored ones, the download's second
    // count refused.
    kMeet = 1u << 17,
    // A message the modem stores without a report while a download runs, at
    // a free SIM location below stored ones: before the download reads that
    // location, or once it has passed it. Only the download's second count
    // can tell of it.
    kSilent = 1u << 18,
    // A save to the SIM whose first write's text prompt the modem holds
    // back, and the program's end (File > Exit, or closed) while it waits.
    kPrompt = 1u << 19,
    kAllBehaviours = (1u << 20) - 1,
};

// "concat,arrival,pberror,callfile,smserror,unplug,simout,twice,delay,actions,unplugstep,sends,swap,exit,errors,
// standard,reach,meet,silent,prompt" (or "all", or
// "none") as a set; false for an unknown name.
bool ParseBehaviours(const std::string& text, unsigned& out);
std::string BehaviourNames(unsigned set);

enum class StepKind {
    // The network and the modem.
    Sms,            // a message of one part
    LongText,       // a text of three parts, as the plan's parts say
    MissedCall,     // a call rings and ends; the modem files it
    // The user.
    DeleteMessage,  // the pick-th message of the handset Inbox, deleted
    MoveMessage,    // ...cut and pasted into the PC Inbox
    CopyMessage,    // ...copied and pasted into the PC Inbox
    NewContact,     // a new SIM contact
    EditContact,    // the pick-th SIM contact, renamed and renumbered
    DeleteContact,  // the pick-th SIM contact, deleted
    PcContact,      // a PC contact new, or the pick-th edited or deleted
    DeleteCall,     // the pick-th missed call, deleted
    Restart,        // the program closes and starts again: a fresh download
    SendMessage,    // a new message typed and sent to a new number
    ReplyMessage,   // a reply typed to the pick-th message of the handset Inbox, sent
    SaveToSim,      // the pick-th whole message of the PC Inbox copied (or cut) and pasted into the handset Inbox
    ImportCsv,      // a contact file written and imported into the PC Folder
    EditStored,     // the pick-th message of the handset Outbox opened, its text changed and saved (a replace)
};

struct Step {
    StepKind kind = StepKind::Sms;
    int pick = 0;                // which record (taken modulo how many there are)
    int sender = 0;              // which of the few senders
    int reference = 0;           // concatenation reference of a long text
    bool reused = false;         // ...that the sender used before: it comes hours later, as after 255 more long texts
    std::vector<int> parts;      // the parts delivered, in order (1-based)
    // Behaviours tied to the step (a download's or a delete's).
    int arrivalAt = -1;          // >= 0: a message stored before the read of the pick-th occupied location
    int pbErrorAt = -1;          // >= 0: the read of the SIM contact at the pick-th occupied location fails
    int smsErrorAt = -1;         // >= 0: the read of the pick-th occupied message location fails
    int smsErrorCode = 321;
    // A call rings before the delete and ends unanswered during it: when the
    // delete waits for it, or between the check read and the erase.
    bool callDuringDelete = false;
    // Before the step: the modem unplugged and plugged in again (0), or also
    // unplugged again when the download after the replug sends its n-th read (n >= 1).
    int unplug = -1;
    bool simOut = false;         // before the step: the SIM out and in again
    // Unplugged once the step's write (erase, contact write) went out: the
    // modem carried it out, the answer never came; then plugged in again.
    bool unplugDuring = false;
    int twice = -1;              // >= 0: this delivered part (0-based in parts' order) comes twice
    int delayMs = 0;             // > 0: the step's first command of its kind answered this much later
    // A send or reply: the text's parts (1 or 2).
    int sendParts = 1;
    // A save to the SIM: cut rather than copied; a PC Outbox message saved
    // into the handset Outbox rather than a PC Inbox message (whole or with
    // a part missing) into the handset Inbox.
    bool cut = false;
    bool fromOutbox = false;
    // A send, a reply, a save to the SIM or an import broken off: the modem
    // unplugged (or the SIM taken out) once the step's breakAt-th write went
    // out (a send's AT+CMGS, a save's AT+CMGW; an import: once it began);
    // the first one's answer held back, so the modem carried it out unanswered.
    int breakAt = 0;
    bool breakSimOut = false;
    // A contact file: its new contacts; also a row the PC Folder holds
    // already, a row with neither name nor number, names beyond ASCII (a UTF-8 file).
    int csvRows = 0;
    bool csvDuplicate = false;
    bool csvNameless = false;
    bool csvUtf8 = false;
    // Another SIM put in (the one out while the other is in): 1 before the
    // step, the step run at once, before the new SIM's download has ended;
    // 2 while the step's question is open, answered Yes once the program
    // has seen the new SIM.
    int swap = 0;
    // A delete or move: the frame's exit once its erase went out, the
    // erase carried out and its answer held back; then a start.
    bool exitDuring = false;
    // A delete or move: the process killed once its erase went out (the
    // erase carried out, its answer never sent); then a start.
    bool killDuring = false;
    // A message of one part: File > Exit once its read went out (the modem
    // marked it read, the answer held back); then a start.
    bool exitDuringRead = false;
    // Before a restart: the SIM's message storage made full (1: the modem's
    // own memory keeps room; 2: that full too).
    int fillStorage = 0;
    // The step's first write or erase answered with this error line (empty: none).
    std::string writeError;
    // A restart: the missed calls' count answered "SIM busy" once.
    bool listCountBusy = false;
    // A long text (whole) under the reference the program's next store of a
    // long message draws; the user copies it to the PC Inbox and pastes that
    // copy back into the handset Inbox; then a restart.
    bool copyBack = false;
    // A restart: a message arrives before the download reads the SIM's first
    // free location while two or more stored messages lie above it, and the
    // download's second count of the modem memory is refused.
    bool recountRefused = false;
    // A restart: a message stored without a report at the SIM's first free
    // location, two stored messages or more above it, just before the
    // download reads that location (1) or the one after it (2).
    int silentStore = 0;
    // A save to the SIM: the modem holds back the text prompt of its first
    // write; once that write went out, File > Exit (1) or the program closed
    // (2), then a start.
    int endAtPrompt = 0;
    std::string Describe() const;
};

// What the seed's modem leaves out of the chipset's forms (the standard class).
struct Dialect {
    bool standard = false;        // the 27.007 forms
    bool noChipsetSetUp = false;  // the chipset's own set-up commands answered ERROR
    bool cpbsNoCounts = false;    // AT+CPBS? answered without its optional counts
    bool noCallTimes = false;     // the call lists' entries carry no time
    std::string Describe() const;
};

struct Plan {
    uint64_t seed = 0;
    unsigned behaviours = kAllBehaviours;
    int initialMessages = 0;              // stored on the SIM before the first start...
    std::vector<int> initialGaps;         // ...of which these locations are emptied again
    int initialContacts = 0;              // SIM contacts at locations 1..n
    int initialMissed = 0;                // missed calls in the modem's list
    Dialect dialect;
    // The program's last drawn concatenation reference before the first
    // start (-1: left as it is).
    int referenceFrom = -1;
    std::vector<Step> steps;
};

Plan MakePlan(uint64_t seed, int steps, unsigned behaviours);

}  // namespace soak
