#pragma once
// Erases a set of call-history records one after the other, on the modem and
// from their folder.
//
// The records are held by identity, their location in the folder's modem
// list, never by pointer: a record is looked up in the folder when its step
// begins and again when the modem answered, so a record that left the folder
// meanwhile is skipped, never touched. The modem's request gets a copy of the
// record that the request owns. A record leaves its folder, and the records
// above it move down one index, only once the modem confirmed its erase; a
// cancel lets the erase in flight finish. A record kept on the PC side only
// (index below 1, see call_history.h) leaves its folder without a request.

#include <vector>

class FolderStore;
class PhoneBookItem;

class HistoryEraserHost {
public:
    virtual ~HistoryEraserHost() = default;
    virtual bool PhonebookReady() const = 0;
    // Queues the erase of a copy of record (its storage set) with position as
    // cookie; the agent's result (0 queued). The reply comes to OnEraseReply.
    virtual int ErasePbk(const PhoneBookItem& record, int position) = 0;
    // One record is done (erased or failed): the progress advances.
    virtual void StepDone() = 0;
    // The record is about to be freed: remove its row.
    virtual void RecordErased(const PhoneBookItem* record) = 0;
    // "Failed to delete call record(s)!"
    virtual void ShowEraseFailure() = 0;
    // The run ended (done, failed or cancelled).
    virtual void EraseFinished() = 0;
};

class HistoryEraser {
public:
    // indexes: the locations of the records to erase, in the order to erase.
    HistoryEraser(HistoryEraserHost& host, FolderStore& folder, std::vector<int> indexes)
        : m_host(host), m_folder(folder), m_indexes(std::move(indexes)) {}

    void Start();
    // The modem's answer to the erase of the record at position.
    void OnEraseReply(int position, bool erased);
    // Ends the run after the erase in flight, or at once when none is out.
    void Cancel();

    bool Running() const { return m_running; }
    bool EraseInFlight() const { return m_inFlight >= 0; }
    int ErasedCount() const { return m_erased; }

private:
    void Step(int position);
    // Takes the record at index out of the folder (the row first) and frees it.
    void Remove(PhoneBookItem* record);
    void Fail();
    void End();

    HistoryEraserHost& m_host;
    FolderStore& m_folder;
    std::vector<int> m_indexes;
    int m_inFlight = -1;
    int m_erased = 0;
    bool m_cancel = false;
    bool m_running = false;
};
