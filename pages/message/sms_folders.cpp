#include "pages/message/sms_folders.h"

#include "app/core/record_funcs.h"
#include "app/ui/string_table.h"

#include <mutex>

namespace msg {
namespace {

struct Template {
    uint32_t direction, mask, image, selected;
    uint8_t flags[5];
};

// Direction, accepted status mask, images and the five flag bytes of the
// built-in folders in build order.
constexpr Template kTemplates[kBuiltInCount] = {
    {0, 0, 0, 0, {0, 0, 0, 0, 0}},        // SMS Message
    {0, 0, 0, 0, {0, 0, 0, 0, 0}},        // Handset Folder
    {0, 0x6F, 3, 3, {0, 0, 1, 0, 1}},     // Inbox
    {1, 0x6F, 4, 4, {0, 0, 1, 0, 1}},     // Outbox
    {0, 0, 1, 1, {0, 0, 0, 1, 0}},        // PC Folder
    {0, 0x6F, 3, 3, {1, 0, 1, 1, 0}},     // Inbox
    {1, 0x6F, 4, 4, {0, 0, 1, 1, 1}},     // Outbox
    {1, 0x20, 5, 5, {1, 0, 1, 1, 0}},     // Sent Message
    {1, 0x6F, 6, 6, {1, 0, 1, 1, 1}},     // Draft
    {2, 0x6F, 7, 7, {1, 0, 1, 1, 1}},     // Personal Folder
    {2, 0x6F, 2, 2, {1, 0, 1, 1, 0}},     // Trash Can
};

// Children of the three group folders, by position.
constexpr int kGroups[3] = {kHandsetGroup, kPcGroup, kTrashFolder};
constexpr int kGroupChildren[3] = {2, 5, 0};

bool TakesFixedMask(int k) {
    return k == kHandsetInbox || k == kHandsetOutbox || k == kPcInbox || k == kPcOutbox || k == kDraftFolder;
}

// The mask and flag corrections every start applies to records of older builds.
void ApplyFixes(FolderStore& folder, int k) {
    if (!TakesFixedMask(k))
        return;
    std::lock_guard lock(folder.Mutex());
    FolderAttr attr = folder.GetAttr();
    attr.b = 0x6F;
    if (k == kHandsetInbox)
        attr.shown = 1;
    folder.SetAttr(attr);
}

void SetName(FolderStore& folder, int k) {
    std::lock_guard lock(folder.Mutex());
    folder.SetName(BuiltInName(k));
}

// Calls visit(folder, k) for the built-in folders in build order; with make
// set, a missing folder is created under its parent, otherwise the walk stops
// at the first missing one.
template <class Visit>
void Walk(FolderStore& store, bool make, Visit&& visit) {
    auto child = [make](FolderStore& parent, int n, int k) -> FolderStore* {
        if (FolderStore* f = parent.GetSubfolderAt(n))
            return f;
        if (!make)
            return nullptr;
        FolderStore* f = NewSmsFolder();
        if (f)
            parent.AddSubfolder(f, BuiltInName(k), BuiltInAttr(k));
        return f;
    };
    FolderStore* root = child(store, 0, kSmsRoot);
    if (!root)
        return;
    visit(*root, kSmsRoot);
    for (int g = 0; g < 3; ++g) {
        FolderStore* group = child(*root, g, kGroups[g]);
        if (!group)
            return;
        visit(*group, kGroups[g]);
        for (int c = 0; c < kGroupChildren[g]; ++c) {
            FolderStore* f = child(*group, c, kGroups[g] + 1 + c);
            if (!f)
                return;
            visit(*f, kGroups[g] + 1 + c);
        }
    }
}

int CountTree(const FolderStore* folder) {
    if (!folder)
        return 0;
    int n = folder->GetItemCount();
    folder->ForEachSubfolderLocked([&n](FolderStore* f) { n += CountTree(f); });
    return n;
}

}  // namespace

FolderAttr BuiltInAttr(int k) {
    if (k < 0 || k >= kBuiltInCount)
        return FolderAttr{};
    const Template& t = kTemplates[k];
    return FolderAttr::Make(t.direction, t.mask, t.image, t.selected, t.flags);
}

FolderAttr BroadcastAttr() {
    return FolderAttr::Make(0, 0, 9, 9, {0, 0, 1, 1, 0});
}

QString BuiltInName(int k) {
    return twl::LoadString(twl::StringId{static_cast<std::uint32_t>(kFolderNameBase + k)});
}

void BuildMessageFolders(FolderStore& smsStore, FolderStore& cbStore) {
    const bool firstStart = smsStore.GetSubfolderCount() == 0;
    // A data file cut short can lack built-in folders (the Trash Can among
    // them): any missing one is made again at its place.
    Walk(smsStore, true, [firstStart](FolderStore& f, int k) {
        if (firstStart)
            ApplyFixes(f, k);
    });
    if (!firstStart)
        RefreshMessageFolders(smsStore);
    std::lock_guard lock(cbStore.Mutex());
    cbStore.SetName(twl::LoadString(twl::StringId{kBroadcastFolderName}));
    cbStore.SetAttr(BroadcastAttr());
}

void RefreshMessageFolders(FolderStore& smsStore) {
    Walk(smsStore, false, [](FolderStore& f, int k) {
        SetName(f, k);
        ApplyFixes(f, k);
    });
}

int Folders::IndexOf(const FolderStore* folder) const {
    if (!folder)
        return -1;
    for (int k = 0; k < kBuiltInCount; ++k)
        if (at[k] == folder)
            return k;
    return -1;
}

bool Folders::IsWithin(const FolderStore* folder, int k) const {
    const FolderStore* target = (*this)[k];
    for (const FolderStore* f = folder; f && target; f = f->GetParent())
        if (f == target)
            return true;
    return false;
}

int Folders::PcMessageCount() const {
    return CountTree(at[kPcGroup]);
}

Folders FindFolders(const FolderStore& smsStore) {
    Folders out;
    Walk(const_cast<FolderStore&>(smsStore), false, [&out](FolderStore& f, int k) { out.at[k] = &f; });
    return out;
}

int TransferKind(const Folders& folders, const FolderStore* from, const FolderStore* to) {
    const bool fromHandset = folders.IsHandset(from);
    const bool toHandset = folders.IsHandset(to);
    if (fromHandset)
        return toHandset ? 0 : 1;
    return toHandset ? 2 : 3;
}

int OriginCode(const Folders& folders, const FolderStore* from) {
    static constexpr int kOrigins[] = {kHandsetInbox, kHandsetOutbox, kPcInbox, kPcOutbox,
                                       kSentFolder,   kDraftFolder,   kPersonalFolder};
    for (int code = 0; code < 7; ++code)
        if (from && folders[kOrigins[code]] == from)
            return code;
    return 7;
}

FolderStore* RestoreTarget(const Folders& folders, int code) {
    switch (code) {
    case 2: return folders[kPcInbox];
    case 3: return folders[kPcOutbox];
    case 4: return folders[kSentFolder];
    case 5: return folders[kDraftFolder];
    case 6: return folders[kPersonalFolder];
    default: return nullptr;
    }
}

int FolderDirection(const FolderStore* folder) {
    if (!folder)
        return 0;
    std::lock_guard lock(folder->Mutex());
    return static_cast<int>(folder->GetAttr().a);
}

}  // namespace msg
