#pragma once
// Small functions shared by the document and the message and phonebook pages:
// making folders and records, splitting a recipient list, and moving message
// text in and out of the EMS library, which keeps text as UTF-16 in network
// (big-endian) byte order.

#include "app/core/folder_store.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class SMSMessage;
class PhoneBookItem;
struct EmsData;

// New empty folders (message, phonebook, and the document's other stores)
// and new records with their default values; the caller owns them. When
// memory runs out each shows its message ("Failed to create new folder!",
// "Failed to create new message!", "Failed to create new phonebook item!")
// and returns null.
FolderStore* NewSmsFolder();
FolderStore* NewContactFolder();
FolderStore* NewOtherFolder();
SMSMessage* NewSmsRecord();
PhoneBookItem* NewContactRecord();

// Empties list, then appends every non-empty piece of text between "," and
// ";" separators, untrimmed.
void SplitRecipients(const QString& text, QStringList& list);
// Splits the message's peer number into list; when it is not empty the
// message's number becomes the first entry. A null message does nothing.
void ApplyRecipientsToSms(SMSMessage* message, QStringList& list);

// Each 16-bit unit from host to network byte order, and back; in place. A
// null pointer or a count below 1 does nothing.
void SwapUtf16ByteOrder(uint16_t* units, int count);
void SwapUtf16FromNetwork(uint16_t* units, int count);

// The EMS object's text (empty without an object or text).
void EmsMessageToText(const EmsData* ems, QString& text);

// Reduces the message's EMS content to its plain text, every carriage return
// followed by a line feed; pictures, sounds and formatting are dropped. False
// (the object unchanged) when the message has no EMS object or a library step
// fails.
bool DecodeSmsRecordText(SMSMessage& message);

// The message's status bits masked with the folder's status mask (attribute
// b, read under the folder's mutex): nonzero when the message belongs there.
// 0 when either is missing.
int CopySmsHeaderLocked(const SMSMessage* message, const FolderStore* folder);
