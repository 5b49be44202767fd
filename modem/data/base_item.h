#pragma once
// The common base of the records that travel between the PC and a modem
// storage (contacts and messages). The virtual operations keep this order:
// destructor, send, read, write. In each, err receives the AT result code of
// the last command (0 success, 100 failure, 32512 time-out, ...).
// Assigning a record counts as a change of it (RecordRevision).

#include "modem/data/record_revision.h"

class Connection;
class QString;

class BaseItem {
public:
    virtual ~BaseItem() = default;

    // Sends the record to the network.
    virtual bool send(Connection* conn, int& err) = 0;

    // Loads the record from one location of a modem storage.
    virtual bool read(Connection* conn, const QString& storage, int index, int& err) = 0;

    // Stores the record into a modem storage.
    virtual bool write(Connection* conn, const QString& storage, int& err) = 0;

protected:
    BaseItem() = default;
    BaseItem(const BaseItem&) = default;
    BaseItem& operator=(const BaseItem&) {
        NoteRecordChange();
        return *this;
    }
};
