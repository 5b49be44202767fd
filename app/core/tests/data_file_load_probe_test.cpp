// Probes of the data file's load: every shape of tree, damage at every
// place, a file refused at its header, the change counts, the sizes around
// the room a load sets aside for its records and two loads at once, each
// compared with the same bytes read from a stream.

#include "app/core/data_file.h"
#include "app/core/data_file_guard.h"

#include "app/core/core_services.h"
#include "app/core/tests/data_file_doc.h"
#include "modem/data/phonebook_item.h"
#include "modem/data/record_revision.h"
#include "modem/data/sms_message.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "qstring_print.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace data_file_load_probe {

using data_file_doc::Doc;
using data_file_doc::Image;
using data_file_doc::WriteFile;

// Where two byte strings part.
std::string Apart(const std::string& a, const std::string& b) {
    if (a == b)
        return {};
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return "sizes " + std::to_string(a.size()) + "/" + std::to_string(b.size()) + ", first difference at " +
           std::to_string(i);
}

// ---- records of every kind ----

SMSMessage* Sms(int n, int segments, bool header) {
    auto* msg = new SMSMessage;
    SmsFields& m = msg->fields();
    m.narrowText = "text " + std::to_string(n);
    m.wideText = QStringLiteral("\u00e4%1").arg(n);
    m.storage = n % 3 == 0 ? QStringLiteral("SM") : n % 3 == 1 ? QStringLiteral("ME") : QStringLiteral("PC");
    m.status = 1 << (n % 7);
    m.peer.Assign(std::to_string(1000003 * (n + 1)), 0);
    m.smsc.Assign("+4917", 0);
    m.timeStamp.Parse("24/05/06 07:08:09");
    m.secondStamp.Parse("24/05/06 07:08:10");
    m.coding = 0;
    for (int s = 0; s < segments; ++s) {
        std::string seg = header ? std::string("\x05\x00\x03\x2A", 4) + char(segments) + char(s + 1) : "";
        seg += "segment " + std::to_string(s) + " of " + std::to_string(n);
        m.segments.push_back(seg);
    }
    if (header)
        m.udhi = 1;
    return msg;
}

CbMessage* Cb(int n) {
    auto* cb = new CbMessage;
    cb->narrowText = "page " + std::to_string(n);
    cb->wideText = QStringLiteral("\u4f60%1").arg(n);
    cb->messageId = static_cast<uint16_t>(4370 + n);
    cb->complete = 1;
    cb->receiveTime.Parse("24/05/06 07:08:09");
    return cb;
}

PhoneBookItem* Contact(int n, const char* storage) {
    auto* c = new PhoneBookItem;
    c->SetName(QStringLiteral("Name \u0416 %1").arg(n));
    SmsAddress a;
    a.type = 145;
    a.plan = 1;
    a.digits = std::to_string(49301234 + n);
    c->SetNumber(a);
    c->SetIndex(n + 1);
    c->SetStorage(QString::fromLatin1(storage));
    c->Details().texts[kPbkEmail] = QStringLiteral("n%1@example.org").arg(n);
    c->Details().birthYear = 1980 + n % 30;
    return c;
}

FolderStore* Folder(const QString& name) {
    auto* f = new FolderStore;
    FolderAttr attr;
    attr.image = 2;
    attr.shown = 1;
    f->SetName(name);
    f->SetAttr(attr);
    return f;
}

// ---- trees of every shape ----

void Messages(FolderStore& f, int from, int count) {
    for (int i = 0; i < count; ++i)
        f.AddItem(Sms(from + i, (from + i) % 4, (from + i) % 2 == 1));
}

void Contacts(FolderStore& f, int from, int count) {
    static const char* const storages[] = {"PC", "SM", "ME"};
    for (int i = 0; i < count; ++i)
        f.AddItem(Contact(from + i, storages[(from + i) % 3]));
}

void Pages(FolderStore& f, int from, int count) {
    for (int i = 0; i < count; ++i)
        f.AddItem(Cb(from + i));
}

// A chain of depth folders below f, a record in each.
void Chain(FolderStore& f, int depth, const std::function<void(FolderStore&, int)>& fill) {
    FolderStore* at = &f;
    for (int i = 0; i < depth; ++i) {
        auto* child = Folder(QStringLiteral("D%1").arg(i));
        fill(*child, i);
        at->AddSubfolder(child);
        at = child;
    }
}

struct Shape {
    const char* name;
    std::function<void(Doc&)> fill;
};

