/*
 * Checks the data file from end to end: a document's three folder trees and its table are turned
 * into bytes, read back, damaged on purpose and saved through replaceable file calls. The usual
 * path goes from a filled Doc through Image to a byte string, then through LoadStore or
 * LoadStoreFile into a second Doc, and the two are compared as JSON text or as images. A Python
 * script reads and writes the same layout as an outside check. Random samples come from fixed
 * seeds, so a failure can be repeated. The fixture supplies a temporary folder and collects the
 * messages shown to the user.
 */
#include "app/core/data_file.h"

#include "app/core/core_services.h"
#include "app/core/tests/data_file_doc.h"
#include "modem/data/sms_message.h"
#include "platform/trace.h"
#include "tool_output.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "qstring_print.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <type_traits>

namespace {

// ---- a document's saved roots ----

using data_file_doc::Doc;
using data_file_doc::Image;
using data_file_doc::WriteFile;

// The result tells only how the reading ended. What was read before any damage stays in d, so
// tests look at d after Damaged as well as after Loaded. Pass a fresh Doc where the whole tree is
// compared.
LoadResult Load(const std::string& bytes, Doc& d) {
    std::istringstream in(bytes);
    // A small reading step: the images here are a few KiB, and the loops
    // below load thousands of them (a 64 KiB buffer each would cost most of
    // the test's time under the sanitizers).
    return LoadStore(in, d.roots, 4096);
}

// A file that can't be opened gives an empty string, the same as an empty file. The tests compare
// the result with contents that are not empty, so a missing file still shows up as a difference.
std::string FileBytes(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Turns written-out hex into bytes. White space is dropped first, so the grouping in the constants
// is only for the reader: "4100 6c00" becomes the four bytes 41 00 6c 00.
std::string Hex(const std::string& text) {
    std::string out;
    for (char c : text) {
        // isspace is defined for unsigned char values and EOF only, and a plain char may be
        // negative, hence the cast.
        if (!isspace(static_cast<unsigned char>(c)))
            out.push_back(c);
    }
    std::string bytes;
    // Digits are taken two at a time. The bound i + 1 leaves out a last digit that has no partner,
    // so substr gets a full pair in each round.
    for (size_t i = 0; i + 1 < out.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(out.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Where two byte strings part, with a little of each around it.
std::string Difference(const std::string& a, const std::string& b) {
    // Equal strings give an empty text. A test can therefore expect "" and get the place of the
    // difference as its failure message, not two long dumps.
    if (a == b)
        return {};
    size_t i = 0;
    // If one string is the start of the other, i stops at the length of the shorter one, and the
    // sizes in the message tell the two cases apart.
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    auto around = [i](const std::string& s) {
        // Shows up to 16 bytes before the difference and 48 in all: a difference at 100 shows
        // bytes 84 to 131, one at 5 starts from 0. As i is at most the length of either string,
        // from is never past the end and substr can't throw.
        const size_t from = i < 16 ? 0 : i - 16;
        return QByteArray::fromStdString(s.substr(from, 48)).toHex(' ').toStdString();
    };
    return "sizes " + std::to_string(a.size()) + "/" + std::to_string(b.size()) + ", first difference at " +
           std::to_string(i) + ":\n  " + around(a) + "\n  " + around(b);
}

// Works on the serialized text. QJsonObject keeps its keys sorted, so the order in which the
// fields were put in doesn't matter, while arrays keep theirs: two records in swapped places count
// as a difference.
std::string JsonDifference(const QJsonObject& a, const QJsonObject& b) {
    return Difference(QJsonDocument(a).toJson().toStdString(), QJsonDocument(b).toJson().toStdString());
}

// ---- the tree as JSON, in the form the independent reader prints ----

QJsonObject AddressJson(const SmsAddress& a) {
    return {{"type", a.type}, {"plan", a.plan}, {"digits", QString::fromLatin1(a.digits.c_str())}};
}

QJsonArray StampJson(const SmsTimeStamp& t) {
    // The place in the array is the only label a value has, and the script's output is compared
    // with it as text. A change of order here needs the same change in the script.
    return {t.zoneOffset, t.year, t.month, t.day, t.hour, t.minute, t.second, t.zoneSign};
}

QJsonObject SmsJson(const SMSMessage& msg) {
    // Two sources feed the result: m, the message as it stands, and a copy named written, whose
    // segments and header flag are brought to what the file holds. Working on the copy leaves the
    // message unchanged, so making the JSON doesn't disturb a later image of the same tree.
    const SmsFields& m = msg.fields();
    // The writer stores the segments made from the EMS object when there is
    // one (their coding is checked against python3-gammu elsewhere).
    SmsFields written = m;
    if (written.ems) {
        written.udhi = written.ems->headerNeeded ? 1 : written.udhi;
        // If the encoding reports a failure, the copy gets the message's own segments back,
        // whatever the attempt left in it.
        if (!SmsEncodeSegments(written))
            written.segments = m.segments;
    }
    QJsonArray segments;
    // Segments hold arbitrary bytes, zeros included, so the length comes from the view and the
    // bytes go out as hex. Reading them as a zero-terminated text would cut a UTF-16 segment at
    // its first zero byte.
    for (const std::string_view s : written.segments)
        segments.append(QString::fromLatin1(QByteArray(s.data(), static_cast<qsizetype>(s.size())).toHex()));
    // Only udhi and segments come from the copy; the other fields come from the message itself.
    // The narrow text is taken through c_str and so ends at its first zero byte, while the header
    // is shown as hex because its bytes may have any value.
    return {{"narrow", QString::fromLatin1(m.narrowText.c_str())},
            {"wide", m.wideText},
            {"header", QString::fromLatin1(QByteArray::fromStdString(m.userDataHeader).toHex())},
            {"storage", m.storage},
            {"status", m.status},
            {"sendResult", m.sendResult},
            {"pendingOp", m.pendingOp},
            {"userTag", m.userTag},
            {"smsc", AddressJson(m.smsc)},
            {"peer", AddressJson(m.peer)},
            {"stamp", StampJson(m.timeStamp)},
            {"stamp2", StampJson(m.secondStamp)},
            {"mti", m.mti},
            {"rd", m.rd},
            {"rp", m.rp},
            {"srr", m.srr},
            {"mr", m.mr},
            {"pid", m.pid},
            {"vpf", m.vpf},
            {"dcs", m.coding},
            {"vp", m.vp},
            {"mms", m.mms},
            {"udhi", written.udhi},
            {"segments", segments}};
}

QJsonObject CbJson(const CbMessage& m) {
    return {{"narrow", QString::fromLatin1(m.narrowText.c_str())},
            {"wide", m.wideText},
            {"stamp", StampJson(m.receiveTime)},
            {"coding", m.coding},
            {"id", m.messageId},
            {"serial", m.serialNumber},
            {"total", m.totalPages},
            {"page", m.pageNumber},
            {"flag", m.complete}};
}

// Empty detail texts are listed too, because a text is known only by its place: the e-mail, for
// one, sits at kPbkEmail. Leaving out the empty ones would make a text in the wrong slot look
// right.
QJsonObject ContactJson(const PhoneBookItem& c) {
    QJsonArray details;
    for (const QString& t : c.GetDetails().texts)
        details.append(t);
    const auto& d = c.GetDetails();
    return {{"number", AddressJson(c.GetNumber())},
            {"name", c.GetName()},
            {"index", c.GetIndex()},
            {"storage", c.GetStorage()},
            {"details", details},
            {"birth", QJsonArray{d.birthYear, d.birthMonth, d.birthDay}},
            {"coding", c.GetNameCoding()}};
}

// T is the record class and has to be named by the caller; F is deduced from the function that
// turns one record into JSON. The same function is handed down to the subfolders, so one root's
// tree is taken to hold one kind of record. Records and subfolders go into separate arrays, each
// in the folder's own order.
template <class T, class F>
QJsonObject FolderJson(const FolderStore& f, F itemJson) {
    const FolderAttr a = f.GetAttr();
    QJsonArray items, folders;
    f.ForEachItemLocked<T>([&](T* item) { items.append(itemJson(*item)); });
    f.ForEachSubfolderLocked([&](FolderStore* c) { folders.append(FolderJson<T>(*c, itemJson)); });
    return {{"name", f.GetName()},
            {"attr", QJsonArray{qint64(a.a), qint64(a.b), qint64(a.image), qint64(a.selectedImage), a.f0,
                                a.f1, a.f2, a.f3, a.shown}},
            {"items", items},
            {"folders", folders}};
}

// The table's pairs go out as arrays of two numbers, since the keys of a JSON object can only be
// strings. They follow the order of the container.
QJsonObject TreeJson(const Doc& d) {
    QJsonArray pairs;
    for (const auto& [k, v] : d.table.pairs)
        pairs.append(QJsonArray{k, v});
    return {{"sms", FolderJson<SMSMessage>(d.sms, SmsJson)},
            {"cb", FolderJson<CbMessage>(d.cb, CbJson)},
            {"pbk", FolderJson<PhoneBookItem>(d.pbk, ContactJson)},
            {"table", QJsonObject{{"name", d.table.name}, {"pairs", pairs}}}};
}

// Counts the records and the folders below f, but not f itself. A root with one record and one
// subfolder that holds two records gives 1 + (1 + 2) = 4. Counting folders makes a folder that was
// read without any records visible too.
int CountAll(const FolderStore& f) {
    int n = f.GetItemCount();
    f.ForEachSubfolderLocked([&](FolderStore* c) { n += 1 + CountAll(*c); });
    return n;
}

// The table adds its pairs and one more for a name that isn't empty, so a document into which
// nothing was loaded gives 0. The test that cuts the file at every length relies on this sum
// growing, or staying, as more of the file is read.
int CountAll(const Doc& d) {
    return CountAll(d.sms) + CountAll(d.cb) + CountAll(d.pbk) + static_cast<int>(d.table.pairs.size()) +
           (d.table.name.isEmpty() ? 0 : 1);
}

// ---- sample records ----

PhoneBookItem* Contact(const QString& name, const std::string& digits, int type, int index) {
    // The caller owns the new contact: the tests hand it to a folder or hold it in a unique_ptr.
    // The plan is fixed at 1, while the type comes from the caller; the golden bytes below show
    // both in front of the digits.
    auto* c = new PhoneBookItem;
    c->SetName(name);
    SmsAddress a;
    a.type = type;
    a.plan = 1;
    a.digits = digits;
    c->SetNumber(a);
    c->SetIndex(index);
    return c;
}

// The generator is passed by reference, so repeated calls give different messages while one seed
// gives the same series again. The number and order of the draws are part of the sample: one more
// draw here changes all that follows from the same generator.
SMSMessage* Message(std::mt19937& rng) {
    auto* msg = new SMSMessage;
    SmsFields& m = msg->fields();
    std::uniform_int_distribution<int> byte(0, 255), small(0, 40);
    const int len = small(rng);
    // The remainder is 0 to 93, so the characters run from 32 to 125, all printable ASCII without
    // a zero. That matters to SmsJson, which reads this text only up to a zero.
    for (int i = 0; i < len; ++i)
        m.narrowText.push_back(static_cast<char>(byte(rng) % 94 + 32));
    // Gives 0 to 10 characters between U+0400 and U+04FF, which fit in no single-byte text and so
    // test the two-byte units of the file.
    for (int i = small(rng) / 4; i > 0; --i)
        m.wideText.append(QChar(static_cast<char16_t>(0x400 + byte(rng))));
    // Gives 0 to 5 bytes of any value, zero included, so a header read as a zero-terminated text
    // would come back too short.
    for (int i = small(rng) / 8; i > 0; --i)
        m.userDataHeader.push_back(static_cast<char>(byte(rng)));
    m.storage = byte(rng) % 2 ? QStringLiteral("PC") : QStringLiteral("SM");
    // Sets exactly one of the bits 0 to 6, so the status is a power of two from 1 to 64.
    m.status = 1 << (byte(rng) % 7);
    m.userTag = byte(rng) - 128;
    // The largest product is 255 * 1000003 = 255000765, which still fits an int. The digits
    // therefore vary in length from one to nine.
    m.peer.Assign(std::to_string(byte(rng) * 1000003), 0);
    m.smsc.Assign("+4917", 0);
    m.timeStamp.Parse("24/05/06 07:08:09");
    m.mr = static_cast<uint8_t>(byte(rng));
    m.coding = byte(rng) % 2 ? 8 : 0;
    // One segment of content, as the modem would have delivered it: a letter
    // per byte (coding 0) or UTF-16 big-endian units (coding 8). (A message
    // stored without any segment comes back from its EMS object with one
    // empty segment, so every sample has content.)
    std::string segment;
    for (int i = 1 + small(rng) / 2; i > 0; --i) {
        // With coding 8 a high byte goes in front of each letter, 04 or 00, so 04 61 is U+0461 and
        // 00 61 is a plain "a". The segment then has an even number of bytes, made of 1 to 21
        // whole units.
        if (m.coding == 8)
            segment.push_back(static_cast<char>(byte(rng) % 2 ? 0x04 : 0x00));
        segment.push_back(static_cast<char>('a' + byte(rng) % 26));
    }
    m.segments.push_back(segment);
    return msg;
}

// A tree of nested folders with every record kind and a table.
void FillRandom(Doc& d, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, 3);
    // A std::function, because the lambda has to call itself for the subfolders. Kind selects the
    // records of the tree: 0 for messages, 1 for broadcast pages, any other for contacts. Depth is
    // 0 for the root.
    std::function<void(FolderStore&, int, int)> fill = [&](FolderStore& f, int kind, int depth) {
        FolderAttr attr;
        attr.a = rng() % 3;
        attr.b = rng();
        attr.image = rng() % 9;
        attr.selectedImage = rng() % 9;
        attr.f0 = rng() % 2;
        attr.f3 = 1;
        attr.shown = rng() % 2;
        f.SetAttr(attr);
        // The letter outside ASCII makes sure that folder names are tested as wide text and not
        // only as plain letters.
        f.SetName(QStringLiteral("F%1 \u00e4").arg(rng() % 100));
        for (int i = pick(rng); i > 0; --i) {
            if (kind == 0)
                f.AddItem(Message(rng));
            else if (kind == 1) {
                auto* cb = new CbMessage;
                cb->narrowText = "page " + std::to_string(rng() % 1000);
                cb->messageId = static_cast<uint16_t>(rng());
                cb->complete = 1;
                f.AddItem(cb);
            } else {
                auto* c = Contact(QStringLiteral("N\u0416%1").arg(rng() % 50), std::to_string(rng()), 0,
                                  static_cast<int>(rng() % 250));
                c->Details().texts[kPbkEmail] = QStringLiteral("x@y.z");
                c->Details().birthYear = 1999;
                f.AddItem(c);
            }
        }
        // Folders at depth 0, 1 and 2 get up to three children and those at depth 3 get none. One
        // root thus has at most 1 + 3 + 9 + 27 = 40 folders with three records each, which keeps
        // the tests that load a tree thousands of times affordable.
        if (depth < 3) {
            for (int i = pick(rng); i > 0; --i) {
                auto* child = new FolderStore;
                // The child gets its name and attributes in the recursive call, before it is hung
                // into its parent.
                fill(*child, kind, depth + 1);
                f.AddSubfolder(child);
            }
        }
    };
    // The three trees and the table draw from one generator in turn, so a change to the message
    // samples also changes the pages, contacts and pairs made from the same seed.
    fill(d.sms, 0, 0);
    fill(d.cb, 1, 0);
    fill(d.pbk, 2, 0);
    d.table.name = QStringLiteral("46001");
    // The casts turn draws above 2147483647 into negative numbers, so keys and values of both
    // signs can occur in the table.
    for (int i = 0; i < 5; ++i)
        d.table.Insert(static_cast<int32_t>(rng()), static_cast<int32_t>(rng()));
}

// GoogleTest makes a new fixture for each test, so no file and no message carries over from one
// test to the next. Within a test they do carry over, which is why the loops over cases write the
// old file again and clear shown_ before each save.
class DataFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        EmsLibInit();  // as the program does at start-up (7 when done before)
        // The handler holds this pointer to the fixture, so it must not stay installed after the
        // test. The handler it replaces is kept for TearDown to put back.
        previous_ = SetAppMessageHandler([this](const QString& text) { shown_.push_back(text); });
    }
    void TearDown() override { SetAppMessageHandler(previous_); }

    QString Path() const { return dir_.path() + QStringLiteral("/TWL.bin"); }

    QTemporaryDir dir_;
    AppMessageHandler previous_;
    // The messages in the order they were shown. Tests compare the whole vector, so a message
    // shown twice fails as surely as one not shown.
    std::vector<QString> shown_;
};

// ---- golden bytes, written from the layout ----

constexpr char kHeaderHex[] = "54574c2050524f46494c4500 02000000 00000000";
// An empty root: tag, version 1, reserved, name "" (count 1, one zero unit),
// 21 attribute bytes, no items, no subfolders.
constexpr char kEmptyBlockHex[] =
    "4d464f4c 01000000 00000000 01000000 0000"
    "00000000 00000000 00000000 00000000 0000000000"
    "00000000 00000000";
// Ten bytes: the count 1 and one zero unit for the empty name, then a pair count of 0.
constexpr char kEmptyTableHex[] = "01000000 0000 00000000";

// The expected bytes come from the layout and not from the writer, so a mistake made alike in
// writing and reading is still found here, where a round trip would hide it.
TEST_F(DataFileTest, EmptyDocumentHasItsGoldenBytes) {
    Doc d;
    const std::string expected =
        Hex(std::string(kHeaderHex) + kEmptyBlockHex + kEmptyBlockHex + kEmptyBlockHex + kEmptyTableHex);
    // Checks the constants themselves before they are used. The header takes 12 + 4 + 4 = 20
    // bytes; an empty block takes 12 for tag, version and reserved word, 6 for the name, 21 for
    // the attributes and 8 for the two counts, which makes 47.
    EXPECT_EQ(expected.size(), 20u + 3 * 47 + 10);
    EXPECT_EQ(Image(d), expected);
}

// Gives each field of a contact a value of its own, so that a swap of two fields changes the
// bytes. Text counts include the closing zero: "Al" is written with count 3 and "+12" with count
// 4. The contact's block comes third, after the empty blocks of the two other roots.
TEST_F(DataFileTest, OneContactHasItsGoldenBytes) {
    Doc d;
    PhoneBookItem* c = Contact(QStringLiteral("Al"), "+12", 1, 5);
    c->SetStorage(QStringLiteral("PC"));
    c->Details().texts[kPbkEmail] = QStringLiteral("e");
    c->Details().birthYear = 1990;
    c->Details().birthMonth = 3;
    c->Details().birthDay = 4;
    c->SetNameCoding(1);
    d.pbk.AddItem(c);
    d.pbk.SetName(QStringLiteral("P"));
    FolderAttr attr;
    attr.image = 2;
    attr.f2 = 1;
    d.pbk.SetAttr(attr);
    d.table.name = QStringLiteral("T");
    // The larger key goes in first on purpose, so that the expected order, -2 before 9, can't come
    // from the order of insertion.
    d.table.Insert(9, -1);
    d.table.Insert(-2, 7);

    const std::string contactBlock =
        "4d464f4c 01000000 00000000"
        "02000000 5000 0000"                                        // name "P"
        "00000000 00000000 02000000 00000000 0000010000"            // attributes
        "01000000"                                                  // one item
        "01000000 01000000 04000000 2b313200"                       // number +12, international
        "03000000 4100 6c00 0000"                                   // name "Al"
        "05000000"                                                  // index 5
        "03000000 5000 4300 0000"                                   // storage "PC"
        "01000000 0000 01000000 0000 02000000 6500 0000"            // details: "", "", "e"
        "01000000 0000 01000000 0000 01000000 0000 01000000 0000"   // ... six more ""
        "01000000 0000 01000000 0000"
        "c607 03 04"                                                // born 1990-03-04
        "01"                                                        // name coding
        "00000000";                                                 // no subfolders
    // Table name "T" with count 2, then two pairs as signed little-endian numbers: feffffff is -2
    // with its value 7, and 09000000 is 9 with its value ffffffff, which is -1.
    const std::string table = "02000000 5400 0000 02000000 feffffff 07000000 09000000 ffffffff";
    EXPECT_EQ(Image(d), Hex(std::string(kHeaderHex) + kEmptyBlockHex + kEmptyBlockHex + contactBlock + table))
        << "pairs go out in ascending key order";
}

// ---- the independent reader and writer (python3 struct) ----

std::string ScriptPath() {
    // TWL_SOURCE_DIR has to be set in the environment of the test run, as the path is built
    // straight from its value.
    return std::string(getenv("TWL_SOURCE_DIR")) + "/app/core/tests/twl_bin.py";
}

// Runs the script on one file and returns the tree it prints. With "dump" it prints what it reads
// from the file; with "make" it writes a file at the path and prints what it put there. The quotes
// keep a path with spaces in one piece.
QJsonObject RunPython(const std::string& verb, const QString& path) {
    std::string out;
    const int status = tooltest::RunTool(
        std::string(TWL_PYTHON) + " " + ScriptPath() + " " + verb + " '" + path.toStdString() + "'", out);
    // These are EXPECT checks because ASSERT can only be used in a function that returns void.
    // After a failed run the output doesn't parse as an object, so the caller gets an empty one
    // and its comparison fails as well.
    EXPECT_EQ(status, 0) << out;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(out));
    EXPECT_TRUE(doc.isObject()) << out;
    return doc.object();
}

TEST_F(DataFileTest, IndependentReaderReadsWhatWeWrite) {
    Doc d;
    FillRandom(d, 7);
    // Records that go into the file exactly as they are (no EMS object, so
    // the stored segments stand).
    auto* child = new FolderStore;
    child->AddItem(Contact(QString(), "", 0, 1));
    d.pbk.AddSubfolder(child, QStringLiteral("Empty name"), FolderAttr{});
    // SaveStore empties the handset folders of the live document before it writes. The tree below
    // is therefore turned into JSON after the save: taken before it, it could hold records that
    // are not in the file.
    ASSERT_EQ(SaveStore(d.roots, dir_.path()), SaveResult::Saved);
    EXPECT_TRUE(shown_.empty());

    const QJsonObject theirs = RunPython("dump", Path());
    EXPECT_EQ(JsonDifference(theirs, TreeJson(d)), "");
}

// The other direction: the loader faces bytes that the program's writer had no part in. The tree
// must match what the script says it wrote, and writing it again must give the script's bytes, so
// nothing is lost or put in another form on the way through.
TEST_F(DataFileTest, WeReadWhatTheIndependentWriterWrites) {
    const QJsonObject theirs = RunPython("make", Path());
    Doc d;
    ASSERT_EQ(LoadStoreFile(Path(), d.roots), LoadResult::Loaded);
    EXPECT_EQ(JsonDifference(TreeJson(d), theirs), "");
    EXPECT_EQ(Difference(Image(d), FileBytes(Path())), "") << "saving what was loaded gives the same bytes";
}

// ---- round trips and damage ----

TEST_F(DataFileTest, RandomTreesRoundTrip) {
    // Both comparisons are needed. The JSON shows which field differs, while the second image also
    // covers bytes that the JSON doesn't show.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        Doc d;
        FillRandom(d, seed);
        const std::string bytes = Image(d);
        Doc back;
        ASSERT_EQ(Load(bytes, back), LoadResult::Loaded) << "seed " << seed;
        EXPECT_EQ(JsonDifference(TreeJson(back), TreeJson(d)), "") << "seed " << seed;
        EXPECT_EQ(Difference(Image(back), bytes), "") << "seed " << seed;
    }
}

