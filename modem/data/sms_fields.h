#pragma once
// The fields of one SMS or EMS message: what the PDU codec builds from and
// decodes into, and what the data file stores. The message object that the
// pages and the agent use holds one of these; the functions here are the
// pieces of it that need no modem.

#include "modem/data/ems_lib.h"
#include "modem/data/sms_segments.h"
#include "modem/data/sms_types.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

// Releases an EMS object with EmsDataRelease and frees it.
struct EmsDataDeleter {
    void operator()(EmsData* d) const;
};
// The owner of a message's EMS object. Copying makes an object of its own
// (EmsDataInit for the source's coding, then EmsDataCopy); a copy of no object,
// or one made when every handle is taken, holds none.
class EmsDataPtr : public std::unique_ptr<EmsData, EmsDataDeleter> {
public:
    using std::unique_ptr<EmsData, EmsDataDeleter>::unique_ptr;
    EmsDataPtr(EmsDataPtr&&) noexcept = default;
    EmsDataPtr& operator=(EmsDataPtr&&) noexcept = default;
    EmsDataPtr(const EmsDataPtr& other);
    EmsDataPtr& operator=(const EmsDataPtr& other);
};

// A new EMS object initialised for the coding, or null with the library's
// status in *status (9 when every handle is taken).
EmsDataPtr MakeEmsData(uint8_t coding, int32_t* status = nullptr);

// The EMS object of a stored message, made from its segments when it is asked
// for (to show, edit or send the message) instead of when the message is
// loaded: an object takes one of the library's 19,999 handles and a 3 KB
// buffer, which a data file of many messages would exhaust. Only a few such
// objects live at once across the program; making one more releases the one
// asked for longest ago, so a pointer handed out stays valid until a few more
// messages have been shown. A copy starts empty and makes its own when asked.
class EmsOnDemand {
public:
    // How many objects made on demand live at once.
    static constexpr int kLiveObjects = 16;

    EmsOnDemand() = default;
    EmsOnDemand(const EmsOnDemand&) noexcept {}
    EmsOnDemand& operator=(const EmsOnDemand& other) noexcept;
    ~EmsOnDemand();

    // The object for these segments: the one made last when they are the
    // same, else a new one (null when none can be made).
    EmsData* Get(const SmsSegments& segments, int coding, uint8_t udhi) const;
    // Releases the object, if any.
    void Release() const;

    // Tests: how many objects made on demand are alive.
    static int LiveCount();

private:
    friend struct EmsOnDemandList;
    struct Held;
    // The object made for this record with what it was made from, when there
    // is one: made only when asked for, so a record that never is costs one
    // pointer. Read and written under the list's lock only (making another
    // record's object can drop this one).
    mutable Held* held_ = nullptr;
};

// Status bits: the AT stat value as a bit, plus two of the program's own.
enum SmsStatus : int {
    kSmsReceivedUnread = 1,
    kSmsReceivedRead = 2,
    kSmsStoredUnsent = 4,
    kSmsStoredSent = 8,
    kSmsStat4 = 16,
    kSmsSent = 32,
    kSmsNew = 64,
};

// Tag of a record whose stamps its maker fills in itself.
struct SmsFieldsUnstamped {};

struct SmsFields {
    SmsFields();  // a new message: both stamps now
    // The stamps left zero, without reading the clock (the PDU decoders set them).
    explicit SmsFields(SmsFieldsUnstamped) {}
    // Copies hold EMS objects of their own (see EmsDataPtr).
    SmsFields(const SmsFields&) = default;
    SmsFields& operator=(const SmsFields&) = default;
    SmsFields(SmsFields&&) = default;
    SmsFields& operator=(SmsFields&&) = default;

    std::vector<int> storageIndexes;  // modem storage index of every part
    std::string narrowText;           // codings 0 and 4, Latin-1
    QString wideText;                 // coding 8; also coding-0 text that Latin-1 cannot hold
    std::string userDataHeader;       // raw header bytes of one PDU, without the length octet
    QString storage;                  // "SM", "ME" or "MT"
    int accessTechnology = -1;        // not stored
    int status = kSmsNew;
    SmsAddress smsc;
    SmsAddress peer;
    SmsTimeStamp timeStamp;
    SmsTimeStamp secondStamp;
    int mti = 1;  // 0 DELIVER, 1 SUBMIT
    uint8_t rd = 1;
    uint8_t rp = 0;
    uint8_t srr = 0;
    uint8_t mr = 0;
    uint8_t pid = 0;
    int vpf = 2;
    int coding = 0;
    uint16_t vp = 167;
    uint8_t mms = 0;
    uint8_t udhi = 0;
    int sendResult = 2;  // 0 sent, 1 failed, 2 not sent
    int pendingOp = 7;   // 7: none
    int userTag = -1;
    SmsSegments segments;  // [header length][header][data], or the data
    // The message's own EMS object: its content once it is set (edited,
    // rebuilt from received parts).
    EmsDataPtr ems;
    // The segments of a stored message are its content: its EMS object is
    // made from them when asked for (EmsObject) and not held.
    bool segmentsHoldEms = false;
    EmsOnDemand emsOnDemand;

    // The EMS object: the message's own, else for a stored message one made
    // on demand from its segments (see EmsOnDemand), else null.
    EmsData* EmsObject() const;
};

// Packs the EMS object (EmsObject: a stored message's is made from its
// segments) into at most ten segments (with a new concatenation reference,
// or, without newReference, the object's last one) and makes them the
// segment list. False, with the list left as it was, without an EMS object
// or when it does not pack.
bool SmsEncodeSegments(SmsFields& m, bool newReference = true);

// Rebuilds the EMS object from the segment list and empties the list; a
// message without segments is left as it is (false). The
// segments stay in the list, so that the message keeps its content, when no
// EMS object can be made (every handle taken: false) or when the object
// cannot carry them all (more than ten segments' worth, or the library
// refused them: true or false as the library answered).
bool SmsDecodeSegments(SmsFields& m);
