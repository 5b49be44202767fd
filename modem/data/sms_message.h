#pragma once
// One short message as the message pages, the agent's message requests and
// the data file see it: an SmsFields record (texts, addresses, stamps, TPDU
// fields, modem status and storage locations, EMS object) with the item
// operations that send, read, store and erase it through a Connection.
//
// The content functions and the text split are pure and live in
// sms_message.cpp; the modem operations live in sms_message_modem.cpp and run
// on the agent's request thread, one at a time. The object is not locked: the
// page that issued a request leaves the message alone until the reply.
//
// The data file stores a message through WriteSmsRecord / ReadSmsRecord over
// fields(); there is no second record format here.

#include "modem/data/base_item.h"
#include "modem/data/sms_fields.h"
#include "modem/data/sms_pdu.h"

#include <QString>

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// The most PDUs one message is sent or stored as.
constexpr int kSmsMaxParts = 10;
// The "+CMS ERROR" number for a full message storage; a store the program
// refuses itself for lack of room reports it too.
constexpr int kSmsMemoryFull = 322;

// Splits a text into the slices that go into one PDU each (3GPP TS 23.040).
// Coding 0 counts GSM septets (an extension character such as '[' takes two):
// up to 160 is one part, else slices of at most 153. Coding 8 counts UTF-16
// units: up to 70 is one part, else slices of at most 67. A slice never ends
// inside a surrogate pair. False (parts empty) for any other coding or for
// more than kSmsMaxParts parts.
bool SmsSplitText(const QString& text, int coding, std::vector<QString>& parts);

// Which record a message is: a number no other message of the program has.
// A copy is another record with a number of its own; assigning one message
// to another changes its content, not which record it is. The pages hold a
// record by this number (with its folder) across every wait.
class SmsRecordId {
public:
    SmsRecordId();
    SmsRecordId(const SmsRecordId&) : SmsRecordId() {}
    SmsRecordId& operator=(const SmsRecordId&) { return *this; }
    uint64_t Value() const { return value_; }

private:
    uint64_t value_;
};

class SMSMessage : public BaseItem {
public:
    SMSMessage();
    // A message whose stamps are the given one (a loader that reads many
    // takes the time once, not once per message).
    explicit SMSMessage(const SmsTimeStamp& stamps);
    // Copies every field, the access technology included. The copy gets an EMS
    // object of its own (a deep copy) when the source has one, none otherwise,
    // and is a record of its own (RecordId); assignment keeps the target's.
    SMSMessage(const SMSMessage& other) = default;
    SMSMessage& operator=(const SMSMessage& other) = default;
    ~SMSMessage() override;

    // Modem operations. err receives 0, 100, 32512 (time-out), 32514
    // (cancelled) or the "+CMS ERROR" number; every operation starts with 100.
    bool send(Connection* conn, int& err) override;
    bool read(Connection* conn, const QString& storage, int index, int& err) override;
    bool write(Connection* conn, const QString& storage, int& err) override;
    // Deletes every stored part. Without stored parts: true, nothing sent, err 100.
    bool EraseMsg(Connection* conn, int& err);
    // EraseMsg, then write into the message's own storage. On failure the
    // storage indexes are the locations that still hold the replaced message
    // (an erase that stopped), or none (the write failed after the erase).
    bool ReplaceMsg(Connection* conn, int& err);

    // The record's identity (see SmsRecordId).
    uint64_t RecordId() const { return id_.Value(); }

    // --- plain accessors ---
    int GetStatus() const { return m_.status; }
    void SetStatus(int status) { NoteRecordChange(); m_.status = status; }
    // The status as the AT stat value and back (3GPP TS 27.005).
    int GetStatIndex() const;
    void SetStatIndex(int stat);
    int GetSendResult() const { return m_.sendResult; }
    void SetSendResult(int result) { NoteRecordChange(); m_.sendResult = result; }
    int GetPendingOp() const { return m_.pendingOp; }
    void SetPendingOp(int op) { NoteRecordChange(); m_.pendingOp = op; }
    int GetUserTag() const { return m_.userTag; }
    void SetUserTag(int tag) { NoteRecordChange(); m_.userTag = tag; }
    const QString& GetStorage() const { return m_.storage; }
    void SetStorage(const QString& storage) { NoteRecordChange(); m_.storage = storage; }
    int GetAccessTechnology() const { return m_.accessTechnology; }
    void SetAccessTechnology(int act) { NoteRecordChange(); m_.accessTechnology = act; }
    QString GetRatText() const;
    int GetCoding() const { return m_.coding; }
    void SetCoding(int coding) { NoteRecordChange(); m_.coding = coding; }