// A record cut short keeps its construction time ("now") where its time
// stamps were not read: the last message and broadcast page read (the last
// in the order of the file) get one time in both trees, so that two loads of
// one cut file compare whatever the clock did between them.
void OneTimeForTheLastRecordsRead(Doc& a, Doc& b) {
    // Finds the last record of class T under a root. The second argument is a null pointer used
    // only for its type, because a generic lambda called this way can't be given T directly.
    auto last = [](const FolderStore& root, auto* type) {
        using T = std::remove_pointer_t<decltype(type)>;
        T* found = nullptr;
        std::function<void(const FolderStore&)> walk = [&](const FolderStore& f) {
            // Each record overwrites the one found before it, and a folder's own records are
            // visited before its subfolders, as they lie in the file. What remains at the end is
            // the record read last, the one a cut may have left unfinished.
            f.ForEachItemLocked<T>([&](T* item) { found = item; });
            f.ForEachSubfolderLocked([&](FolderStore* child) { walk(*child); });
        };
        walk(root);
        return found;
    };
    SmsTimeStamp fixed;
    fixed.Parse("2001/02/03 04:05:06");
    // The same fixed time goes into both trees, so the stamps of these last records take no part
    // in the comparison that follows. Their other fields still do, and so do the stamps of the
    // records before them.
    for (Doc* d : {&a, &b}) {
        if (SMSMessage* m = last(d->sms, static_cast<SMSMessage*>(nullptr)))
            m->fields().timeStamp = m->fields().secondStamp = fixed;
        if (CbMessage* page = last(d->cb, static_cast<CbMessage*>(nullptr)))
            page->receiveTime = fixed;
    }
}

