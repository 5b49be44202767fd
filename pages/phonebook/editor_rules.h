#pragma once
// The contact editor's checks, free of widgets: the name's length message
// for a storage and the field checks of Save.

#include <QString>

#include <memory>

class PhoneBookItem;

struct ContactFields {
    QString name, mobile, home, company, email, fax, office, birthday;
};

// The message for a name too long for the maximum name length L (empty
// when it fits): the plain/UCS2 message with L and (L - 1) / 2, or the
// 0x81 message with L, L - 3 and (L - 1) / 2.
QString NameLengthMessage(const QString& name, int maxNameLength, bool modemTakes0x81);

// The message for a number with more digits than a modem storage takes
// (maxNumberLength; a leading "+" is not a digit). Empty when it fits or
// the length is not known (0 or less).
QString NumberLengthMessage(const QString& number, int maxNumberLength);

// The first failing check of Save, or an empty text. The further fields
// are checked only for the storage "PC".
QString CheckContactFields(const ContactFields& f, const QString& storage);

// The contact built from the fields: a copy of the edited one (or a new
// one), with name, mobile, coding and storage; the further fields only
// for "PC". The fields must have passed CheckContactFields.
std::unique_ptr<PhoneBookItem> BuildContact(const ContactFields& f, const QString& storage,
                                            const PhoneBookItem* edited, bool modemTakes0x81);


// Where numbers handed in from another page (Save As of a call record) go
// while the editor may be open: a fresh editor when none is open; the open
// editor's Mobile when it holds a new contact with that field empty (or
// the same numbers already); otherwise nowhere, and the user is told
// (the open editor holds other text that must not be overwritten).
enum class HandedNumber { OpenEditor, FillOpenEditor, Refuse };
HandedNumber WhereHandedNumberGoes(bool editorOpen, bool editorForNewContact, const ContactFields& typed,
                                   const QString& number, const QString& secondNumber);
