#pragma once
// A received cell broadcast page (or, once the message page has joined its
// pages, the whole message), and an earthquake and tsunami warning (ETWS).
//
// A page's members count their changes (RecordRevision). Its fields are
// open: the cell broadcast folder's pages are written only while a page is
// filed and joined to its message, which counts as a change of the folder.

#include "modem/data/record_revision.h"
#include "modem/data/sms_types.h"

#include <QString>

#include <cstdint>
#include <ctime>
#include <list>
#include <string>
#include <string_view>

class CbMessage {
public:
    CbMessage();  // receive time now

    int GetCoding() const { return coding; }
    uint16_t GetMessageId() const { return messageId; }
    uint16_t GetSerialNumber() const { return serialNumber; }
    uint8_t GetTotalPages() const { return totalPages; }
    uint8_t GetPageNumber() const { return pageNumber; }
    // The identifier as "%4x" (lower-case hexadecimal, blank-padded to four).
    void FormatMessageId(QString& out) const;

    void GetTime(struct tm& out) const { receiveTime.ToTm(out); }
    void SetTimeNow() {
        NoteRecordChange();
        receiveTime.SetNow();
    }
    void SetPduLength(uint8_t length) {
        NoteRecordChange();
        pduLength = length;
    }
    void SetRat(int rat) {
        NoteRecordChange();
        accessTechnology = rat;
    }
    void GetRatText(QString& out) const { out = QString::fromLatin1(RatText(accessTechnology)); }

    // The text of a GSM 7-bit page (or a UCS2 one); other codings leave out alone.
    void GetText(QString& out) const;
    // The narrow text, or the wide text in Latin-1 (at most 1320 bytes).
    void GetTextA(std::string& out) const;
    // The wide text, or the narrow text widened (at most 17085 characters).
    void GetTextW(QString& out) const;

    // Fills the record from one page in upper-case hexadecimal (3GPP TS 23.041
    // layout). False, with the record as it was, for bad text or a page too
    // short for its six-byte header.
    bool DecodePdu(std::string_view hex);

    // out = serial number (2), message identifier (2), total pages, page
    // number, from the raw page header (missing bytes read as 0); true when
    // the message has more than one page.
    bool ParsePageHeader(uint8_t out[6]) const;
    // Appends the other page's text: to the narrow text when this record has
    // one, else to the wide text. Always true.
    bool AppendPage(const CbMessage& other);

    std::string narrowText;  // GSM 7-bit or 8-bit page, Latin-1
    QString wideText;        // UCS2 page, or a GSM page that Latin-1 cannot hold
    int coding = 0;
    SmsTimeStamp receiveTime;
    uint16_t messageId = 0xFFFF;
    uint16_t serialNumber = 0xFFFF;
    uint8_t totalPages = 0xFF;
    uint8_t pageNumber = 0xFF;
    uint8_t pduLength = 88;        // not stored
    int accessTechnology = -1;     // not stored
    std::string rawPageHeader;     // serial (2), identifier (2), page parameter; not stored
    uint8_t complete = 0;
    uint8_t joined = 0;            // not stored
    std::list<std::string> notes;  // not stored
};

class EtwsMessage {
public:
    EtwsMessage(uint16_t messageId, std::string firstText, uint16_t serialNumber, int warningValue,
                std::string secondText);

    // Popup, user alert and warning type from the warning-type value and the
    // serial number (3GPP TS 23.041).
    void InterpretDcs(int value, uint16_t serial);

    void SetRat(int rat) { accessTechnology_ = rat; }
    void GetRatText(QString& out) const { out = QString::fromLatin1(RatText(accessTechnology_)); }
    const std::string& FirstText() const { return firstText_; }
    const std::string& SecondText() const { return secondText_; }
    uint16_t MessageId() const { return messageId_; }
    uint16_t SerialNumber() const { return serialNumber_; }
    int UserAlert() const { return userAlert_; }
    int Popup() const { return popup_; }
    int WarningType() const { return warningType_; }  // 0..4, 5 for any other value
    int Rat() const { return accessTechnology_; }

private:
    std::string firstText_;
    uint16_t messageId_;
    uint16_t serialNumber_;
    std::string secondText_;
    int userAlert_ = 0;
    int popup_ = 0;
    int warningType_ = 5;
    int accessTechnology_ = -1;
};