    void GetTime(struct tm& out) const { m_.timeStamp.ToTm(out); }
    void SetTime(const struct tm& in) { NoteRecordChange(); m_.timeStamp.FromTm(in); }
    void SetTimeNow() { NoteRecordChange(); m_.timeStamp.SetNow(); }

    // The peer's address text; SetNumber assigns with type 0, so a leading
    // '+' makes it international and a non-dial character alphanumeric.
    QString GetNumber() const;
    void SetNumber(const QString& number);
    std::vector<int> GetIndexList() const { return m_.storageIndexes; }

    // --- content ---
    // The narrow text, or when it is empty the wide text in the 8-bit code page
    // (at most 1600 bytes).
    void GetTextA(std::string& out) const;
    // The wide text, or when it is empty the narrow text widened (at most
    // 17085 characters).
    void GetTextW(QString& out) const;
    void SetTextA(std::string_view text);
    // asWide 1: the text becomes the wide text and the coding 8. 0: it becomes
    // the narrow text (at most 1600 bytes) and the coding is kept; coding-0
    // text that 8-bit text cannot hold but the alphabet sends (a Greek
    // capital, the euro sign) becomes the wide text instead.
    void SetTextW(const QString& text, int asWide);

    // Takes ownership of an EMS object allocated with new and initialised
    // with EmsDataInit (MakeEmsData(...).release()); the coding becomes its
    // coding. The object (or its absence) replaces a stored message's segments
    // as the content.
    void AttachEms(EmsData* ems);
    // The EMS object, possibly none. A stored message's object is made from
    // its segments when asked for and released a few messages later (see
    // EmsOnDemand): use it at once, do not keep it.
    EmsData* GetEmsData() const { return m_.EmsObject(); }

    // The segment list from the EMS object and back (SmsEncodeSegments and
    // SmsDecodeSegments).
    bool EncodeSegments();
    bool DecodeSegments();

    // The concatenation element of the user-data header: {ref, 1 read / 2
    // unread, total, seq} for an 8-bit reference, {ref-high, ref-low, total,
    // seq} for a 16-bit one. False (out all zero) without a usable element.
    bool GetConcatInfo(std::array<uint8_t, 4>& out) const;
    // Joins one received part onto this message: its storage indexes (one,
    // or those of every copy of the part), its first segment and its text
    // (the joined text is wide once either is). False when the part has no
    // storage index.
    bool AppendPart(const SMSMessage& part);
    // Replaces any concatenation element of the header by the given element
    // (placed first); other complete elements are kept after it.
    void SetConcatHeader(const uint8_t* element, int count);

    // The fields, for the record writer and reader and for the codec; the
    // writable ones count as a change (RecordRevision).
    SmsFields& fields() { NoteRecordChange(); return m_; }
    const SmsFields& fields() const { return m_; }

private:
    QString TextForCoding() const;
    void SetSliceText(const QString& slice);
    SMSMessage WorkingCopy() const;
    void SetPartHeader(uint8_t reference, int count, int seq);

    // The settings are read once per message and given to every part.
    bool SendOnePdu(Connection* conn, const SmsSettings& settings, int& err);
    bool SendEms(Connection* conn, const SmsSettings& settings, int& err);
    int WriteOnePdu(Connection* conn, const SmsSettings& settings, int& err);
    bool WriteTextParts(Connection* conn, const std::vector<QString>& parts, const SmsSettings& settings,
                        int& err);
    bool WriteEms(Connection* conn, const QString& storage, const SmsSettings& settings, int& err);
    bool EraseParts(Connection* conn, int& err);
    void EraseAfterFailure(Connection* conn, int& err);

    SmsFields m_;
    SmsRecordId id_;
};
