#pragma once
// One count of the changes to the content of the records the data file keeps
// (messages, cell broadcast pages, contacts): every member that writes a
// record counts, whoever calls it and whether or not the record is filed.
// What saves the records compares counts instead of the records themselves:
// a count that moved may have moved for a record that is not saved, but a
// change to a saved record always moves it.

#include <atomic>
#include <cstdint>

// The count so far; it only grows.
uint64_t RecordRevision();
// Counts a change to a record: the members that write one call it first.
void NoteRecordChange();
// Counts a change in count, one of the counts that only grow (this one or
// another kept beside it), the way NoteRecordChange does.
void NoteChangeOf(std::atomic<uint64_t>& count);

// While one lives, the changes this thread counts are held and each count
// that had any moves once when it goes: for a loader filling records no one
// else holds yet, whose threads would otherwise all write the one shared
// count, a few times for every record. Scopes nest; the outermost counts.
class RecordChangesHeld {
public:
    RecordChangesHeld();
    ~RecordChangesHeld();
    RecordChangesHeld(const RecordChangesHeld&) = delete;
    RecordChangesHeld& operator=(const RecordChangesHeld&) = delete;
};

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
