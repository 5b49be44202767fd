/*
 * Collects the pages of cell broadcasts until a message is whole, and answers whether a broadcast
 * or warning is already listed. A page moves from the store's list to the pending map, under a key
 * made of its header, and the finished message goes back into the list in place of older copies.
 * The look-ups compare identifier, serial number and page total, some of them the text too.
 */
#include "pages/message/cb_join.h"

#include <mutex>
#include <set>
#include <tuple>

namespace msg {
namespace {

// Packs the six bytes with the first one lowest: 12 34 00 32 03 01 (hex) becomes 0x010332003412.
uint64_t PendingKey(const uint8_t header[6]) {
    uint64_t key = 0;
    for (int i = 5; i >= 0; --i)
        key = (key << 8) | header[i];
    return key;
}

// Rebuilds the header's byte layout, high byte first, so that a page can be looked up by its
// numbers. Serial 0x1234, id 0x0032, total 3, page 1 gives the key of the example above; both
// functions must change together.
uint64_t PendingKey(uint16_t serial, uint16_t id, uint8_t total, uint8_t page) {
    const uint8_t h[6] = {static_cast<uint8_t>(serial >> 8), static_cast<uint8_t>(serial),
                          static_cast<uint8_t>(id >> 8),     static_cast<uint8_t>(id),
                          total,                             page};
    return PendingKey(h);
}

bool SameBroadcast(const CbMessage& a, const CbMessage& b) {
    return a.messageId == b.messageId && a.serialNumber == b.serialNumber && a.totalPages == b.totalPages;
}

}  // namespace

CbJoinResult JoinBroadcastPages(FolderStore& store) {
    std::lock_guard lock(store.Mutex());
    auto& pending = store.Pending();
    CbJoinResult result;

    // The records are gathered first because the loop below takes some of them out of the list
    // being walked.
    std::vector<CbMessage*> items;
    store.ForEachItemLocked<CbMessage>([&items](CbMessage* m) { items.push_back(m); });
    for (CbMessage* m : items) {
        uint8_t header[6];
        if (m->ParsePageHeader(header) && !m->complete) {
            const uint64_t key = PendingKey(header);
            // The key is checked before the removal, so a second copy is not taken off the list
            // without a place in the map. Once removed, the record belongs to the map.
            if (!pending.count(key) && store.RemoveItem(m))
                pending.emplace(key, std::unique_ptr<CbMessage>(m));
        } else {
            m->complete = 1;
        }
    }

    // Every message with pages pending is tried once.
    std::set<std::tuple<uint16_t, uint16_t, uint8_t>> tried;
    // Joining extracts pages from the map, so the messages to try are listed before that starts.
    std::vector<std::tuple<uint16_t, uint16_t, uint8_t>> order;
    for (const auto& [key, page] : pending)
        if (tried.emplace(page->serialNumber, page->messageId, page->totalPages).second)
            order.emplace_back(page->serialNumber, page->messageId, page->totalPages);
    for (const auto& [serial, id, total] : order) {
        // A total of 0 would pass the page loop without a single check, hence the test here.
        bool whole = total > 0;
        for (int p = 1; p <= total && whole; ++p)
            whole = pending.count(PendingKey(serial, id, total, static_cast<uint8_t>(p))) != 0;
        if (!whole)
            continue;
        std::unique_ptr<CbMessage> message;
        // Page 1 becomes the message and the later pages are appended to it, each freed with its
        // node. The int counter lets a total of 255 end the loop, where a uint8_t would wrap.
        for (int p = 1; p <= total; ++p) {
            auto node = pending.extract(PendingKey(serial, id, total, static_cast<uint8_t>(p)));
            if (!message)
                message = std::move(node.mapped());
            else
                message->AppendPage(*node.mapped());
        }
        message->complete = 1;
        message->joined = 1;
        message->SetTimeNow();
        // The new message is not in the list yet, so this search finds only the older copies and
        // leftover page copies, not the message itself.
        items.clear();
        store.ForEachItemLocked<CbMessage>([&](CbMessage* m) {
            if (SameBroadcast(*m, *message))
                items.push_back(m);
        });
        for (CbMessage* m : items)
            if (store.RemoveItem(m))
                result.removed.emplace_back(m);
        result.joined.push_back(message.get());
        store.AddItem(message.release());
    }

    // Pages waiting in the pending map do not count here, only records still in the list, such as
    // a second copy of a waiting page.
    store.ForEachItemLocked<CbMessage>([&result](CbMessage* m) {
        if (!m->complete)
            result.allComplete = false;
    });
    return result;
}

CbMessage* FindBroadcastOf(const FolderStore& store, const CbMessage& page) {
    CbMessage* found = nullptr;
    store.ForEachItemLocked<CbMessage>([&](CbMessage* m) {
        if (!found && m->complete && SameBroadcast(*m, page))
            found = m;
    });
    return found;
}

namespace {

QString WholeText(const CbMessage& m) {
    QString text;
    m.GetTextW(text);
    return text;
}

}  // namespace

BroadcastRef BroadcastRefOf(const CbMessage& message) {
    return {message.messageId, message.serialNumber, message.totalPages, WholeText(message)};
}

// The text is compared too, so a different broadcast that reuses the same numbers is not taken for
// this one.
CbMessage* FindBroadcast(const FolderStore& store, const BroadcastRef& ref) {
    CbMessage* found = nullptr;
    store.ForEachItemLocked<CbMessage>([&](CbMessage* m) {
        if (!found && m->complete && m->messageId == ref.messageId && m->serialNumber == ref.serialNumber &&
            m->totalPages == ref.totalPages && WholeText(*m) == ref.text)
            found = m;
    });
    return found;
}

bool IsRepeatedBroadcast(const FolderStore& store, const CbMessage& page) {
    const QString text = WholeText(page);
    uint8_t header[6];
    const bool multiPage = page.ParsePageHeader(header);
    bool repeated = false;
    store.ForEachItemLocked<CbMessage>([&](CbMessage* m) {
        if (repeated || !m->complete || !SameBroadcast(*m, page))
            return;
        const QString listed = WholeText(*m);
        // One page of several is just a part of the joined text, so containing it is enough. A
        // single page must match entirely, or a short broadcast would count as a repeat of a
        // longer one that quotes it.
        repeated = multiPage ? listed.contains(text) : listed == text;
    });
    return repeated;
}

bool IsDuplicateWarning(const FolderStore& etwsStore, const EtwsMessage& warning) {
    bool dup = false;
    etwsStore.ForEachItemLocked<EtwsMessage>([&](EtwsMessage* w) {
        dup = dup || (w->FirstText() == warning.FirstText() && w->MessageId() == warning.MessageId() &&
                      w->SerialNumber() == warning.SerialNumber());
    });
    return dup;
}

QString WarningText(const EtwsMessage& warning) {
    static const char* const kTexts[] = {"Earthquake.", "Tsunami.", "Earthquake and Taunami.", "Test ETWS.",
                                         "Emergency Warning"};
    QString text;
    // The range test guards the table index; without a popup or with another type, the text starts
    // at "  NET=".
    if (warning.Popup() && warning.WarningType() >= 0 && warning.WarningType() < 5)
        text = QString::fromLatin1(kTexts[warning.WarningType()]);
    QString rat;
    warning.GetRatText(rat);
    return text + QStringLiteral("  NET=") + rat;
}

}  // namespace msg
