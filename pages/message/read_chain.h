#pragma once
// Reading the modem's memories into the handset folders, one request at a
// time; the reading dialog hands the chain the agent's replies.

#include "app/core/folder_store.h"
#include "app/core/name_index.h"
#include "modem/data/sms_message.h"
#include "pages/message/sms_join.h"
#include "pages/message/sms_requests.h"

#include <QString>

#include <map>
#include <set>
#include <vector>

namespace msg {

// Reads every message of the modem's memories, "ME" then "SM".
class ReadChain {
public:
    ReadChain(SmsRequests& agent, FolderStore& inbox, FolderStore& outbox, NamedIntMap& readMarks)
        : agent_(agent), inbox_(inbox), outbox_(outbox), marks_(readMarks) {}

    // Asks how many messages each memory holds: "ME" (cookie 1), "SM"
    // (cookie 0), and "SM" again (cookie 2) for the end of counting. False as
    // soon as one is refused.
    bool Prepare();
    // A count reply for cookie 0 or 1: first index, last index, used count.
    // A failed count is a memory without messages.
    void OnCount(bool ok, const std::vector<int>& values);
    // Reads the first index of the first memory.
    void Start();
    // Once every memory is read, each is counted again (cookie 3, in the
    // order the memories were read first): the modem may store a message
    // while the download runs without a report, so a memory whose count
    // grew and that holds more messages than were found is read again at
    // the locations where nothing was found, until the counts hold still.
    // A failed count ends the download.
    void OnRecount(bool ok, const std::vector<int>& values);
    // A read's answer; answered: false when none came in time (the modem
    // may have carried the read out all the same).
    void OnReadReply(bool found, bool answered = true);
    void Cancel() { stop_ = true; }
    // The modem stored a new message in the memory ("+CMTI") while the
    // download runs: the count the memory is read to grows by one, and a
    // memory read already is read on from where its reading stopped, so
    // that no message stored there is left out because the new one took a
    // free location before it.
    void MessageStored(const QString& memory);

    bool Finished() const { return finished_; }
    // "SIM ..." or "ME ...": the memory being read.
    QString Label() const;
    int Found() const { return found_; }
    int Used() const;
    // Messages stored so far, over both memories.
    int Stored() const { return stored_; }
    // Once finished: copies of the inbox parts whose messages miss parts,
    // and the prints of the parts joined in the inbox.
    const std::vector<SMSMessage>& Incomplete() const { return incomplete_; }
    const FiledParts& Prints() const { return prints_; }

private:
    struct Memory {
        QString name;
        int first = 0, last = 0, used = 0;
        // The first location not read when its reading stopped.
        int resumeAt = 0;
    };
    void ReadCurrent();
    void Next();
    // Reads the current memory from the location, skipping those found to
    // hold a message; moves on when none is left.
    void ReadFrom(int index);
    // The memories are read: counts them again.
    void Recount();
    void File();
    void End();

    SmsRequests& agent_;
    FolderStore& inbox_;
    FolderStore& outbox_;
    NamedIntMap& marks_;
    std::vector<Memory> memories_;
    // Per memory: the messages it held at its last count, and the locations
    // found holding one.
    std::map<QString, int> known_;
    std::map<QString, std::set<int>> foundAt_;
    // The read marks this download set as its reads went out.
    std::set<int32_t> readOut_;
    // The recounts asked, and how many have answered.
    std::vector<QString> recounts_;
    size_t recounted_ = 0;
    size_t counted_ = 0;
    size_t memory_ = 0;
    int index_ = 0;
    int found_ = 0;
    int stored_ = 0;
    bool stop_ = false;
    bool finished_ = false;
    SMSMessage buffer_;
    std::vector<SMSMessage> incomplete_;
    FiledParts prints_;
};

}  // namespace msg
