#include "modem/data/phonebook_item.h"

// The modem operations of a contact. They need the phonebook commands of
// Connection (storage selection AT+CPBS, character set AT+CSCS, AT+CPBR and
// AT+CPBW) and its UCS2_0x81 flag, which the link does not offer yet; until
// then a modem storage can be neither read nor written, and both operations
// fail as they do without a Connection: err 100, nothing sent.

bool PhoneBookItem::read(Connection*, const QString&, int, int& err) {
    err = 100;
    return false;
}

bool PhoneBookItem::write(Connection*, const QString&, int& err) {
    err = 100;
    return false;
}
