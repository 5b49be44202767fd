#pragma once
// A heavy user's data file (3.7 MB): 10,000 messages in four folders and
// 5,000 contacts in the PC folder and the trash, behind an empty handset
// folder.
// The benchmarks that load, save or idle with a full TWL.bin build it here.

#include "app/core/data_file.h"
#include "modem/data/sms_message.h"

#include <ctime>
#include <fstream>
#include <string>

namespace bench_data {

constexpr int kMessages = 10000;
constexpr int kContacts = 5000;

// Message i's text, of a length an ordinary SMS has (the full file comes to
// 3.7 MB).
inline std::string MessageText(int i) {
    return "Message " + std::to_string(i) + ": see you at the station at ten. Please call me if the train is late.";
}

// Received messages as a heavy user's inbox holds them, with the storage
// given: every other one from one of the kContacts contacts numbered
// +49151 1000000 + i, the others from strangers, each with its own time.
inline void FillInbox(FolderStore& inbox, int count, const QString& storage) {
    EmsLibInit();
    for (int i = 0; i < count; ++i) {
        auto* msg = new SMSMessage;
        SmsFields& m = msg->fields();
        m.peer.Assign("+49151" + std::to_string(1000000 + (i % 2 ? i % kContacts : kContacts + i)), 0);
        m.narrowText = MessageText(i);
        m.segments = {m.narrowText};
        m.storage = storage;
        m.status = kSmsReceivedRead;
        struct tm t {};
        t.tm_sec = i % 60;
        t.tm_min = (i / 60) % 60;
        t.tm_hour = (i / 3600) % 24;
        t.tm_mday = 1 + i % 28;
        t.tm_mon = (i / 28) % 12;
        t.tm_year = 125;
        m.timeStamp.FromTm(t);
        inbox.AddItem(msg);
    }
}

// The three saved roots and the table.
struct Stores {
    FolderStore sms, cb, pbk;
    NamedIntMap table;
    DataFileRoots roots{&sms, &cb, &pbk, &table, nullptr, nullptr};
};

// scale: that many times the messages and contacts (in as many folders).
inline void Fill(Stores& d, int scale = 1) {
    EmsLibInit();
    const int messages = kMessages * scale;
    const int contacts = kContacts * scale;
    const char* folders[] = {"Inbox", "Outbox", "Drafts", "Archive"};
    for (int f = 0; f < 4; ++f) {
        auto* folder = new FolderStore;
        for (int i = f; i < messages; i += 4) {
            auto* msg = new SMSMessage;
            SmsFields& m = msg->fields();
            m.peer.Assign("+49151" + std::to_string(1000000 + i), 0);
            m.narrowText = MessageText(i);
            m.segments = {m.narrowText};  // its content, one byte per character
            m.status = kSmsReceivedRead;
            folder->AddItem(msg);
        }
        d.sms.AddSubfolder(folder, QString::fromLatin1(folders[f]), FolderAttr{});
    }
    // A save empties the phonebook's first folder (the handset's, read again
    // from the modem): it stays empty here, so every save writes all contacts.
    d.pbk.AddSubfolder(new FolderStore, QStringLiteral("Handset"), FolderAttr{});
    for (int f = 0; f < 2; ++f) {
        auto* folder = new FolderStore;
        for (int i = f; i < contacts; i += 2) {
            auto* c = new PhoneBookItem;
            c->SetNameNumber(QStringLiteral("Contact %1").arg(i), QStringLiteral("+4930%1").arg(500000 + i), 1);
            c->Details().texts[kPbkEmail] = QStringLiteral("contact%1@example.org").arg(i);
            folder->AddItem(c);
        }
        d.pbk.AddSubfolder(folder, f ? QStringLiteral("Trash Can") : QStringLiteral("PC Folder"), FolderAttr{});
    }
    d.table.name = QStringLiteral("262011234567890");
    for (int i = 1; i <= 255; ++i)
        d.table.Insert(i, i % 2);
}

// The file's bytes.
inline std::string Image(int scale = 1) {
    Stores d;
    Fill(d, scale);
    return StoreImage(d.roots);
}

// Writes the file to path; its size, or 0 when it could not be written.
inline size_t WriteFile(const std::string& path, int scale = 1) {
    const std::string bytes = Image(scale);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return out ? bytes.size() : 0;
}

}  // namespace bench_data