// The file is read through a buffer refilled as the reading passes: records
// and texts that straddle its refills read as when all is at hand.
TEST_F(DataFileTest, ReadingInAnySizeOfStepGivesTheSameTree) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        Doc d;
        FillRandom(d, seed);
        const std::string bytes = Image(d);
        // Steps of one to three bytes split even a four-byte count over several refills, the
        // middle ones split texts and records at changing places, and 4096 is the step that Load
        // uses.
        for (const size_t chunk : {1, 2, 3, 5, 8, 13, 64, 4096}) {
            std::istringstream in(bytes);
            Doc back;
            ASSERT_EQ(LoadStore(in, back.roots, chunk), LoadResult::Loaded) << seed << ", " << chunk;
            EXPECT_EQ(JsonDifference(TreeJson(back), TreeJson(d)), "") << seed << ", " << chunk;
        }
        for (const size_t len : {bytes.size() / 3, bytes.size() - 1}) {  // cut short inside a step
            std::istringstream in(bytes.substr(0, len)), whole(bytes.substr(0, len));
            Doc back, inOneStep;
            EXPECT_EQ(LoadStore(in, back.roots, 7), LoadResult::Damaged);
            // The reference load takes all the bytes in one step, so nothing straddles a refill.
            // Its result isn't checked here, only the tree it leaves for the comparison.
            LoadStore(whole, inOneStep.roots, bytes.size());
            OneTimeForTheLastRecordsRead(back, inOneStep);
            EXPECT_EQ(JsonDifference(TreeJson(back), TreeJson(inOneStep)), "") << seed << ", " << len;
        }
    }
}

// Only the full length may load as Loaded; each shorter one has to be reported. The count of what
// was kept is compared with that of the cut one byte shorter, so a loader that drops a record
// already read fails at the exact length where it does so.
TEST_F(DataFileTest, CutAtEveryLengthKeepsWhatWasRead) {
    Doc d;
    FillRandom(d, 3);
    const std::string bytes = Image(d);
    ASSERT_GT(bytes.size(), 500u);
    int previous = 0;
    for (size_t len = 0; len < bytes.size(); ++len) {
        Doc cut;
        const LoadResult r = Load(bytes.substr(0, len), cut);
        // The header is 20 bytes long. Shorter files are refused as BadHeader with nothing loaded,
        // while a cut at exactly 20 has a whole header and is Damaged.
        if (len < 20) {
            EXPECT_EQ(r, LoadResult::BadHeader) << len;
            EXPECT_EQ(CountAll(cut), 0);
            continue;
        }
        EXPECT_EQ(r, LoadResult::Damaged) << len;
        const int n = CountAll(cut);
        EXPECT_GE(n, previous) << "a longer prefix never yields less, at " << len;
        previous = n;
    }
    // Without this check a loader that keeps nothing at all would pass the loop, as 0 is not less
    // than 0.
    EXPECT_GT(previous, 0);
    Doc whole;
    EXPECT_EQ(Load(bytes, whole), LoadResult::Loaded);
    EXPECT_EQ(CountAll(whole), CountAll(d));
}

// A message cut short before its time stamps carries the time it was loaded
// at, never zero stamps: at every length the file is cut to inside the
// message, each stamp is the file's or one taken during the load.
TEST_F(DataFileTest, AMessageCutBeforeItsStampsHasTheLoadsTime) {
    Doc d;
    auto* folder = new FolderStore;
    auto* m = new SMSMessage;
    m->fields().narrowText = std::string(400, 'x');  // the cuts before the stamps leave a record's least bytes
    m->fields().peer.Assign("+491511234567", 0);
    SmsTimeStamp old;
    ASSERT_TRUE(old.Parse("2001/02/03 04:05:06"));
    m->fields().timeStamp = m->fields().secondStamp = old;
    folder->AddItem(m);
    d.sms.AddSubfolder(folder, QStringLiteral("Inbox"), FolderAttr{});
    const std::string bytes = Image(d);
    // Equality is put together from the comparison in both directions, the only operator on time
    // stamps that this test uses.
    const auto same = [](const SmsTimeStamp& a, const SmsTimeStamp& b) { return a <= b && b <= a; };
    int cutBeforeStamps = 0;
    // Starts at 20 because shorter files fail at the header and yield no message. The clock is
    // read before and after each load, so a stamp set during the load must lie between the two,
    // however long the load takes.
    for (size_t len = 20; len < bytes.size(); ++len) {
        Doc cut;
        SmsTimeStamp before, after;
        before.SetNow();
        Load(bytes.substr(0, len), cut);
        after.SetNow();
        FolderStore* inbox = cut.sms.GetSubfolderAt(0);
        SMSMessage* back = nullptr;
        if (inbox) {
            FolderPos pos = inbox->GetFirstItemPos();
            back = pos ? inbox->GetNextItemAs<SMSMessage>(pos) : nullptr;
        }
        // At the short lengths the folder, or the message in it, hasn't been reached yet, so there
        // is no stamp to look at.
        if (!back)
            continue;
        for (const SmsTimeStamp* stamp : {&back->fields().timeStamp, &back->fields().secondStamp}) {
            if (same(*stamp, old))
                continue;
            ++cutBeforeStamps;
            EXPECT_TRUE(before <= *stamp) << "cut at " << len;
            EXPECT_TRUE(*stamp <= after) << "cut at " << len;
        }
    }
    // Proves that the loop met stamps that were not the file's. Otherwise it could pass without
    // having tested anything.
    EXPECT_GT(cutBeforeStamps, 0);
}