const std::vector<Shape>& Shapes() {
    static const std::vector<Shape> shapes = {
        {"empty document", [](Doc&) {}},
        {"records in the roots only",
         [](Doc& d) {
             Messages(d.sms, 0, 5);
             Pages(d.cb, 0, 3);
             Contacts(d.pbk, 0, 4);
         }},
        {"one subfolder, sms only",
         [](Doc& d) {
             auto* f = Folder(QStringLiteral("Inbox"));
             Messages(*f, 0, 3);
             d.sms.AddSubfolder(f);
         }},
        {"one subfolder of one record in each root",
         [](Doc& d) {
             auto* s = Folder(QStringLiteral("S"));
             Messages(*s, 0, 1);
             d.sms.AddSubfolder(s);
             auto* b = Folder(QStringLiteral("B"));
             Pages(*b, 0, 1);
             d.cb.AddSubfolder(b);
             auto* p = Folder(QStringLiteral("P"));
             Contacts(*p, 0, 1);
             d.pbk.AddSubfolder(p);
         }},
        {"empty subfolders only",
         [](Doc& d) {
             for (int i = 0; i < 4; ++i) {
                 d.sms.AddSubfolder(Folder(QString()));
                 d.cb.AddSubfolder(Folder(QStringLiteral("c%1").arg(i)));
                 d.pbk.AddSubfolder(Folder(QString()));
             }
         }},
        {"many subfolders",
         [](Doc& d) {
             for (int i = 0; i < 70; ++i) {
                 auto* f = Folder(QStringLiteral("S%1").arg(i));
                 Messages(*f, i, i % 3);
                 d.sms.AddSubfolder(f);
             }
             for (int i = 0; i < 30; ++i) {
                 auto* f = Folder(QStringLiteral("P%1").arg(i));
                 Contacts(*f, i, 1 + i % 2);
                 d.pbk.AddSubfolder(f);
             }
         }},
        {"deep nesting to the limit under each root",
         [](Doc& d) {
             Messages(d.sms, 0, 1);
             Chain(d.sms, kMaxFolderDepth, [](FolderStore& f, int i) { Messages(f, i, 1); });
             Chain(d.cb, kMaxFolderDepth, [](FolderStore& f, int i) { Pages(f, i, i % 2); });
             Chain(d.pbk, kMaxFolderDepth, [](FolderStore& f, int i) { Contacts(f, i, 1); });
         }},
        {"subfolders with nested ones and records between",
         [](Doc& d) {
             Messages(d.sms, 0, 2);
             for (int i = 0; i < 4; ++i) {
                 auto* f = Folder(QStringLiteral("S%1").arg(i));
                 Messages(*f, 10 * i, 2 + i);
                 Chain(*f, i, [](FolderStore& c, int j) { Messages(c, 100 + j, j); });
                 d.sms.AddSubfolder(f);
                 auto* b = Folder(QStringLiteral("B%1").arg(i));
                 Pages(*b, i, i);
                 d.cb.AddSubfolder(b);
                 auto* p = Folder(QStringLiteral("Group %1").arg(i));
                 Contacts(*p, 10 * i, 3);
                 Chain(*p, 2, [](FolderStore& c, int j) { Contacts(c, 200 + j, 1); });
                 d.pbk.AddSubfolder(p);
             }
             Contacts(d.pbk, 50, 2);
             d.table.name = QStringLiteral("46001");
             for (int i = 0; i < 6; ++i)
                 d.table.Insert(i * 7, i);
         }},
        {"one subfolder far larger than the others",
         [](Doc& d) {
             auto* big = Folder(QStringLiteral("big"));
             Messages(*big, 0, 1500);
             d.sms.AddSubfolder(big);
             for (int i = 0; i < 3; ++i) {
                 auto* f = Folder(QStringLiteral("small%1").arg(i));
                 Messages(*f, i, 1);
                 d.sms.AddSubfolder(f);
             }
             auto* p = Folder(QStringLiteral("P"));
             Contacts(*p, 0, 2);
             d.pbk.AddSubfolder(p);
         }},
    };
    return shapes;
}

// ---- loading ----

struct Counts {
    LoadResult result = LoadResult::Missing;
    bool recordMoved = false, nameNumberMoved = false;
    std::vector<uint64_t> folderRevisions;  // every folder's, in tree order
};

