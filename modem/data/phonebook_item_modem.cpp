#include "modem/data/phonebook_item.h"

#include "modem/link/at_result.h"
#include "modem/link/connection.h"

#include <string>

// The modem operations of a contact: read, write, erase and replace one
// location of a modem phonebook storage. They run on the agent's request
// thread; every AT result code lands in err.

namespace {
constexpr int kAtFailure = 100;
constexpr int kAtTimeout = 32512;
}  // namespace

bool PhoneBookItem::read(Connection* conn, const QString& storage, int index, int& err) {
    const RecordChangeScope counted;  // after the last write
    err = kAtFailure;
    if (conn == nullptr || index < 0 || storage.isEmpty()) {
        return false;
    }
    if ((err = conn->SelectPhonebookStorage(storage)) != 0) {
        return false;
    }
    // The name comes back as UCS2 hexadecimal text under this character set.
    if ((err = conn->SetCharacterSet("UCS2")) != 0) {
        return false;
    }
    ATResult reply;
    if ((err = conn->ReadPbkEntry(index, &reply)) != 0) {
        return false;
    }
    // Answered without an entry: the location is empty, which is no error.
    // Only an error answer leaves the location unknown.
    if (!reply.check_key("+CPBR")) {
        err = 0;
        return false;
    }
    if (!LoadCpbrReply(reply, storage)) {
        err = kAtFailure;
        return false;
    }
    err = 0;
    return true;
}

bool PhoneBookItem::write(Connection* conn, const QString& storage, int& err) {
    const RecordChangeScope counted;  // after the last write
    err = kAtFailure;
    if (conn == nullptr || storage.isEmpty()) {
        return false;
    }
    if ((err = conn->SelectPhonebookStorage(storage)) != 0) {
        return false;
    }
    std::string nameText;
    std::string params;
    EncodePbkText([conn](const char* cs) { return conn->SetCharacterSet(cs); },
                  conn->m_bUcs2_0x81 != 0, nameText);
    if (BuildCpbwParams(params, nameText)) {
        ATResult reply;
        err = conn->WritePbkEntry(-1, params.c_str(), &reply);
    } else {
        // A number or name that cannot be sent safely: nothing goes out.
        err = kAtFailure;
    }
    // The rest of the program expects UCS2, whatever the outcome.
    conn->SetCharacterSet("UCS2");
    if (err != 0) {
        return false;
    }
    m_strStorage = storage;
    m_details.Clear();
    return true;
}

bool PhoneBookItem::EraseItem(Connection* conn, int& err) {
    err = kAtFailure;
    if (conn == nullptr || m_strStorage.isEmpty()) {
        return false;
    }
    if ((err = conn->SelectPhonebookStorage(m_strStorage)) != 0) {
        return false;
    }
    ATResult reply;
    err = conn->WritePbkEntry(m_nIndex, nullptr, &reply);
    if (err != 0 && err != kAtTimeout) {
        // Some modems refuse to erase an empty location: it is erased already
        // when a read of it answers without an entry.
        reply.Clear();
        if (conn->ReadPbkEntry(m_nIndex, &reply) == 0 && !reply.check_key("+CPBR")) {
            err = 0;
        }
    }
    return err == 0;
}

bool PhoneBookItem::ReplaceItem(Connection* conn, int& err, PhoneBookItem& other) {
    const RecordChangeScope counted;  // after the last write
    if (m_strStorage != other.m_strStorage && !EraseItem(conn, err)) {
        return false;
    }
    const QString otherStorage = other.m_strStorage;
    if (other.write(conn, otherStorage, err)) {
        *this = other;
        return true;
    }
    // A write that timed out may have been made: writing the old
    // entry back could undo it, so the modem is left as it is (the caller
    // reads the phonebook again before its next change).
    if (err == kAtTimeout) {
        return false;
    }
    // Put the old entry back; err keeps the code of the failed write so the
    // caller sees why the replace failed even when the restore succeeds.
    const int failure = err;
    int restoreErr = 0;
    write(conn, m_strStorage, restoreErr);
    err = failure;
    return false;
}