// The file is read through a small buffer: at every length it is cut to,
// the file gives what the stream gives.
TEST_F(DataFileTest, AFileCutAtEveryLengthReadsAsTheStreamDoes) {
    Doc d;
    FillRandom(d, 4);
    const std::string bytes = Image(d);
    ASSERT_GT(bytes.size(), 500u);
    for (size_t len = 0; len <= bytes.size(); ++len) {
        const std::string cut = bytes.substr(0, len);
        WriteFile(Path(), cut);
        Doc fromFile, fromStream;
        const LoadResult r = LoadStoreFile(Path(), fromFile.roots);
        // The file and the stream must give the same result, and the next check pins down which
        // one it is, so the two can't be wrong together. The loop includes the full length, where
        // the result has to be Loaded.
        ASSERT_EQ(r, Load(cut, fromStream)) << len;
        EXPECT_EQ(r, len == bytes.size() ? LoadResult::Loaded : len < 20 ? LoadResult::BadHeader : LoadResult::Damaged)
            << len;
        // Has to come before the images are made, since the time stamps are among the bytes
        // compared.
        OneTimeForTheLastRecordsRead(fromFile, fromStream);
        EXPECT_EQ(Difference(Image(fromFile), Image(fromStream)), "") << len;
    }
}

// A count or length field set to what no file can hold, at every offset of
// a file: the reading stops inside the bytes (the sanitizer build sees any
// read past them) with a result. (What follows a count read as 0 or less may
// be taken for other records: the format gives no lengths to find one's way
// back, so no more is asked of it.)
TEST_F(DataFileTest, AnyFieldSetToAHugeCountIsReadInsideTheBytes) {
    Doc d;
    FillRandom(d, 6);
    const std::string bytes = Image(d);
    ASSERT_GT(bytes.size(), 500u);
    // As signed 32-bit numbers these are -1, the largest, the most negative, the size of the file
    // itself and 65536. Between them they cover negative counts, counts far too large, and one
    // that is too large only when set against the bytes that remain.
    const uint32_t values[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, static_cast<uint32_t>(bytes.size()),
                               0x00010000u};
    for (size_t at = 0; at + 4 <= bytes.size(); ++at) {
        for (const uint32_t v : values) {
            std::string damaged = bytes;
            // Writes the value with its low byte first, as the file stores numbers: 0x00010000
            // goes in as 00 00 01 00.
            for (int i = 0; i < 4; ++i)
                damaged[at + i] = static_cast<char>(v >> (8 * i));
            Doc back;
            const LoadResult r = Load(damaged, back);
            ASSERT_TRUE(r == LoadResult::Loaded || r == LoadResult::Damaged || r == LoadResult::BadHeader)
                << at;
            // Compares the header's bytes instead of asking whether at is below 20, because a
            // write there may change nothing in the header. At offset 18 the value 0x00010000 puts
            // 00 00 over two bytes that are already zero, and its 01 lands past the header.
            if (damaged.compare(0, 20, bytes, 0, 20) != 0) {
                EXPECT_EQ(r, LoadResult::BadHeader) << "a changed header, at " << at;
            }
        }
    }
}

// A file of many of the reading buffer's fills, whole or cut inside a
// record, reads as the stream does.
TEST_F(DataFileTest, ALargeFileReadsAsTheStreamDoes) {
    Doc d;
    std::mt19937 rng(11);
    auto* folder = new FolderStore;
    for (int i = 0; i < 3000; ++i)
        folder->AddItem(Message(rng));
    d.sms.AddSubfolder(folder, QStringLiteral("Inbox"), FolderAttr{});
    const std::string whole = Image(d);
    // Makes sure that the sample really is longer than three stretches of 64 KiB; with a smaller
    // one the cuts below would test less than they seem to.
    ASSERT_GT(whole.size(), 3u * 64 * 1024);
    for (const size_t len : {whole.size(), whole.size() - 1, size_t{64 * 1024 + 7}, whole.size() / 2}) {
        const std::string bytes = whole.substr(0, len);
        WriteFile(Path(), bytes);
        Doc fromFile, fromStream;
        EXPECT_EQ(LoadStoreFile(Path(), fromFile.roots), len == whole.size() ? LoadResult::Loaded : LoadResult::Damaged);
        Load(bytes, fromStream);
        OneTimeForTheLastRecordsRead(fromFile, fromStream);
        EXPECT_EQ(Difference(Image(fromFile), Image(fromStream)), "") << len;
    }
}

// A folder's records reach it a batch at a time: with any one record of a
// folder of a few batches' worth damaged, from a file and from bytes in
// memory, the load keeps every record before it, in order, and the damaged
// one, as it did when each was added on its own.
TEST_F(DataFileTest, AFolderDamagedAtAnyRecordKeepsEveryRecordBeforeItInOrder) {
    constexpr int kRecords = 150;
    const auto text = [](int i) {
        // Adding 1000 and dropping the first digit pads with zeros: 7 becomes 1007 and then "007".
        // Equal lengths let the test compute where a record lies in the file.
        const std::string n = std::to_string(1000 + i);  // three digits after the 1, so every record is as long
        return "message " + n.substr(1);
    };
    Doc d;
    auto* folder = new FolderStore;
    for (int i = 0; i < kRecords; ++i) {
        auto* m = new SMSMessage;
        m->fields().narrowText = text(i);
        folder->AddItem(m);
    }
    d.sms.AddSubfolder(folder, QStringLiteral("Inbox"), FolderAttr{});
    const std::string whole = Image(d);
    // Every record is as long as the first: its text's count comes first.
    const size_t first = whole.find(text(0)) - 4;
    // The distance between the texts of two neighbouring records is the size of one record. The
    // check that follows confirms it with the last record: if the sizes differed, the offsets
    // computed in the loop would hit the wrong bytes.
    const size_t size = whole.find(text(1)) - whole.find(text(0));
    ASSERT_EQ(whole.find(text(kRecords - 1)) - 4, first + (kRecords - 1) * size);
    for (int damaged = 0; damaged < kRecords; ++damaged) {
        std::string bytes = whole;
        // The four bytes are the count 0x7FFFFFFF, low byte first, in place of the count of this
        // record's text.
        bytes.replace(first + damaged * size, 4, "\xff\xff\xff\x7f");  // a text longer than the file
        WriteFile(Path(), bytes);
        Doc fromFile, inMemory;
        EXPECT_EQ(LoadStoreFile(Path(), fromFile.roots), LoadResult::Damaged);
        EXPECT_EQ(Load(bytes, inMemory), LoadResult::Damaged);
        for (Doc* back : {&fromFile, &inMemory}) {
            const FolderStore* inbox = back->sms.GetSubfolderAt(0);
            ASSERT_NE(inbox, nullptr) << damaged;
            std::vector<std::string> texts;
            for (FolderPos pos = inbox->GetFirstItemPos(); pos;)
                texts.push_back(inbox->GetNextItemAs<SMSMessage>(pos)->fields().narrowText);
            // The damaged record counts as well: with damage at record 0 one message is kept, with
            // damage at 149 all 150. Its text is empty because the count in front of the text was
            // refused.
            ASSERT_EQ(texts.size(), static_cast<size_t>(damaged + 1)) << damaged;
            for (int i = 0; i < damaged; ++i)
                EXPECT_EQ(texts[i], text(i)) << damaged;
            EXPECT_EQ(texts[damaged], "") << damaged;
        }
    }
}

// The contact record read from bytes in memory reads what the stream
// reader reads, at every length it is cut to: the same fields, the same
// bytes taken, the same failure.
TEST_F(DataFileTest, ContactRecordsReadInPlaceAsFromAStream) {
    // ReadContactRecord exists for a stream and for a ByteReader, and the two have to stay in
    // step. The test runs both over the same bytes at each length and compares success, position
    // and fields, also after a failure, where the fields read before the cut must agree too.
    std::unique_ptr<PhoneBookItem> c(Contact(QStringLiteral("N\u0416 \u00e4"), "+49301234", 1, 17));
    c->Details().texts[kPbkEmail] = QStringLiteral("x@y.z");
    // Fills the last detail slot with a text that starts with U+FEFF, the byte order mark, so that
    // a conversion which swallows it shows up in the comparison with the original below.
    c->Details().texts[kPbkDetailTextCount - 1] = QString(QChar(0xFEFF)) + QStringLiteral("note");
    c->Details().birthYear = 1999;
    c->Details().birthMonth = 12;
    c->Details().birthDay = 31;
    c->SetNameCoding(2);
    c->SetStorage(QStringLiteral("SM"));
    std::ostringstream out;
    WriteContactRecord(out, *c);
    // Four more bytes after the record show whether a reader stops where the record ends. At the
    // end of the test exactly these four must be left.
    const std::string bytes = out.str() + "tail";
    for (size_t len = 0; len <= bytes.size(); ++len) {
        const std::string cut = bytes.substr(0, len);
        std::istringstream in(cut);
        PhoneBookItem fromStream, inPlace;
        ReadContactRecord(in, fromStream);
        twl::ByteReader reader(cut);
        ReadContactRecord(reader, inPlace);
        ASSERT_EQ(static_cast<bool>(reader), !in.fail()) << len;
        // Positions are compared only after a success, since tellg gives -1 on a stream that has
        // failed.
        if (reader) {
            EXPECT_EQ(static_cast<std::streamoff>(reader.Offset()), static_cast<std::streamoff>(in.tellg())) << len;
        }
        EXPECT_EQ(JsonDifference(ContactJson(inPlace), ContactJson(fromStream)), "") << len;
    }
    twl::ByteReader whole(bytes);
    PhoneBookItem back;
    ASSERT_TRUE(ReadContactRecord(whole, back));
    EXPECT_EQ(JsonDifference(ContactJson(back), ContactJson(*c)), "");
    EXPECT_EQ(whole.Left(), 4u);
}

// ---- files with subfolders under every root ----