void FolderRevisions(const FolderStore& f, std::vector<uint64_t>& out) {
    out.push_back(f.Revision());
    f.ForEachSubfolderLocked([&](FolderStore* c) { FolderRevisions(*c, out); });
}

// Loads from the file at path, or from a stream of the bytes.
Counts LoadIn(const QString& path, Doc& d, const std::string* bytes = nullptr) {
    Counts c;
    const uint64_t record = RecordRevision(), nameNumber = PhoneBookItem::NameNumberRevision();
    if (bytes) {
        std::istringstream in(*bytes);
        c.result = LoadStore(in, d.roots, 4096);  // a small step: the probes load thousands of files
    } else {
        c.result = LoadStoreFile(path, d.roots);
    }
    c.recordMoved = RecordRevision() != record;
    c.nameNumberMoved = PhoneBookItem::NameNumberRevision() != nameNumber;
    for (const FolderStore* root : {&d.sms, &d.cb, &d.pbk})
        FolderRevisions(*root, c.folderRevisions);
    return c;
}

// The records whose stamps a cut left at the load's own time get one time.
void OneTimeForLoadStamps(Doc& d) {
    SmsTimeStamp fixed;
    fixed.Parse("2001/02/03 04:05:06");
    std::function<void(FolderStore&)> walk = [&](FolderStore& f) {
        f.ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
            if (m->fields().timeStamp.year != 2024)
                m->fields().timeStamp = fixed;
            if (m->fields().secondStamp.year != 2024)
                m->fields().secondStamp = fixed;
        });
        f.ForEachItemLocked<CbMessage>([&](CbMessage* p) {
            if (p->receiveTime.year != 2024)
                p->receiveTime = fixed;
        });
        f.ForEachSubfolderLocked([&](FolderStore* c) { walk(*c); });
    };
    for (FolderStore* root : {&d.sms, &d.cb, &d.pbk})
        walk(*root);
}

// The file at path, holding bytes, gives what a stream of them gives: the
// result, the tree and its order (as the next save writes it), the folders'
// change counts, and whether the record counts moved.
void ExpectAsTheStream(const QString& path, const std::string& bytes, const std::string& what) {
    Doc stream, file;
    const Counts a = LoadIn(path, stream, &bytes);
    const Counts b = LoadIn(path, file);
    SCOPED_TRACE(what);
    ASSERT_EQ(b.result, a.result);
    OneTimeForLoadStamps(stream);
    OneTimeForLoadStamps(file);
    ASSERT_EQ(Apart(Image(file), Image(stream)), "");
    EXPECT_EQ(b.folderRevisions, a.folderRevisions);
    EXPECT_EQ(b.recordMoved, a.recordMoved);
    EXPECT_EQ(b.nameNumberMoved, a.nameNumberMoved);
}

class DataFileLoadProbe : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        EmsLibInit();
    }
    QString Path() const { return dir_.path() + QStringLiteral("/TWL.bin"); }
    QTemporaryDir dir_;
};

// Every shape of tree loads from the file as from a stream, a save right
// after the load writes the file's own bytes, and bytes after the table are
// damage.
TEST_F(DataFileLoadProbe, EveryShapeLoadsAsTheStreamAndSavesItsOwnBytes) {
    for (const Shape& shape : Shapes()) {
        SCOPED_TRACE(shape.name);
        Doc d;
        shape.fill(d);
        const std::string bytes = Image(d);
        ASSERT_FALSE(bytes.empty());
        WriteFile(Path(), bytes);
        ExpectAsTheStream(Path(), bytes, "whole");
        Doc back;
        const Counts c = LoadIn(Path(), back);
        ASSERT_EQ(c.result, LoadResult::Loaded);
        EXPECT_EQ(Apart(Image(back), bytes), "");
        WriteFile(Path(), bytes + "tail");
        ExpectAsTheStream(Path(), bytes + "tail", "with bytes after it");
        Doc tail;
        EXPECT_EQ(LoadIn(Path(), tail).result, LoadResult::Damaged);
    }
}

