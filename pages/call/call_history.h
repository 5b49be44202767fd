#pragma once
// The call history's records: the modem's three call lists ("MC" missed,
// "RC" received, "LD" dialled) held in the document's call-history folders,
// newest first with index 1. Widget-free rules of the history page and its
// record list.

#include <QString>

#include <ctime>
#include <functional>
#include <memory>
#include <vector>

class CCall;
class FolderStore;
class PhoneBookItem;

enum HistoryKind : int { kHistoryMissed = 0, kHistoryReceived = 1, kHistoryDialled = 2 };

// "MC", "RC", "LD" by kind; empty for any other kind.
QString HistoryStorage(int kind);
// The kind of a storage name, -1 when it is none of the three.
int HistoryKindOf(const QString& storage);

// Where a finished call is written: mobile-originated → "LD"; still ringing
// (incoming, waiting) or released → "MC"; any other → "RC".
QString StorageForCall(const CCall& call);

// The record of a finished call: its number with its DTMF tail, index 0, no
// name (coding 1), the UTC time of now and the call's storage. Null when the
// call has no number (such a call is not recorded).
std::unique_ptr<PhoneBookItem> MakeHistoryRecord(const CCall& call, std::time_t now);

// Puts a copy of a record the modem accepted at the head of its folder with
// index 1: the records before an older record of the same number (ignoring
// case and a leading "+") move down one index, that older record is dropped,
// and records whose index passes the limit are dropped.
void InsertHistoryRecord(FolderStore& folder, const PhoneBookItem& record, int limit);

// The records a list shows: all of them when the folder holds no more than
// the limit, else those whose index is not above it; folder order.
std::vector<PhoneBookItem*> VisibleHistoryRecords(const FolderStore& folder, int limit);

// The number a record holds.
QString HistoryNumber(const PhoneBookItem& record);

// The number of the first record, false when the folder is empty.
bool FirstRecordNumber(const FolderStore& folder, QString& number);

// The local time of a record's UTC time, "%d/%02d/%02d %02d:%02d:%02d";
// empty when a field is out of range.
QString FormatHistoryTime(const struct tm& utc);

// A record's shown name: the contact of its number, else of the part before a
// pause or wait character after the first character, else "[Unknown]".
using ContactLookup = std::function<bool(const QString& number, QString& name)>;
QString ResolveHistoryName(const QString& number, const ContactLookup& lookup);

// The status-bar text of a folder of a kind: "%d %s".
QString HistoryStatusText(int kind, int count);