// A tree with several subfolders under every root, nested ones and records
// in the roots themselves.
void FillWithSubfolders(Doc& d, unsigned seed) {
    // Adds its own folders behind the random ones, since a random root may have few subfolders or
    // none. The message folders get 5, 6 and 7 records and the contact folders 4, 5 and 6, so
    // folders that changed places would differ in size. The broadcast root gets an empty folder.
    FillRandom(d, seed);
    std::mt19937 rng(seed);
    for (int i = 0; i < 3; ++i) {
        auto* f = new FolderStore;
        for (int j = 0; j < 5 + i; ++j)
            f->AddItem(Message(rng));
        d.sms.AddSubfolder(f, QStringLiteral("S%1").arg(i), FolderAttr{});
        auto* c = new FolderStore;
        for (int j = 0; j < 4 + i; ++j)
            c->AddItem(Contact(QStringLiteral("C%1").arg(j), std::to_string(rng()), 0, j));
        d.pbk.AddSubfolder(c, QStringLiteral("P%1").arg(i), FolderAttr{});
    }
    d.cb.AddSubfolder(new FolderStore, QStringLiteral("empty"), FolderAttr{});
}

// Whole files of every shape load from the file to the tree that was saved,
// in the same order.
TEST_F(DataFileTest, AFileWithSubfoldersUnderEveryRootLoadsToItsTreeInOrder) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Doc d;
        FillWithSubfolders(d, seed);
        const std::string bytes = Image(d);
        WriteFile(Path(), bytes);
        Doc back;
        ASSERT_EQ(LoadStoreFile(Path(), back.roots), LoadResult::Loaded);
        EXPECT_EQ(JsonDifference(TreeJson(back), TreeJson(d)), "");
        EXPECT_EQ(Difference(Image(back), bytes), "");
    }
}

// A small tree of the same shape: a record in each root, two or three
// subfolders under each (one nested), a few records in each.
void FillSmallWithSubfolders(Doc& d) {
    // Kept small because the damage test loads the whole file twice for each cut and again for
    // each offset, so its time grows with the square of the file's size.
    std::mt19937 rng(9);
    d.sms.AddItem(Message(rng));
    for (int i = 0; i < 3; ++i) {
        auto* f = new FolderStore;
        for (int j = 0; j < 2; ++j)
            f->AddItem(Message(rng));
        // The nested folder sits in the middle subfolder, so the reading has to come back up from
        // it and go on with the one after it.
        if (i == 1) {
            auto* nested = new FolderStore;
            nested->AddItem(Message(rng));
            f->AddSubfolder(nested, QStringLiteral("N"), FolderAttr{});
        }
        d.sms.AddSubfolder(f, QStringLiteral("S%1").arg(i), FolderAttr{});
    }
    auto* pages = new FolderStore;
    auto* page = new CbMessage;
    page->narrowText = "page";
    pages->AddItem(page);
    d.cb.AddSubfolder(pages, QStringLiteral("B"), FolderAttr{});
    d.pbk.AddItem(Contact(QStringLiteral("R"), "1", 0, 1));
    for (int i = 0; i < 2; ++i) {
        auto* c = new FolderStore;
        for (int j = 0; j < 2; ++j)
            c->AddItem(Contact(QStringLiteral("C%1").arg(j), std::to_string(rng() % 1000), 0, j));
        d.pbk.AddSubfolder(c, QStringLiteral("P%1").arg(i), FolderAttr{});
    }
    d.table.name = QStringLiteral("46001");
    d.table.Insert(1, 2);
}

// Damage anywhere, inside a subfolder or between them: cut at every length,
// and a huge count at every offset. The file keeps the records read before
// the damage, in order, and nothing after it, as the stream of the same
// bytes does, with the same result.
TEST_F(DataFileTest, DamageAnywhereAmongSubfoldersKeepsWhatTheStreamKeeps) {
    Doc d;
    FillSmallWithSubfolders(d);
    const std::string bytes = Image(d);
    // The stream reader serves as the model: the file reader must give the same result and the
    // same tree, whatever that result is. The ASSERT inside leaves only this lambda, so the loops
    // go on to the next kind of damage.
    const auto check = [&](const std::string& damaged, const std::string& what) {
        WriteFile(Path(), damaged);
        Doc fromFile, fromStream;
        const LoadResult r = LoadStoreFile(Path(), fromFile.roots);
        ASSERT_EQ(r, Load(damaged, fromStream)) << what;
        OneTimeForTheLastRecordsRead(fromFile, fromStream);
        EXPECT_EQ(Difference(Image(fromFile), Image(fromStream)), "") << what;
    };
    for (size_t len = 0; len < bytes.size(); ++len)
        check(bytes.substr(0, len), "cut at " + std::to_string(len));
    // Starts behind the header, since a changed header loads nothing and would tell nothing about
    // subfolders.
    for (size_t at = 20; at + 4 <= bytes.size(); ++at) {
        std::string damaged = bytes;
        damaged.replace(at, 4, "\xFF\xFF\xFF\x7F", 4);
        check(damaged, "count at " + std::to_string(at));
    }
}

// ---- the auto-save's look for changes ----

// A document's folders as the pages leave them: the handset folders (whose
// records a running save leaves out) first, then the user's.
struct SavedDoc : Doc {
    // These pointers are shortcuts into the trees for the cases below; the folders hang under the
    // document's roots. A case that deletes a folder must not use its pointer afterwards.
    FolderStore *inbox = new FolderStore, *archive = new FolderStore, *simFolder = new FolderStore;
    FolderStore *pages = new FolderStore, *pcContacts = new FolderStore, *handsetContacts = new FolderStore;

    SavedDoc() {
        // From here on an image of this document leaves out the handset records but doesn't remove
        // them from the live folders, as a save does while the program is running.
        roots.omitHandset = true;
        std::mt19937 rng(21);
        auto* phone = new FolderStore;
        auto* handset = new FolderStore;
        d().sms.AddSubfolder(phone, QStringLiteral("Phone"), FolderAttr{});
        phone->AddSubfolder(handset, QStringLiteral("Handset"), FolderAttr{});
        // The handset folder is found by its place and not by its name: the first folder under the
        // messages' first folder, and the first one under the contacts. The order of these
        // AddSubfolder calls therefore matters.
        handset->AddSubfolder(simFolder, QStringLiteral("SIM"), FolderAttr{});
        simFolder->AddItem(Message(rng));
        d().sms.AddSubfolder(inbox, QStringLiteral("Inbox"), FolderAttr{});
        d().sms.AddSubfolder(archive, QStringLiteral("Archive"), FolderAttr{});
        for (int i = 0; i < 3; ++i) {
            SMSMessage* m = Message(rng);
            // The sample's status is random and might already be the read one, in which case
            // marking the message read would change nothing.
            m->fields().status = kSmsReceivedUnread;
            inbox->AddItem(m);
        }
        archive->AddItem(Message(rng));
        auto* page = new CbMessage;
        page->narrowText = "page";
        pages->AddItem(page);
        d().cb.AddSubfolder(pages, QStringLiteral("Pages"), FolderAttr{});
        d().pbk.AddSubfolder(handsetContacts, QStringLiteral("Handset"), FolderAttr{});
        handsetContacts->AddItem(Contact(QStringLiteral("Sim"), "111", 0, 1));
        d().pbk.AddSubfolder(pcContacts, QStringLiteral("PC"), FolderAttr{});
        pcContacts->AddItem(Contact(QStringLiteral("Anna"), "+4930123", 1, 1));
        pcContacts->AddItem(Contact(QStringLiteral("Ben"), "0170555", 0, 2));
        table.name = QStringLiteral("46001");
        // Key 1 starts at 0, so the case that sets it to 1 makes a real change and the case that
        // erases it has something to erase.
        table.Insert(1, 0);
    }
    Doc& d() { return *this; }
};

// Gives the folder's first record and leaves it in the folder. The folder must not be empty. The
// cases change the record through the returned pointer, as the program would.
template <class T>
T* First(FolderStore& f) {
    FolderPos pos = f.GetFirstItemPos();
    return f.GetNextItemAs<T>(pos);
}