// A small file with subfolders in every root, damaged at every offset (every
// bit of the byte flipped, the byte zeroed, a huge count or string length)
// and cut at every length: what is kept, its order, the result and the
// counts are as when a stream of the same bytes is read.
TEST_F(DataFileLoadProbe, DamageAtEveryOffsetReadsAsTheStream) {
    Doc d;
    Messages(d.sms, 0, 1);
    for (int i = 0; i < 2; ++i) {
        auto* f = Folder(QStringLiteral("S%1").arg(i));
        Messages(*f, 10 + i, 2);
        if (i == 1)
            Chain(*f, 1, [](FolderStore& c, int j) { Messages(c, 100 + j, 1); });
        d.sms.AddSubfolder(f);
    }
    auto* b = Folder(QStringLiteral("B"));
    Pages(*b, 0, 1);
    d.cb.AddSubfolder(b);
    for (int i = 0; i < 2; ++i) {
        auto* p = Folder(QStringLiteral("P%1").arg(i));
        Contacts(*p, i, 1);
        d.pbk.AddSubfolder(p);
    }
    d.table.name = QStringLiteral("x");
    d.table.Insert(1, 2);
    const std::string bytes = Image(d);
    for (size_t at = 0; at < bytes.size(); ++at) {
        const std::string place = std::to_string(at);
        std::vector<std::pair<std::string, std::string>> damaged;
        std::string flipped = bytes;
        flipped[at] = static_cast<char>(~flipped[at]);
        damaged.emplace_back("flipped at " + place, flipped);
        std::string zero = bytes;
        zero[at] = 0;
        if (zero != bytes)
            damaged.emplace_back("zeroed at " + place, zero);
        if (at + 4 <= bytes.size()) {
            std::string huge = bytes;
            huge.replace(at, 4, "\x00\x00\x01\x00", 4);
            damaged.emplace_back("large length at " + place, huge);
        }
        damaged.emplace_back("cut at " + place, bytes.substr(0, at));
        for (const auto& [what, file] : damaged) {
            WriteFile(Path(), file);
            ExpectAsTheStream(Path(), file, what);
            if (HasFatalFailure())
                return;
        }
    }
}

// A file the loader refuses at its header (another version, a damaged
// magic or reserved word) loads as the stream does, and no record is made
// for nothing (the record counts stay, which they would not if a record
// were read).
TEST_F(DataFileLoadProbe, AFileRefusedAtItsHeaderMakesNoRecord) {
    Doc d;
    Shapes()[7].fill(d);
    const std::string bytes = Image(d);
    WriteFile(Path(), bytes);
    {
        Doc back;
        const Counts whole = LoadIn(Path(), back);
        ASSERT_EQ(whole.result, LoadResult::Loaded);
        ASSERT_TRUE(whole.recordMoved);  // records read move the counts
    }
    const auto withWord = [&bytes](size_t at, uint32_t value) {
        std::string file = bytes;
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<char>(value >> (8 * i));
        return file;
    };
    const std::pair<const char*, std::string> files[] = {
        {"version 1", withWord(12, 1)},
        {"version 3", withWord(12, 3)},
        {"reserved word 1", withWord(16, 1)},
        {"magic of another file", "TWL PROFILX" + bytes.substr(11)},
        {"magic without its ending zero", withWord(8, 0x58454C49)},
    };
    for (const auto& [what, file] : files) {
        SCOPED_TRACE(what);
        WriteFile(Path(), file);
        ExpectAsTheStream(Path(), file, what);
        Doc back;
        const Counts c = LoadIn(Path(), back);
        EXPECT_EQ(c.result, LoadResult::BadHeader);
        EXPECT_FALSE(c.recordMoved);
        EXPECT_FALSE(c.nameNumberMoved);
    }
}

// The files a program meets around the size from which a load sets room
// aside for its records, loaded as the program loads them
// (LoadDataFileChecked): the same result, counts and bytes as a stream
// gives, whole, cut inside a subfolder and with a byte flipped.
std::string FileOfAbout(size_t bytes) {
    Doc d;
    int n = 0;
    std::string image = Image(d);
    FolderStore* folder = nullptr;
    while (image.size() < bytes) {
        if (n % 200 == 0) {
            folder = Folder(QStringLiteral("S%1").arg(n / 200));
            d.sms.AddSubfolder(folder);
        }
        folder->AddItem(Sms(n, 1, false));
        ++n;
        if (n % 50 == 0)
            image = Image(d);
    }
    image = Image(d);
    // Pad the first root's name to the exact size.
    return image;
}

