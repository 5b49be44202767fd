#pragma once
// Stored messages held by identity across a wait (a question, a request to
// the agent, a job): the folder a message was in and its record number, and
// the look-up that finds it again when the wait ends. A message moved or
// deleted meanwhile is not found, and one whose folder went is not either.

#include "app/core/folder_store.h"
#include "modem/data/sms_message.h"

#include <cstdint>
#include <vector>

namespace msg {

struct RecordRef {
    FolderStore* folder = nullptr;
    uint64_t id = 0;
    bool operator==(const RecordRef&) const = default;
};

RecordRef RefOf(FolderStore* folder, const SMSMessage* message);
std::vector<RecordRef> RefsOf(FolderStore* folder, const std::vector<SMSMessage*>& messages);

// True when the folder is root or lies below it (no folder is touched but
// those of the tree).
bool HoldsFolder(const FolderStore& root, const FolderStore* folder);

// The record when its folder, still in the tree under root, still holds it;
// else null.
SMSMessage* FindRecord(const FolderStore& root, const RecordRef& ref);

// The records still where they were, in the order of refs; the others are
// counted in gone.
std::vector<SMSMessage*> FindRecords(const FolderStore& root, const std::vector<RecordRef>& refs, int* gone = nullptr);

// The text that tells the user how many of the messages an action was for
// were moved or deleted meanwhile and left alone.
QString SkippedText(int gone);

}  // namespace msg