// Every kind of change the pages and the agent make to what the file keeps
// moves the mark (a look for changes never misses one); making the image
// moves nothing (a look that saved sees nothing new at the next); a change
// to records a running save leaves out may be counted, but writes nothing.
TEST_F(DataFileTest, EveryChangeToWhatTheFileKeepsMovesTheMark) {
    // The two flags are separate because the mark may move without need but must not miss a
    // change: seen without written costs an image that turns out equal, while written without seen
    // would lose a change. The handset cases are of the first kind; no case is of the second.
    const struct {
        const char* what;
        std::function<void(SavedDoc&)> change;
        bool seen;     // the mark moves
        bool written;  // the image differs
    } cases[] = {
        {"nothing", [](SavedDoc&) {}, false, false},
        // messages
        {"a message filed", [](SavedDoc& d) { d.archive->AddItem(new SMSMessage); }, true, true},
        {"a message marked read",
         [](SavedDoc& d) { First<SMSMessage>(*d.inbox)->SetStatus(kSmsReceivedRead); }, true, true},
        {"a message's fields written",
         [](SavedDoc& d) { First<SMSMessage>(*d.inbox)->fields().status = kSmsReceivedRead; }, true, true},
        {"a message moved", [](SavedDoc& d) { d.inbox->MoveItem(First<SMSMessage>(*d.inbox), *d.archive); }, true, true},
        {"a message moved to the end of its own folder",
         [](SavedDoc& d) { d.inbox->MoveItem(First<SMSMessage>(*d.inbox), *d.inbox); }, true, true},
        {"one byte of a message's content",
         [](SavedDoc& d) {
             // Copies the segment out, flips the lowest bit of its first byte and puts it back
             // through Set. The flip gives a different byte whatever the sample holds, and the
             // length stays the same, so a mark that went by sizes alone would miss it.
             SmsSegments& segments = First<SMSMessage>(*d.archive)->fields().segments;
             std::string first(segments[0]);
             first[0] ^= 1;
             segments.Set(0, first);
         },
         true, true},
        {"a message's text", [](SavedDoc& d) { First<SMSMessage>(*d.archive)->SetTextW(QStringLiteral("new"), 1); },
         true, true},
        {"a message's number", [](SavedDoc& d) { First<SMSMessage>(*d.archive)->SetNumber(QStringLiteral("+4930999")); },
         true, true},
        {"a message's storage", [](SavedDoc& d) { First<SMSMessage>(*d.archive)->SetStorage(QStringLiteral("ME")); },
         true, true},
        {"a message replaced by its edited copy",
         [](SavedDoc& d) {
             // The edit is made on a copy outside the tree and reaches the document only by
             // assignment, so here it is the assignment that has to move the mark.
             SMSMessage edited = *First<SMSMessage>(*d.archive);
             edited.SetUserTag(12);
             *First<SMSMessage>(*d.archive) = edited;
         },
         true, true},
        {"a message deleted", [](SavedDoc& d) { d.archive->DeleteItem(First<SMSMessage>(*d.archive)); }, true, true},
        // contacts
        {"a contact added", [](SavedDoc& d) { d.pcContacts->AddItem(Contact(QStringLiteral("Cid"), "0301", 0, 3)); },
         true, true},
        {"a contact renamed, same length",
         [](SavedDoc& d) { First<PhoneBookItem>(*d.pcContacts)->SetName(QStringLiteral("Anne")); }, true, true},
        {"a contact's number and name",
         [](SavedDoc& d) {
             First<PhoneBookItem>(*d.pcContacts)->SetNameNumber(QStringLiteral("Anna"), QStringLiteral("+4930124"), 1);
         },
         true, true},
        {"a contact's e-mail edited",
         [](SavedDoc& d) { First<PhoneBookItem>(*d.pcContacts)->Details().texts[kPbkEmail] = QStringLiteral("a@b.c"); },
         true, true},
        {"a contact's location", [](SavedDoc& d) { First<PhoneBookItem>(*d.pcContacts)->SetIndex(9); }, true, true},
        {"a contact's name coding", [](SavedDoc& d) { First<PhoneBookItem>(*d.pcContacts)->SetNameCoding(2); }, true,
         true},
        {"a contact replaced by its edited copy",
         [](SavedDoc& d) {
             // The same path for a contact: the setter runs on a copy outside the tree, and only
             // the assignment touches the record that the file keeps.
             PhoneBookItem edited = *First<PhoneBookItem>(*d.pcContacts);
             edited.SetStorage(QStringLiteral("SM"));
             *First<PhoneBookItem>(*d.pcContacts) = edited;
         },
         true, true},
        {"a contact moved to the handset",
         [](SavedDoc& d) { d.pcContacts->MoveItem(First<PhoneBookItem>(*d.pcContacts), *d.handsetContacts); }, true,
         true},
        {"a contact deleted", [](SavedDoc& d) { d.pcContacts->DeleteItem(First<PhoneBookItem>(*d.pcContacts)); }, true,
         true},
        // cell broadcast
        {"a broadcast filed",
         [](SavedDoc& d) {
             auto* page = new CbMessage;
             page->narrowText = "another";
             d.pages->AddItem(page);
         },
         true, true},
        {"a broadcast page joined",
         [](SavedDoc& d) {
             CbMessage next;
             next.narrowText = " two";
             First<CbMessage>(*d.pages)->AppendPage(next);
         },
         true, true},
        {"a broadcast page deleted", [](SavedDoc& d) { d.pages->DeleteItem(First<CbMessage>(*d.pages)); }, true, true},
        // folders
        {"a new folder", [](SavedDoc& d) { d.archive->AddSubfolder(new FolderStore, QStringLiteral("New"), FolderAttr{}); },
         true, true},
        {"a folder renamed, same length", [](SavedDoc& d) { d.archive->SetName(QStringLiteral("Archivf")); }, true, true},
        {"a folder given its own name", [](SavedDoc& d) { d.archive->SetName(QStringLiteral("Archive")); }, false,
         false},
        {"a folder's attribute",
         [](SavedDoc& d) {
             FolderAttr a = d.archive->GetAttr();
             // The folder was added with a default FolderAttr, so setting this one attribute makes
             // it differ from what the mark saw.
             a.shown = 1;
             d.archive->SetAttr(a);
         },
         true, true},
        {"a folder removed",
         [](SavedDoc& d) {
             // RemoveSubfolder takes the folder out of the tree without deleting it, so the caller
             // has to. After this d.archive points to nothing usable.
             d.sms.RemoveSubfolder(d.archive);
             delete d.archive;
         },
         true, true},
        // the table
        {"a value in the table", [](SavedDoc& d) { d.table.pairs[1] = 1; }, true, true},
        {"a read mark added", [](SavedDoc& d) { d.table.Insert(7, 1); }, true, true},
        {"a read mark erased", [](SavedDoc& d) { d.table.pairs.erase(1); }, true, true},
        {"the table given another SIM", [](SavedDoc& d) { d.table.name = QStringLiteral("46002"); }, true, true},
        // Left out of every save while the program runs, so no change to write.
        {"a handset message", [](SavedDoc& d) { First<SMSMessage>(*d.simFolder)->fields().status = 5; }, true, false},
        {"a handset contact", [](SavedDoc& d) { First<PhoneBookItem>(*d.handsetContacts)->SetName(QStringLiteral("X")); },
         true, false},
        {"a handset contact added",
         [](SavedDoc& d) { d.handsetContacts->AddItem(Contact(QStringLiteral("Y"), "222", 0, 2)); }, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new document for each case, so that changes don't add up. Its generator has a fixed
        // seed, so all the cases start from the same contents.
        SavedDoc d;
        const DataFileMark mark = DataFileMark::Of(d.roots);
        EXPECT_FALSE(mark.Differs(d.roots));
        // The image is made between two looks at the mark to show that saving doesn't count as a
        // change. If it did, a periodic save would find something new each time it looked.
        const std::string before = StoreImage(d.roots);
        EXPECT_FALSE(mark.Differs(d.roots)) << "making the image is no change";

        c.change(d);
        EXPECT_EQ(mark.Differs(d.roots), c.seen);
        const std::string after = StoreImage(d.roots);
        EXPECT_EQ(after != before, c.written);
        // A mark taken after the change accepts the document as it now is, so a change is acted on
        // once and not again at each later look.
        const DataFileMark again = DataFileMark::Of(d.roots);
        EXPECT_FALSE(again.Differs(d.roots)) << "seen once";
    }
}

// Random bytes changed anywhere in a valid file: a result, never a crash
// or a runaway allocation (the sanitizer build checks the memory use).
TEST_F(DataFileTest, RandomDamageNeverCrashes) {
    Doc d;
    FillRandom(d, 9);
    const std::string bytes = Image(d);
    std::mt19937 rng(42);
    for (int round = 0; round < 300; ++round) {
        std::string damaged = bytes;
        // Changes one to four bytes at random places, about half of them to FF, which is likely to
        // make a count negative or huge. The generator's seed is fixed, so round 17 is the same
        // damage in each run.
        for (int i = 1 + static_cast<int>(rng() % 4); i > 0; --i)
            damaged[rng() % damaged.size()] = static_cast<char>(rng() % 2 ? rng() : 0xFF);
        Doc back;
        const LoadResult r = Load(damaged, back);
        EXPECT_TRUE(r == LoadResult::Loaded || r == LoadResult::Damaged || r == LoadResult::BadHeader);
    }
}

// A whole header with nothing behind it counts as damage and not as a bad header, and the loader
// itself shows the user no message. The document stays usable: its image is again a complete empty
// file of 20 + 3 * 47 + 10 = 171 bytes.
TEST_F(DataFileTest, HeaderOnlyFileLoadsNothingAndSavesCompleteBlocks) {
    Doc d;
    EXPECT_EQ(Load(Hex(kHeaderHex), d), LoadResult::Damaged);
    EXPECT_EQ(CountAll(d), 0);
    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(Image(d).size(), 20u + 3 * 47 + 10);
}

TEST_F(DataFileTest, BadHeadersLoadNothing) {
    const std::string good = Hex(std::string(kHeaderHex) + kEmptyBlockHex + kEmptyBlockHex + kEmptyBlockHex +
                                 kEmptyTableHex);
    struct Case {
        const char* name;
        // Offsets within the 20-byte header: the text with its closing zero takes bytes 0 to 11,
        // the version 12 to 15 and the reserved word 16 to 19.
        size_t offset;
        std::string bytes;
    };
    const Case cases[] = {
        {"magic", 0, "TWL PROFILF"},
        {"magic without its zero", 11, "X"},
        {"lower-case magic", 0, "twl"},
        {"version 1", 12, std::string("\x01", 1)},
        {"version 3", 12, std::string("\x03", 1)},
        {"reserved word", 16, std::string("\x01", 1)},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        bytes.replace(c.offset, c.bytes.size(), c.bytes);
        Doc d;
        // A name set before the load shows that the header is checked before anything in the
        // document is touched.
        d.sms.SetName(QStringLiteral("untouched"));
        EXPECT_EQ(Load(bytes, d), LoadResult::BadHeader) << c.name;
        EXPECT_EQ(d.sms.GetName(), QStringLiteral("untouched")) << c.name;
    }
    Doc d;
    EXPECT_EQ(Load(good, d), LoadResult::Loaded);
    // Bytes after the zero of the magic are not part of the text.
    std::string padded = good;
    padded[11] = '\0';
    EXPECT_EQ(Load(padded, d), LoadResult::Loaded);
}

TEST_F(DataFileTest, BytesAfterTheTableAreDamageAndTheTreeBeforeThemIsKept) {
    Doc d;
    FillRandom(d, 2);
    const std::string whole = Image(d);
    // A single zero byte, the start of another block and a complete second file: the loader has to
    // report each of them, even the one that would be valid by itself.
    for (const std::string& tail : {std::string(1, '\0'), std::string("MFOL"), whole}) {
        SCOPED_TRACE(tail.size());
        Doc back;
        EXPECT_EQ(Load(whole + tail, back), LoadResult::Damaged);
        EXPECT_EQ(JsonDifference(TreeJson(back), TreeJson(d)), "");
        WriteFile(Path(), whole + tail);
        Doc fromFile;
        EXPECT_EQ(LoadStoreFile(Path(), fromFile.roots), LoadResult::Damaged);
    }
}

TEST_F(DataFileTest, CountsBeyondTheFileStopTheReadingWithoutAllocating) {
    // A block for a folder named "A", complete up to its attributes. The cases add the counts, so
    // the damage lies right behind the last good field.
    const std::string block = "4d464f4c 01000000 00000000 02000000 4100 0000"
                              "00000000 00000000 00000000 00000000 0000000000";
    struct Case {
        const char* name;
        std::string hex;
    };
    const Case cases[] = {
        {"item count", std::string(kHeaderHex) + block + "ffffff7f"},
        {"subfolder count", std::string(kHeaderHex) + block + "00000000 ffffff7f" + kEmptyBlockHex},
        {"table count", std::string(kHeaderHex) + kEmptyBlockHex + kEmptyBlockHex + kEmptyBlockHex +
                            "02000000 5400 0000 ffffff7f 01000000 02000000"},
        {"name count", std::string(kHeaderHex) + "4d464f4c 01000000 00000000 ffffff7f 4100"},
    };
    for (const Case& c : cases) {
        Doc d;
        EXPECT_EQ(Load(Hex(c.hex), d), LoadResult::Damaged) << c.name;
        // The root stays empty in all the cases. For the subfolder count that holds although one
        // whole empty block follows it: the count is refused before a subfolder is read.
        EXPECT_EQ(d.sms.GetItemCount() + d.sms.GetSubfolderCount(), 0) << c.name;
    }
    Doc d;
    Load(Hex(std::string(kHeaderHex) + block + "ffffff7f"), d);
    EXPECT_EQ(d.sms.GetName(), QStringLiteral("A")) << "what came before the damage stays";
}

TEST_F(DataFileTest, NestingBeyondTheLimitIsDamage) {
    std::string hex = kHeaderHex;
    // A folder without records that announces one subfolder. Putting these one after another makes
    // each the child of the one before, and the chain goes ten levels past the limit.
    const char* open = "4d464f4c 01000000 00000000 01000000 0000"
                       "00000000 00000000 00000000 00000000 0000000000 00000000 01000000";
    for (int i = 0; i < kMaxFolderDepth + 10; ++i)
        hex += open;
    Doc d;
    EXPECT_EQ(Load(Hex(hex), d), LoadResult::Damaged);
    int depth = 0;
    // Counts the levels below the root. The folders down to the limit are kept and only the deeper
    // ones are refused, so the depth comes to exactly kMaxFolderDepth.
    for (FolderStore* f = &d.sms; f->GetSubfolderCount() > 0; f = f->GetSubfolderAt(0))
        ++depth;
    EXPECT_EQ(depth, kMaxFolderDepth);
}

// Under each root an empty first folder (the handset's, which a save
// empties), a chain of folders down to the given depth with a record in its
// deepest folder, then a folder with a record after the chain (what a loader
// that stopped at the chain would lose).
void MakeChains(Doc& d, int depth) {
    // Under each root the empty folder is number 0, the chain number 1 and the folder after it
    // number 2; the writer's test relies on these places. The record type is left to makeRecord,
    // so one lambda serves all three roots.
    auto chain = [depth](FolderStore& root, auto makeRecord) {
        root.AddSubfolder(new FolderStore, QStringLiteral("handset"), FolderAttr{});
        FolderStore* f = &root;
        for (int i = 0; i < depth; ++i) {
            auto* child = new FolderStore;
            f->AddSubfolder(child, QStringLiteral("level %1").arg(i + 1), FolderAttr{});
            f = child;
        }
        f->AddItem(makeRecord());
        auto* after = new FolderStore;
        after->AddItem(makeRecord());
        root.AddSubfolder(after, QStringLiteral("after"), FolderAttr{});
        return f;
    };
    chain(d.sms, [] { return new SMSMessage; });
    chain(d.cb, [] { return new CbMessage; });
    chain(d.pbk, [] { return Contact(QStringLiteral("deep"), "5", 0, 1); });
}

TEST_F(DataFileTest, WriterRefusesNestingTheLoaderWouldCut) {
    {
        Doc d;
        MakeChains(d, kMaxFolderDepth);
        const std::string image = Image(d);
        Doc back;
        ASSERT_EQ(Load(image, back), LoadResult::Loaded) << "the deepest allowed tree reads whole";
        // The sum is the empty first folder, the kMaxFolderDepth folders of the chain, the folder
        // after it and two contacts. The root itself isn't counted.
        EXPECT_EQ(CountAll(back.pbk), kMaxFolderDepth + 4) << "three folders and a chain, two contacts";
        EXPECT_EQ(back.pbk.GetSubfolderAt(2)->GetName(), QStringLiteral("after"));
        EXPECT_EQ(Image(back), image);
    }
    // Goes through the roots by pointer to member, so that a depth check missing for just one of
    // the three would be found.
    for (FolderStore Doc::*root : {&Doc::sms, &Doc::cb, &Doc::pbk}) {
        Doc d;
        MakeChains(d, kMaxFolderDepth);
        // Number 0 is the empty first folder, so the chain begins at 1. One more folder at its end
        // is the smallest step over the limit.
        FolderStore* deepest = (d.*root).GetSubfolderAt(1);
        while (deepest->GetSubfolderCount() > 0)
            deepest = deepest->GetSubfolderAt(0);
        deepest->AddSubfolder(new FolderStore, QStringLiteral("one too deep"), FolderAttr{});

        std::ostringstream out;
        // The refusal shows only in the state of the stream, so whoever calls WriteStore has to
        // test the stream before using what was written.
        WriteStore(out, d.roots);
        EXPECT_FALSE(out) << "a tree the loader would cut is not written";

        const std::string old = "the old file, whole";
        WriteFile(Path(), old);
        shown_.clear();
        // The space check says yes whatever is asked, so the save can't fail for lack of room on
        // the test machine and the failure must come from the depth.
        const DataFileIo roomy{[](const QString&, uint64_t) { return true; }, {}};
        EXPECT_EQ(SaveStore(d.roots, dir_.path(), roomy), SaveResult::WriteFailed);
        EXPECT_TRUE(FileBytes(Path()) == old) << "the old file stays";
        EXPECT_EQ(shown_, std::vector<QString>{QString::fromLatin1(kSaveFailedText)});
    }
}

// ---- saving ----

void MakeHandsetFolders(Doc& d) {
    // Messages: root -> first folder -> handset folder -> its folders.
    auto* top = new FolderStore;
    // The handset's Inbox holds two messages and the PC Inbox one, so the tests can tell by number
    // which folder was emptied.
    auto* handset = new FolderStore;
    auto* inbox = new FolderStore;
    auto* pcInbox = new FolderStore;
    inbox->AddItem(new SMSMessage);
    inbox->AddItem(new SMSMessage);
    pcInbox->AddItem(new SMSMessage);
    handset->AddSubfolder(inbox, QStringLiteral("Inbox"), FolderAttr{});
    top->AddSubfolder(handset, QStringLiteral("Handset"), FolderAttr{});
    top->AddSubfolder(pcInbox, QStringLiteral("PC Inbox"), FolderAttr{});
    d.sms.AddSubfolder(top, QStringLiteral("Messages"), FolderAttr{});
    // Contacts: the first folder is the handset folder.
    auto* pbHandset = new FolderStore;
    pbHandset->AddItem(Contact(QStringLiteral("sim"), "1", 0, 1));
    auto* sub = new FolderStore;
    sub->AddItem(Contact(QStringLiteral("sim2"), "2", 0, 2));
    pbHandset->AddSubfolder(sub);
    auto* pc = new FolderStore;
    pc->AddItem(Contact(QStringLiteral("pc"), "3", 0, 3));
    d.pbk.AddSubfolder(pbHandset, QStringLiteral("Handset Folder"), FolderAttr{});
    d.pbk.AddSubfolder(pc, QStringLiteral("PC Folder"), FolderAttr{});
    // Puts something into the index, so that a test can see whether clearing the handset folder
    // empties it.
    d.index.Add(QStringLiteral("SM"), 4);
}

TEST_F(DataFileTest, ATreeTooDeepToWriteMakesNoImage) {
    Doc d;
    MakeChains(d, kMaxFolderDepth + 1);
    // An empty string is the sign that no image could be made. Even an empty document gives 171
    // bytes, so it can't be mistaken for one.
    EXPECT_TRUE(StoreImage(d.roots).empty());
}

TEST_F(DataFileTest, SaveLeavesOutTheHandsetRecordsButKeepsTheirFolders) {
    Doc d;
    MakeHandsetFolders(d);
    twl::TraceCapture trace;
    ASSERT_EQ(SaveStore(d.roots, dir_.path()), SaveResult::Saved);
    // Clearing the handset contacts also resets the state that goes with them in the live
    // document: the download no longer counts as complete and the index is empty.
    EXPECT_FALSE(d.downloadComplete);
    EXPECT_TRUE(d.index.IsEmpty());
    EXPECT_NE(trace.text().find("[PHB ISSUE] Set m_bDownloadComplete to FALSE: ClearHandsetFolder()\n"),
              std::string::npos);

    Doc back;
    ASSERT_EQ(LoadStoreFile(Path(), back.roots), LoadResult::Loaded);
    FolderStore* top = back.sms.GetSubfolderAt(0);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->GetSubfolderAt(0)->GetSubfolderAt(0)->GetName(), QStringLiteral("Inbox"));
    EXPECT_EQ(top->GetSubfolderAt(0)->GetSubfolderAt(0)->GetItemCount(), 0);
    EXPECT_EQ(top->GetSubfolderAt(1)->GetItemCount(), 1) << "PC-side messages are kept";
    EXPECT_EQ(back.pbk.GetSubfolderAt(0)->GetName(), QStringLiteral("Handset Folder"));
    // CountAll includes folders, so 0 means that the subfolder in the contacts' handset folder is
    // gone along with its records. On the message side the handset's Inbox stays and only its
    // messages go.
    EXPECT_EQ(CountAll(*back.pbk.GetSubfolderAt(0)), 0);
    EXPECT_EQ(back.pbk.GetSubfolderAt(1)->GetItemCount(), 1);
}