TEST_F(DataFileLoadProbe, FilesAroundTheThresholdLoadAsTheProgramLoadsThem) {
    const std::string big = FileOfAbout(300 * 1024);
    std::vector<std::pair<std::string, std::string>> files = {
        {"empty", ""},
        {"one byte", std::string(1, 'T')},
        {"whole", big},
    };
    for (const size_t size : {255 * 1024, 256 * 1024 - 1, 256 * 1024, 256 * 1024 + 1, 257 * 1024})
        files.emplace_back("cut to " + std::to_string(size), big.substr(0, size));
    for (const size_t at : {big.size() / 3, big.size() / 2, big.size() * 9 / 10}) {
        std::string flipped = big;
        flipped[at] = static_cast<char>(~flipped[at]);
        files.emplace_back("flipped at " + std::to_string(at), flipped);
    }
    for (const auto& [what, file] : files) {
        SCOPED_TRACE(what);
        WriteFile(Path(), file);
        Doc program, stream;
        const DataFileCheck check = LoadDataFileChecked(dir_.path(), program.roots, QDateTime::currentDateTime());
        std::istringstream in(file);
        const LoadResult expected = file.empty() ? LoadResult::Damaged : LoadStore(in, stream.roots);
        EXPECT_EQ(check.result, expected);
        OneTimeForLoadStamps(program);
        OneTimeForLoadStamps(stream);
        EXPECT_EQ(Apart(Image(program), Image(stream)), "");
        for (const QString& kept : QDir(dir_.path()).entryList({QStringLiteral("TWL.bin.*")}))
            QFile::remove(dir_.filePath(kept));
    }
}

// Two loads at once, of the same file into two documents, while a third
// thread changes records of its own: each reads the whole tree, and the
// third thread's changes move the record count as they happen.
TEST_F(DataFileLoadProbe, TwoLoadsAtOnceEachReadTheWholeTree) {
    Doc d;
    Shapes()[7].fill(d);
    const std::string bytes = Image(d);
    WriteFile(Path(), bytes);
    for (int round = 0; round < 5; ++round) {
        Doc a, b;
        LoadResult ra = LoadResult::Missing, rb = LoadResult::Missing;
        std::unique_ptr<SMSMessage> own(Sms(1, 0, false));
        std::atomic<bool> counted{true};
        std::thread first([&] { ra = LoadIn(Path(), a).result; });
        std::thread second([&] { rb = LoadIn(Path(), b).result; });
        std::thread changer([&] {
            for (int i = 0; i < 200; ++i) {
                const uint64_t was = RecordRevision();
                own->SetStatus(i % 2 ? 1 : 3);
                if (RecordRevision() == was)
                    counted = false;
            }
        });
        first.join();
        second.join();
        changer.join();
        EXPECT_EQ(ra, LoadResult::Loaded);
        EXPECT_EQ(rb, LoadResult::Loaded);
        EXPECT_EQ(Apart(Image(a), bytes), "");
        EXPECT_EQ(Apart(Image(b), bytes), "");
        EXPECT_TRUE(counted);
    }
}

// After a load, every change counts again at once: the auto-save's mark
// moves with a change to a record of a subfolder, to one of a root, to a
// contact and to a folder.
TEST_F(DataFileLoadProbe, TheMarkMovesWithEveryChangeAfterALoad) {
    Doc d;
    Shapes()[7].fill(d);
    WriteFile(Path(), Image(d));
    Doc back;
    const Counts c = LoadIn(Path(), back);
    ASSERT_EQ(c.result, LoadResult::Loaded);
    const std::vector<std::function<void()>> changes = {
        [&] {
            FolderStore* folder = back.sms.GetSubfolderAt(1);
            folder->ForEachItemLocked<SMSMessage>([](SMSMessage* m) { m->SetStatus(m->GetStatus() ^ 4); });
        },
        [&] { back.sms.ForEachItemLocked<SMSMessage>([](SMSMessage* m) { m->SetStatus(m->GetStatus() ^ 4); }); },
        [&] {
            back.pbk.GetSubfolderAt(2)->ForEachItemLocked<PhoneBookItem>(
                [](PhoneBookItem* p) { p->SetName(p->GetName() + QStringLiteral("!")); });
        },
        [&] { back.cb.GetSubfolderAt(0)->SetName(QStringLiteral("renamed")); },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        const DataFileMark mark = DataFileMark::Of(back.roots);
        const uint64_t nameNumber = PhoneBookItem::NameNumberRevision();
        ASSERT_FALSE(mark.Differs(back.roots));
        changes[i]();
        EXPECT_TRUE(mark.Differs(back.roots)) << "change " << i;
        if (i == 2) {
            EXPECT_NE(PhoneBookItem::NameNumberRevision(), nameNumber);
        }
    }
}

}  // namespace data_file_load_probe
