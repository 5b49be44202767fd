#pragma once
// One count of the changes to the content of the records the data file keeps
// (messages, cell broadcast pages, contacts): every member that writes a
// record counts, whoever calls it and whether or not the record is filed.
// What saves the records compares counts instead of the records themselves:
// a count that moved may have moved for a record that is not saved, but a
// change to a saved record always moves it.

#include <cstdint>

// The count so far; it only grows.
uint64_t RecordRevision();
// Counts a change to a record: the members that write one call it first.
void NoteRecordChange();

// Counts a change when it goes out of scope: the modem operations, which run
// on the agent's request thread and write the record until they return,
// count after their last write, so that a save on the window thread that
// looked meanwhile sees the count move again.
class RecordChangeScope {
public:
    RecordChangeScope() = default;
    ~RecordChangeScope() { NoteRecordChange(); }
    RecordChangeScope(const RecordChangeScope&) = delete;
    RecordChangeScope& operator=(const RecordChangeScope&) = delete;
};