TEST_F(DataFileTest, RunningSaveWritesWhatSaveStoreWritesAndLeavesTheHandsetAlone) {
    Doc running, closing;
    MakeHandsetFolders(running);
    MakeHandsetFolders(closing);
    running.roots.omitHandset = true;
    const std::string image = Image(running);
    // Two ways to the same bytes: the running document skips the handset records while writing,
    // the closing one removes them first. If the two drifted apart, the file would depend on which
    // kind of save came last.
    ClearHandsetFolder(closing.roots);
    EXPECT_EQ(Difference(image, Image(closing)), "");
    // The live folders and the phonebook state are untouched.
    FolderStore* handset = running.sms.GetSubfolderAt(0)->GetSubfolderAt(0);
    EXPECT_EQ(handset->GetSubfolderAt(0)->GetItemCount(), 2);
    // Three is the contact "sim", the subfolder and the contact "sim2" in it: all are still there
    // in the live tree although the image left them out.
    EXPECT_EQ(CountAll(*running.pbk.GetSubfolderAt(0)), 3);
    EXPECT_TRUE(running.downloadComplete);
    EXPECT_FALSE(running.index.IsEmpty());
    // The image goes to disk whole through ReplaceDataFile.
    ASSERT_TRUE(ReplaceDataFile(dir_.path(), image));
    EXPECT_EQ(FileBytes(Path()), image);
    // Looks for names with and without a leading dot. QDir leaves hidden files out unless
    // QDir::Hidden is given, so a leftover starting with a dot would otherwise go unseen.
    EXPECT_TRUE(QDir(dir_.path()).entryList({"TWL.bin.*", ".TWL.bin.*"}, QDir::Files | QDir::Hidden).isEmpty())
        << "no temporary file left";
}

