#pragma once
// Cell broadcast pages joined into whole messages in the cell broadcast
// store, and the ETWS warnings kept without duplicates.

#include "app/core/folder_store.h"
#include "modem/data/cb_message.h"

#include <QString>

#include <memory>
#include <vector>

namespace msg {

struct CbJoinResult {
    // No record of the store's list is left incomplete.
    bool allComplete = true;
    // Messages joined by this run (now in the store's list).
    std::vector<CbMessage*> joined;
    // Records the join took out of the list (older copies of a joined
    // message, second copies of its pages). The caller drops any row that
    // shows one before letting them go.
    std::vector<std::unique_ptr<CbMessage>> removed;
};

// Moves every incomplete page of a multi-page message from the store's list
// to its pending map (a second copy of a pending page stays in the list),
// marks every other record complete, then joins every message whose pages are
// all pending, in page order, whatever message the map holds before it.
CbJoinResult JoinBroadcastPages(FolderStore& store);

// The first complete record with the page's identifier, serial number and
// total: the broadcast the page belongs to, once it is whole and listed.
CbMessage* FindBroadcastOf(const FolderStore& store, const CbMessage& page);

// A broadcast held by identity across a question: what it is, not where it
// is (a join may replace its record meanwhile).
struct BroadcastRef {
    uint16_t messageId = 0;
    uint16_t serialNumber = 0;
    uint8_t totalPages = 0;
    QString text;
};
BroadcastRef BroadcastRefOf(const CbMessage& message);
// The complete record the reference names, or null.
CbMessage* FindBroadcast(const FolderStore& store, const BroadcastRef& ref);

// True when the page repeats a broadcast the store has listed already: a
// complete record with the page's identifier, serial number and total pages
// whose text holds the page's text (the whole text for a single page).
bool IsRepeatedBroadcast(const FolderStore& store, const CbMessage& page);

// True when the store holds a warning with the same first text, identifier
// and serial number.
bool IsDuplicateWarning(const FolderStore& etwsStore, const EtwsMessage& warning);

// The warning box text: the warning type's text when the warning asks for a
// popup, then "  NET=" and the access technology.
QString WarningText(const EtwsMessage& warning);

}  // namespace msg
