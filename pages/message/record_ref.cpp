/*
 * Turns message pointers into pairs of folder and record number, and later finds the messages
 * again. RefOf and RefsOf take the pairs before a wait; FindRecord and FindRecords look them up
 * afterwards by walking the folder tree, so the old message pointer is not needed.
 */
#include "pages/message/record_ref.h"

#include <unordered_map>

namespace msg {

// A null message gives an empty ref, which FindRecords counts as gone because HoldsFolder rejects
// a null folder.
RecordRef RefOf(FolderStore* folder, const SMSMessage* message) {
    return message ? RecordRef{folder, message->RecordId()} : RecordRef{};
}

std::vector<RecordRef> RefsOf(FolderStore* folder, const std::vector<SMSMessage*>& messages) {
    std::vector<RecordRef> refs;
    refs.reserve(messages.size());
    // Null entries are dropped, so positions in the result need not match those in messages.
    for (const SMSMessage* m : messages)
        if (m)
            refs.push_back(RefOf(folder, m));
    return refs;
}

bool HoldsFolder(const FolderStore& root, const FolderStore* folder) {
    if (!folder)
        return false;
    // Only addresses are compared: the folder may be deleted by now and must not be dereferenced
    // here.
    if (&root == folder)
        return true;
    bool found = false;
    root.ForEachSubfolderLocked([&](FolderStore* child) { found = found || HoldsFolder(*child, folder); });
    return found;
}

SMSMessage* FindRecord(const FolderStore& root, const RecordRef& ref) {
    const std::vector<SMSMessage*> found = FindRecords(root, {ref});
    return found.empty() ? nullptr : found.front();
}

std::vector<SMSMessage*> FindRecords(const FolderStore& root, const std::vector<RecordRef>& refs, int* gone) {
    // One walk per folder: what each folder holds now, by record number.
    std::unordered_map<const FolderStore*, std::unordered_map<uint64_t, SMSMessage*>> held;
    std::vector<SMSMessage*> out;
    int missing = 0;
    for (const RecordRef& ref : refs) {
        auto it = held.find(ref.folder);
        // A folder outside the tree gets an empty entry, so its other refs miss without another
        // walk. With folder A holding only record 7, the refs A/7, A/9 and A/7 give two pointers
        // and a missing count of 1.
        if (it == held.end()) {
            std::unordered_map<uint64_t, SMSMessage*> records;
            if (HoldsFolder(root, ref.folder))
                ref.folder->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) { records.emplace(m->RecordId(), m); });
            it = held.emplace(ref.folder, std::move(records)).first;
        }
        const auto record = it->second.find(ref.id);
        if (record != it->second.end())
            out.push_back(record->second);
        else
            ++missing;
    }
    if (gone)
        *gone = missing;
    return out;
}

QString SkippedText(int gone) {
    return QStringLiteral("%1 message(s) were moved or deleted meanwhile and were left as they are.").arg(gone);
}

}  // namespace msg