// A write that fails after its first bytes, with the error given.
std::function<ssize_t(int, const void*, size_t)> FailingWrite(int error) {
    // Copies of a std::function copy the lambda, and the shared counter makes them count together.
    // The count isn't reset between saves, so a second save with the same function fails at its
    // first write already.
    auto calls = std::make_shared<int>(0);
    return [calls, error](int fd, const void* p, size_t n) -> ssize_t {
        if (++*calls > 1) {
            // Sets errno as the system call does, because the text told to the user is chosen from
            // it.
            errno = error;
            return -1;
        }
        // Writes at most 30 bytes, so the first call is a short write and the saver has to come
        // back for the rest, where it meets the error.
        return ::write(fd, p, std::min<size_t>(n, 30));
    };
}

TEST_F(DataFileTest, FailedSavesKeepTheOldFileAndSayWhatHappened) {
    const std::string old = "the old file, whole";
    const auto roomy = [](const QString&, uint64_t) { return true; };
    struct Case {
        const char* name;
        DataFileIo io;
        SaveResult result;
        QString text;
    };
    // The result and the text are chosen separately. A full disk or a used-up quota found while
    // writing is WriteFailed but gets the no-space text, a refused permission gets the general
    // text, and other errors are named in the system's words. A write that returns 0 sets no error
    // and is told as EIO.
    const Case cases[] = {
        {"no space", {[](const QString&, uint64_t) { return false; }, {}}, SaveResult::NoSpace, kNoDiskSpaceText},
        {"disk full while writing", {roomy, FailingWrite(ENOSPC)}, SaveResult::WriteFailed, kNoDiskSpaceText},
        {"quota used up while writing", {roomy, FailingWrite(EDQUOT)}, SaveResult::WriteFailed, kNoDiskSpaceText},
        {"no permission", {roomy, FailingWrite(EACCES)}, SaveResult::WriteFailed, kSaveFailedText},
        {"file too large", {roomy, FailingWrite(EFBIG)}, SaveResult::WriteFailed,
         "Failed to save user data: " + QString::fromLocal8Bit(strerror(EFBIG)) + "."},
        {"write gives nothing", {roomy, [](int, const void*, size_t) -> ssize_t { return 0; }},
         SaveResult::WriteFailed, "Failed to save user data: " + QString::fromLocal8Bit(strerror(EIO)) + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Path(), old);
        shown_.clear();
        Doc d;
        FillRandom(d, 5);
        EXPECT_EQ(SaveStore(d.roots, dir_.path(), c.io), c.result);
        EXPECT_EQ(FileBytes(Path()), old);
        EXPECT_EQ(shown_, std::vector<QString>{c.text});
        EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("TWL.bin")})
            << "no temporary file is left";
        // Told where the caller says, and nowhere else.
        shown_.clear();
        QStringList told;
        // The copy differs only in tell. With it set, the text goes there and the program's own
        // message handler must get nothing, hence the cleared shown_ before this second save.
        DataFileIo io = c.io;
        io.tell = [&told](const QString& text) { told << text; };
        EXPECT_EQ(SaveStore(d.roots, dir_.path(), io), c.result);
        EXPECT_EQ(told, QStringList{c.text});
        EXPECT_TRUE(shown_.empty());
    }
}

// The room a save asks for is the room the file takes: a small volume with
// room for it saves, and one without says so.
TEST_F(DataFileTest, TheSpaceCheckAsksForTheFilesOwnSize) {
    Doc d;
    FillRandom(d, 5);
    ClearHandsetFolder(d.roots);  // as the save does first
    const std::string image = Image(d);
    const struct {
        const char* volume;
        uint64_t available;
        SaveResult result;
    } cases[] = {
        {"8 MiB free", 8ull << 20, SaveResult::Saved},
        {"the file and the margin", image.size() + kFreeSpaceMargin + 1, SaveResult::Saved},
        {"the file without the margin", image.size() + kFreeSpaceMargin, SaveResult::NoSpace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume);
        QFile::remove(Path());
        shown_.clear();
        std::vector<uint64_t> asked;
        const DataFileIo io{[&](const QString&, uint64_t bytes) {
                                asked.push_back(bytes);
                                return FreeSpaceSuffices(c.available, bytes);
                            },
                            {}};
        EXPECT_EQ(SaveStore(d.roots, dir_.path(), io), c.result);
        // The check must be asked once, with the size of the image to the byte. The handset
        // records were cleared above, so this image is the one that the save writes.
        EXPECT_EQ(asked, std::vector<uint64_t>{image.size()});
        EXPECT_EQ(QFile::exists(Path()), c.result == SaveResult::Saved);
        EXPECT_EQ(shown_.empty(), c.result == SaveResult::Saved);
    }
}

TEST_F(DataFileTest, SaveIntoADirectoryThatCannotTakeTheFileFails) {
    // A plain file used as a directory makes the system answer ENOTDIR, where a missing directory
    // gives ENOENT.
    WriteFile(dir_.path() + QStringLiteral("/plain"), "x");
    const struct {
        QString dir;
        QString told;
    } cases[] = {
        {dir_.path() + QStringLiteral("/missing"), SaveFailureText(SaveResult::WriteFailed, ENOENT)},
        {dir_.path() + QStringLiteral("/plain"), SaveFailureText(SaveResult::WriteFailed, ENOTDIR)},
        {QString(), QString::fromLatin1(kSaveFailedText)},  // no program directory
    };
    const DataFileIo roomy{[](const QString&, uint64_t) { return true; }, {}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir.toStdString());
        shown_.clear();
        Doc d;
        EXPECT_EQ(SaveStore(d.roots, c.dir, roomy), SaveResult::WriteFailed);
        EXPECT_EQ(shown_, std::vector<QString>{c.told});
    }
    // The cases above compare the message with SaveFailureText itself, so this checks separately
    // that the text really holds the system's words for the error.
    EXPECT_TRUE(SaveFailureText(SaveResult::WriteFailed, ENOENT).contains(QString::fromLocal8Bit(strerror(ENOENT))));
}

// Runs f with the permission bits in force: as it is for a normal user; for
// root (who writes through them) in a child process that has become the
// unprivileged user "nobody". f's result is the exit code.
int RunWithoutPrivilege(const std::function<int()>& f) {
    // A normal user needs no child process, so f runs directly. In the child, failed checks and
    // changed variables would not reach the parent, so f has to put all it learns into its exit
    // code.
    if (geteuid() != 0)
        return f();
    const pid_t pid = fork();
    if (pid == 0) {
        // The group is changed first, because after setuid the process no longer has the right to
        // change it. Code 99 means that the change of user failed and f didn't run.
        const int code = setgid(65534) == 0 && setuid(65534) == 0 ? f() : 99;
        // _exit ends the child without running exit handlers or flushing output buffers copied
        // from the parent, which would otherwise happen twice.
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Code 98 means that the child didn't end by itself, for example because of a signal. Both
    // special codes differ from the 0 and 1 of the caller's function, so a failure shows where it
    // arose.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

TEST_F(DataFileTest, SaveIntoADirectoryWithoutWritePermissionKeepsTheOldFile) {
    const QString locked = dir_.path() + QStringLiteral("/locked");
    QDir().mkdir(locked);
    WriteFile(locked + QStringLiteral("/TWL.bin"), "old");
    ::chmod(dir_.path().toLocal8Bit().constData(), 0755);
    ::chmod(locked.toLocal8Bit().constData(), 0555);
    ::chmod((locked + QStringLiteral("/TWL.bin")).toLocal8Bit().constData(), 0644);
    const int code = RunWithoutPrivilege([&] {
        Doc d;
        const DataFileIo roomy{[](const QString&, uint64_t) { return true; }, {}};
        const SaveResult r = SaveStore(d.roots, locked, roomy);
        // Read inside the function because in a child process the message lands in the child's
        // copy of shown_, where the test can't see it.
        const bool told = shown_ == std::vector<QString>{QString::fromLatin1(kSaveFailedText)};
        return r == SaveResult::WriteFailed && told ? 0 : 1;
    });
    ::chmod(locked.toLocal8Bit().constData(), 0700);
    EXPECT_EQ(code, 0) << "the save failed and said so";
    EXPECT_EQ(FileBytes(locked + QStringLiteral("/TWL.bin")), "old");
    EXPECT_EQ(QDir(locked).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("TWL.bin")});
}

TEST_F(DataFileTest, SaveReplacesTheOldFileWhole) {
    // If the new data were written over the old in place, the rest of a longer old file would stay
    // behind it, and the load below would report Damaged because of the bytes after the table.
    WriteFile(Path(), std::string(100000, 'x'));
    Doc d;
    FillRandom(d, 11);
    const DataFileIo roomy{[](const QString&, uint64_t) { return true; }, {}};
    ASSERT_EQ(SaveStore(d.roots, dir_.path(), roomy), SaveResult::Saved);
    Doc back;
    ASSERT_EQ(LoadStoreFile(Path(), back.roots), LoadResult::Loaded);
    EXPECT_EQ(JsonDifference(TreeJson(back), TreeJson(d)), "");
    EXPECT_EQ(LoadStoreFile(dir_.path() + QStringLiteral("/nothing.bin"), back.roots), LoadResult::Missing);
}

}  // namespace
