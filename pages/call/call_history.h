#pragma once
// The call history's records: the modem's three call lists ("MC" missed,
// "RC" received, "LD" dialled) held in the document's call-history folders,
// newest first with index 1. Widget-free rules of the history page and its
// record list.
//
// Ownership: a folder owns its records and any of its paths (a download, a
// finished call, a delete, a refill) may free one whenever it holds the
// folder's mutex. Whoever keeps a record across an asynchronous step (a
// question's event loop, a request to the modem) keeps its identity, the
// record's id (PhoneBookItem::Id: neither its location, which moves, nor its
// number and time, which records share), and looks it up again when the
// step ends; a request to the modem gets a copy that the request owns,
// never a folder's record.
//
// A record is on the modem at its index (from 1). A finished call the modem
// refused to store is kept on the PC side only, with an index below 1 that
// is unique in its folder, until the next download shows the modem's list;
// one whose filing the modem left unanswered or was gone for stays past that
// download when the modem turns out not to hold it.

#include <QString>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

class CCall;
class FolderStore;
class PhoneBookItem;
struct SmsTimeStamp;

enum HistoryKind : int { kHistoryMissed = 0, kHistoryReceived = 1, kHistoryDialled = 2 };

// "MC", "RC", "LD" by kind; empty for any other kind.
QString HistoryStorage(int kind);
// The kind of a storage name, -1 when it is none of the three.
int HistoryKindOf(const QString& storage);

// Where a finished call is written: mobile-originated → "LD"; still ringing
// (incoming, waiting) or released → "MC"; any other → "RC".
QString StorageForCall(const CCall& call);

// The record of a finished call: its number without its DTMF tail, index 0,
// no name (coding 1), the local time of now and the call's storage. Null
// when the call has no number (such a call is not recorded).
std::unique_ptr<PhoneBookItem> MakeHistoryRecord(const CCall& call, std::time_t now);

// Whether a folder's record is on the modem (index 1 or more).
bool IsOnModem(const PhoneBookItem& record);

// The record of a folder at an index, null when none; the caller holds the
// folder's mutex while it uses the record.
PhoneBookItem* FindHistoryRecord(const FolderStore& folder, int index);

// The first record on the modem, in folder order, whose number is the
// number's (ignoring case and a leading "+"); null when none. The caller
// holds the folder's mutex.
const PhoneBookItem* FindOlderHistoryRecord(const FolderStore& folder, const QString& number);

// What the modem did with the older record of a call's number when it put
// the call at location 1 (modems differ; history_filing.h reads which).
enum class OlderRecord { Dropped, Kept };

// Puts a copy of a record the modem holds at location 1 at the head of its
// folder with index 1. With the older record of its number dropped, the
// records before that one move down one index and the ones after it keep
// theirs; kept, every record moves down one. Records whose index passes the
// limit are dropped. Records kept on the PC side keep their index and stay.
void InsertHistoryRecord(FolderStore& folder, const PhoneBookItem& record, int limit,
                         OlderRecord older = OlderRecord::Dropped);

// Puts a copy of a record the modem refused at the head of its folder, kept
// on the PC side beside any older call of the same number; the oldest
// PC-side records beyond the limit (when it is above 0) are dropped. The
// records on the modem keep their indexes. Returns the copy's index.
int InsertLocalHistoryRecord(FolderStore& folder, const PhoneBookItem& record, int limit);

// The folder's records of these ids (PhoneBookItem::Id), in folder order;
// an id no longer in the folder is left out. The caller holds the folder's
// mutex while it uses the records.
std::vector<PhoneBookItem*> HistoryRecordsOf(const FolderStore& folder, const std::vector<uint64_t>& ids);

// The records a list shows: all of them when the folder holds no more than
// the limit, else those whose index is not above it; folder order.
std::vector<PhoneBookItem*> VisibleHistoryRecords(const FolderStore& folder, int limit);

// The number a record holds.
QString HistoryNumber(const PhoneBookItem& record);

// Whether two record times are one, to the second.
bool SameHistoryTime(const SmsTimeStamp& a, const SmsTimeStamp& b);

// The number of the first record, false when the folder is empty.
bool FirstRecordNumber(const FolderStore& folder, QString& number);

// A record's time, "%d/%02d/%02d %02d:%02d:%02d"; empty when a field is
// out of range. The times of the call lists are local: a modem stamps the
// calls it files with its own clock, and the program's records alike.
QString FormatHistoryTime(const struct tm& local);

// A record's shown name: the contact of its number, else of the part before a
// pause or wait character after the first character, else "[Unknown]".
using ContactLookup = std::function<bool(const QString& number, QString& name)>;
QString ResolveHistoryName(const QString& number, const ContactLookup& lookup);

// The status-bar text of a folder of a kind: "%d %s".
QString HistoryStatusText(int kind, int count);
