#pragma once
// One contact entry (also one entry of the modem's call lists, which adds a
// time): number, name, the storage that holds it ("SM" SIM, "ME" modem memory,
// "PC" only on the PC), its location there, how its name is written on the AT
// link, and further details that only the PC side keeps.
//
// The AT text of a contact is built and read here as pure functions
// (EncodePbkText, BuildCpbwParams, LoadCpbrReply); the modem operations that
// send it (read, write, EraseItem and ReplaceItem) live in
// phonebook_item_modem.cpp.

#include "modem/data/base_item.h"
#include "modem/data/pbk_name.h"
#include "modem/data/sms_types.h"

#include <QString>

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

class ATResult;

// Indexes of the detail texts; texts 6 to 9 are only copied and cleared.
enum PbkDetailText : int {
    kPbkHome = 0,
    kPbkCompany = 1,
    kPbkEmail = 2,
    kPbkOffice = 3,
    kPbkFax = 4,
    kPbkDetailTextCount = 9,
};

// Details the modem does not keep; they live on the PC side and in the
// contact file.
struct Advanced_PBItem_Struct {
    std::array<QString, kPbkDetailTextCount> texts;
    uint16_t birthYear = 0;  // 0 = not set
    uint8_t birthMonth = 0;
    uint8_t birthDay = 0;

    void Clear() { *this = Advanced_PBItem_Struct(); }
    bool operator==(const Advanced_PBItem_Struct&) const = default;
};

class PhoneBookItem : public BaseItem {
public:
    // Selects the AT character set named by its argument; returns the AT
    // result code (the later glue passes Connection::SetCharacterSet).
    using CharsetSelect = std::function<int(const char* charset)>;

    PhoneBookItem();
    PhoneBookItem(const PhoneBookItem&) = default;
    // Copies everything; counts as a change of name and number.
    PhoneBookItem& operator=(const PhoneBookItem& other);
    ~PhoneBookItem() override;

    // Counts every change of any contact's name or number (setters, replies
    // read into a contact, assignment), so that what is looked up by number
    // knows when to look again.
    static uint64_t NameNumberRevision();

    // This object's id, never given to another object while the program
    // runs. Whatever keeps a contact or a call record across a wait (a
    // question, a request, a download) keeps this id and looks the object up
    // again by it: a freed object's address may be taken by a new one. A copy
    // is a new object with an id of its own; assignment keeps the id.
    uint64_t Id() const { return m_id.value; }

    // A contact cannot be sent: false, err untouched.
    bool send(Connection* conn, int& err) override;
    // Reads one location: true with the entry; false with err 0 when the
    // modem answers that the location is empty, else false with the error.
    bool read(Connection* conn, const QString& storage, int index, int& err) override;
    bool write(Connection* conn, const QString& storage, int& err) override;
    // Erases the item's location in its storage; a location the modem already
    // reports as empty counts as erased.
    bool EraseItem(Connection* conn, int& err);
    // Replaces this stored item by other (written into other's storage). On a
    // failed write this item is written back and err keeps the failure code.
    bool ReplaceItem(Connection* conn, int& err, PhoneBookItem& other);

    int GetIndex() const { return m_nIndex; }
    void SetIndex(int index) { NoteRecordChange(); m_nIndex = index; }
    const QString& GetStorage() const { return m_strStorage; }
    bool SetStorage(const QString& storage);
    QString GetName() const { return m_strName; }
    void SetName(const QString& name) {
        m_strName = name;
        NoteNameNumberChange();
    }

    // Sets name and coding; the number text is narrowed and assigned with
    // type 0, so a leading "+" makes it international and a character that is
    // not a dial character makes it alphanumeric.
    void SetNameNumber(const QString& name, const QString& number, uint8_t nameCoding);
    void GetNameNumber(QString& name, QString& number) const;

    void GetTime(struct tm& out) const { m_time.ToTm(out); }
    void SetTime(const struct tm& in) { NoteRecordChange(); m_time.FromTm(in); }

    const SmsAddress& GetNumber() const { return m_number; }
    void SetNumber(const SmsAddress& number) {
        m_number = number;
        NoteNameNumberChange();
    }
    const SmsTimeStamp& GetTimeStamp() const { return m_time; }
    void SetTimeStamp(const SmsTimeStamp& time) { NoteRecordChange(); m_time = time; }
    uint8_t GetNameCoding() const { return m_nNameCoding; }
    void SetNameCoding(uint8_t coding) { NoteRecordChange(); m_nNameCoding = coding; }
    const Advanced_PBItem_Struct& GetDetails() const { return m_details; }
    Advanced_PBItem_Struct& Details() { NoteRecordChange(); return m_details; }

    // Selects the character set for the name and writes the name text;
    // returns the coding used. Coding 0 is used only for a plain name (see
    // IsPlainPbkName) whose "IRA" selection succeeds; coding 2 only when the
    // modem takes "UCS2_0x81", the name fits that form and its selection
    // succeeds; everything else goes out as "UCS2" text.
    int EncodePbkText(const CharsetSelect& select, bool modemTakes0x81, std::string& text) const;

    // The parameter text of AT+CPBW: [index],"number",type,"name"[,"time"].
    // False (params empty) when the number holds a character that is not a
    // dial character, the name text could leave its quotes, or the text would
    // not fit the 512-byte command buffer.
    bool BuildCpbwParams(std::string& params, std::string_view nameText) const;

    // Takes index, number, name (UCS2 text), storage and time from a +CPBR
    // reply. False, with the item unchanged, when line 0 is not a complete
    // +CPBR entry.
    bool LoadCpbrReply(const ATResult& reply, const QString& storage);

private:
    struct ObjectId {
        uint64_t value = Next();
        ObjectId() = default;
        ObjectId(const ObjectId&) : value(Next()) {}
        ObjectId& operator=(const ObjectId&) { return *this; }
        static uint64_t Next();
    };

    static void NoteNameNumberChange();

    ObjectId m_id;
    SmsAddress m_number;
    QString m_strName;
    SmsTimeStamp m_time;
    int32_t m_nIndex = 1;
    QString m_strStorage;
    uint8_t m_nNameCoding = kPbkNameUcs2;
    Advanced_PBItem_Struct m_details;
};

// The longest AT+CPBW parameter text, so that the command fits its buffer.
constexpr size_t kCpbwParamsMax = 511;
