#pragma once
// The message list's rules without the list: the message clipboard, which
// folder takes which message, moving and copying between PC folders, the
// origin a message keeps in the "Trash Can", and which commands the context
// menu and the page's button bar offer.

#include "pages/message/sms_folders.h"

#include <QString>

#include <memory>
#include <vector>

class SMSMessage;

namespace msg {

// The messages taken by Cut (mode 0) or Copy (mode 1) and the folder they
// were taken from. The messages belong to their folders.
struct MessageClipboard {
    enum Mode { kCut = 0, kCopy = 1 };
    FolderStore* folder = nullptr;
    std::vector<SMSMessage*> messages;
    int mode = kCut;

    void Clear();
    bool Empty() const { return messages.empty(); }
    void Drop(const SMSMessage* message);
    // Empties the clipboard when it holds a message of the folder or of a
    // folder below it; true when it did.
    bool DropIfWithin(const FolderStore* folder);
    // A message kept only in a modem storage ("SM", "ME").
    bool HoldsNonPc() const;
    // The messages still in the clipboard's folder (one deleted meanwhile
    // is never touched).
    std::vector<SMSMessage*> Live() const;
};

// The status mask a message needs to go into the folder.
uint32_t AcceptedMask(const FolderStore* folder);
bool Accepts(const FolderStore* folder, const SMSMessage& message);

// Paste into the target: some clipboard message has a status the target
// accepts; the handset folders also need the modem's message service ready.
bool CanPaste(const MessageClipboard& clip, const Folders& folders, const FolderStore* target, bool smsReady);

// Sets each message's origin code for a move from one folder to another:
// into the "Trash Can" where it came from; elsewhere, unless keepOrigin,
// 7 (none).
void SetOrigins(const std::vector<SMSMessage*>& messages, const Folders& folders, const FolderStore* from,
                const FolderStore* to, bool keepOrigin);

// Moves the messages the destination accepts from one PC folder to another
// (each also leaves the clipboard unless the list moved is the clipboard's
// own); returns the messages moved.
std::vector<SMSMessage*> MoveBetweenPcFolders(const std::vector<SMSMessage*>& messages, FolderStore& from,
                                              FolderStore& to, MessageClipboard* clip);

// The data file keeps no access technology: a message on the PC keeps the
// one it came with in its user tag, which the message pages use for
// nothing else there (a handset record's tag is its first location).
void KeepRatInTag(SMSMessage& message);
// Gives every message of the folder and its subfolders whose tag keeps an
// access technology that access technology (after the data file's load).
void RatFromTags(FolderStore& folder);

// A new record holding the message as a "PC" message (no locations, its
// access technology kept in its tag); null when none could be made.
SMSMessage* NewPcCopy(const SMSMessage& message);

// Copies the messages the destination accepts into it as new "PC" records
// while the PC folders hold fewer than their limit.
struct PcCopyResult {
    std::vector<SMSMessage*> copies;
    bool limitReached = false;
};
PcCopyResult CopyToPcFolder(const std::vector<SMSMessage*>& messages, FolderStore& to, const Folders& folders);

// Copies of the messages the folder accepts, as "PC" records stamped now,
// not put into any folder (what Send sends again).
std::vector<std::unique_ptr<SMSMessage>> AcceptedCopies(const std::vector<SMSMessage*>& messages,
                                                        const FolderStore* folder);

// The message list's context menu.
struct ListMenuInput {
    bool broadcast = false;
    int selected = 0;
    bool inTrash = false;       // the "Trash Can" or a folder below it
    bool canPaste = false;
    bool callReady = false;     // the agent's system state is above SYS_ATREADY
    bool smsReady = false;
    bool anyNotReceived = false;  // a selected message is not a received one
};
struct ListMenuState {
    bool open = false, send = false, cut = false, copy = false, paste = false, remove = false, call = false,
         restore = false;
    bool operator==(const ListMenuState&) const = default;
};
ListMenuState ListMenuFor(const ListMenuInput& in);

// The page's button bar (New Message keeps its own state).
struct BarInput {
    bool broadcast = false;
    bool trash = false;          // the current folder is the "Trash Can"
    bool currentReceived = false;
    int selected = 0;
    bool canPaste = false;
};
struct BarState {
    bool reply = false, forward = false, cut = false, copy = false, paste = false, remove = false;
    bool operator==(const BarState&) const = default;
};
BarState BarStateFor(const BarInput& in);

// The broadcast list's sort text of the channel column: the identifier in
// hexadecimal padded with blanks to four characters.
QString BroadcastIdSortText(int messageId);

}  // namespace msg
