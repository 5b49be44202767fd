/*
 * Decides which folder takes which message, carries out moves and copies into PC folders, and
 * works out which commands are offered. Moving and copying test each message against the
 * destination's status mask through Accepts, while CanPaste tests the clipboard as a whole. The
 * clipboard holds plain pointers to records owned by folders, so a record has to be dropped from
 * it, or filtered out by Live, before anyone reads it. The menu and bar rules depend on nothing
 * but their input struct.
 */
#include "pages/message/sms_list_rules.h"

#include "app/core/record_funcs.h"
#include "modem/data/sms_message.h"
#include "pages/message/sms_folder_ops.h"
#include "pages/message/sms_rows.h"

#include <algorithm>
#include <mutex>

namespace msg {

void MessageClipboard::Clear() {
    folder = nullptr;
    messages.clear();
    mode = kCut;
}

void MessageClipboard::Drop(const SMSMessage* message) {
    std::erase(messages, message);
}

bool MessageClipboard::DropIfWithin(const FolderStore* within) {
    for (const SMSMessage* m : messages) {
        // One message inside is enough to empty the whole clipboard. Clear empties the vector
        // being walked, so the return has to follow at once.
        if (HoldsRecord(within, m)) {
            Clear();
            return true;
        }
    }
    return false;
}

bool MessageClipboard::HoldsNonPc() const {
    for (const SMSMessage* m : Live())
        if (m->GetStorage() != QLatin1String("PC"))
            return true;
    return false;
}

std::vector<SMSMessage*> MessageClipboard::Live() const {
    std::vector<SMSMessage*> out;
    if (!folder)
        return out;
    // The clipboard itself is not pruned here: Empty can be false while Live returns nothing.
    for (SMSMessage* m : messages)
        if (folder->ItemType(m))
            out.push_back(m);
    return out;
}

uint32_t AcceptedMask(const FolderStore* folder) {
    if (!folder)
        return 0;
    std::lock_guard lock(folder->Mutex());
    return folder->GetAttr().b;
}

bool Accepts(const FolderStore* folder, const SMSMessage& message) {
    // The status value serves as a bit: mask 3 takes statuses 1 and 2, but 4 & 3 is 0. Status 0
    // fits no folder, and a null folder takes nothing.
    return (static_cast<uint32_t>(message.GetStatus()) & AcceptedMask(folder)) != 0;
}

bool CanPaste(const MessageClipboard& clip, const Folders& folders, const FolderStore* target, bool smsReady) {
    if (!target)
        return false;
    uint32_t statuses = 0;
    for (const SMSMessage* m : clip.Live())
        statuses |= static_cast<uint32_t>(m->GetStatus());
    // One fitting message is enough: statuses 1 and 4 combine to 5, which passes mask 4. No live
    // messages leave 0 and refuse the paste.
    if ((statuses & AcceptedMask(target)) == 0)
        return false;
    return !folders.IsHandset(target) || smsReady;
}

void SetOrigins(const std::vector<SMSMessage*>& messages, const Folders& folders, const FolderStore* from,
                const FolderStore* to, bool keepOrigin) {
    // The null test keeps a missing destination from matching a missing trash folder. keepOrigin
    // has no effect on a move into the trash.
    if (to && to == folders[kTrashFolder]) {
        const int code = OriginCode(folders, from);
        for (SMSMessage* m : messages)
            m->SetPendingOp(code);
    } else if (!keepOrigin) {
        for (SMSMessage* m : messages)
            m->SetPendingOp(7);
    }
}

std::vector<SMSMessage*> MoveBetweenPcFolders(const std::vector<SMSMessage*>& messages, FolderStore& from,
                                              FolderStore& to, MessageClipboard* clip) {
    std::vector<SMSMessage*> moved;
    const bool movingClipboard = clip && &messages == &clip->messages;
    for (SMSMessage* m : std::vector<SMSMessage*>(messages)) {
        // Membership is tested before Accepts reads the message, so a pointer the source folder no
        // longer holds is skipped unread.
        if (!m || !from.ItemType(m) || !Accepts(&to, *m))
            continue;
        if (!from.MoveItem(m, to))
            continue;
        moved.push_back(m);
        if (clip && !movingClipboard)
            clip->Drop(m);
    }
    return moved;
}

namespace {

// Tags that keep an access technology: the base plus the technology (0 to 255).
constexpr int kRatTagBase = 0x52410000;

}  // namespace

void KeepRatInTag(SMSMessage& message) {
    const int rat = message.GetAccessTechnology();
    // Technology 7 becomes tag 0x52410007, and RatFromTags subtracts the base to get 7 back. A
    // value outside the range leaves the tag as it was.
    if (rat >= 0 && rat <= 0xFF)
        message.SetUserTag(kRatTagBase + rat);
}

void RatFromTags(FolderStore& folder) {
    folder.ForEachItemLocked<SMSMessage>([](SMSMessage* m) {
        const int tag = m->GetUserTag();
        if (tag >= kRatTagBase && tag <= kRatTagBase + 0xFF && m->GetAccessTechnology() < 0)
            m->SetAccessTechnology(tag - kRatTagBase);
    });
    folder.ForEachSubfolderLocked([](FolderStore* child) { RatFromTags(*child); });
}

SMSMessage* NewPcCopy(const SMSMessage& message) {
    SMSMessage* copy = NewSmsRecord();
    if (!copy)
        return nullptr;
    *copy = message;
    // The assignment brought the source's storage and locations along; both are replaced, or the
    // copy would still point at the original's place.
    copy->SetStorage(QStringLiteral("PC"));
    copy->fields().storageIndexes.clear();
    KeepRatInTag(*copy);
    return copy;
}

PcCopyResult CopyToPcFolder(const std::vector<SMSMessage*>& messages, FolderStore& to, const Folders& folders) {
    PcCopyResult out;
    for (SMSMessage* m : messages) {
        // Checked before each message, even one the folder would refuse. A copy that takes the
        // last free place does not set the flag by itself; a further message does.
        if (folders.PcMessageCount() >= kPcFolderLimit) {
            out.limitReached = true;
            break;
        }
        if (!m || !Accepts(&to, *m))
            continue;
        SMSMessage* copy = NewPcCopy(*m);
        // Ends the copying with limitReached still false; the copies made so far stay in the
        // folder and in the result.
        if (!copy)
            break;
        to.AddItem(copy);
        out.copies.push_back(copy);
    }
    return out;
}

std::vector<std::unique_ptr<SMSMessage>> AcceptedCopies(const std::vector<SMSMessage*>& messages,
                                                        const FolderStore* folder) {
    std::vector<std::unique_ptr<SMSMessage>> out;
    for (const SMSMessage* m : messages) {
        if (!m || !Accepts(folder, *m))
            continue;
        auto copy = std::make_unique<SMSMessage>(*m);
        copy->SetStorage(QStringLiteral("PC"));
        copy->SetTimeNow();
        out.push_back(std::move(copy));
    }
    return out;
}

ListMenuState ListMenuFor(const ListMenuInput& in) {
    ListMenuState s;
    const bool any = in.selected > 0;
    if (in.broadcast) {
        s.remove = any;
        return s;
    }
    s.open = any;
    s.cut = s.copy = any && !in.inTrash;
    s.remove = any;
    s.restore = any && in.inTrash;
    s.paste = in.canPaste && !in.inTrash;
    // Two messages selected in the trash get open, remove and restore, and nothing else.
    s.call = in.selected == 1 && in.callReady && !in.inTrash;
    s.send = in.smsReady && any && in.anyNotReceived && !in.inTrash;
    return s;
}

BarState BarStateFor(const BarInput& in) {
    BarState s;
    const bool any = in.selected > 0;
    // Set before the broadcast return, so that broadcast rows can still be deleted.
    s.remove = any;
    if (in.broadcast)
        return s;
    s.reply = s.forward = in.currentReceived && in.selected == 1;
    s.cut = s.copy = any && !in.trash;
    s.paste = in.canPaste && !in.trash;
    return s;
}

QString BroadcastIdSortText(int messageId) {
    // Blanks sort before digits by character code, so text order matches number order up to
    // 0xFFFF: 50 gives "  32", ahead of "1112" for 4370.
    return QString::asprintf("%4x", static_cast<unsigned>(messageId));
}

}  // namespace msg
