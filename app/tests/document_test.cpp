// The document without a window: settings, data file and default folders at
// start-up, what it writes at shut-down, the voice port, and the lookups.

#include "app/document.h"
#include "app/core/core_services.h"
#include "app/manager_adapters.h"

#include "managers/conn_mgr.h"
#include "managers/dev_mgr.h"
#include "managers/ndis_mgr.h"
#include "managers/ppp_mgr.h"
#include "managers/secret_store.h"
#include "managers/sim_dial_backend.h"
#include "managers/sim_voice_audio.h"
#include "managers/voice_mgr.h"
#include "managers/scsi_transport.h"
#include "modem/agent/session/brenvik.h"
#include "modem/data/phonebook_item.h"
#include "modem/data/sms_message.h"
#include "modem/link/base_services.h"
#include "modem/link/tests/program_home.h"
#include "platform/ini.h"
#include "platform/msg_loop.h"
#include "platform/paths.h"
#include "tools/modemsim/simulator.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include "app/ui/tests/qt_print.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class ScriptedVoice : public VoiceService {
public:
    bool Init(twl::HWND) override { return true; }
    bool AttachPort(int com) override {
        attempts.push_back(com);
        return attachWorks;
    }
    void ReleasePort() override { ++released; }
    bool attachWorks = false;
    std::vector<int> attempts;
    int released = 0;
};

QStringList SubfolderNames(const FolderStore& root) {
    QStringList names;
    for (int i = 0; i < root.GetSubfolderCount(); ++i) {
        names << root.GetSubfolderAt(i)->GetName();
    }
    return names;
}

PhoneBookItem* Contact(const QString& name, const QString& number) {
    auto* item = new PhoneBookItem;
    item->SetNameNumber(name, number, 0);
    return item;
}

}  // namespace

void PrintTo(const DialProfile& p, std::ostream* os) {
    *os << '{' << p.name.toStdString() << ", " << p.apn.toStdString() << ", " << p.number.toStdString() << ", "
        << p.username.toStdString() << ", " << (p.password.isEmpty() ? "no password" : "a password") << '}';
}

namespace {

// The dial-up manager over a simulated dial service, its passwords in a
// file of the program directory; no WiFi or network-interface manager.
class DialupOnlyFactory : public ConnMgrFactory {
public:
    explicit DialupOnlyFactory(QString dir) : dir_(std::move(dir)) {}
    std::unique_ptr<DialupConnMgr> CreateDialup() override {
        CPppMgr::Deps deps;
        deps.backend = std::make_unique<SimDialBackend>();
        deps.store = std::make_unique<DialStore>(nullptr, twl::MakeFileSecretStore(Secrets(dir_)));
        return std::make_unique<CPppMgr>(std::move(deps));
    }
    std::unique_ptr<WiFiConnMgr> CreateWiFi() override { return nullptr; }
    std::unique_ptr<NdisConnMgr> CreateNdis(NdisKind) override { return nullptr; }
    static std::string Secrets(const QString& dir) { return (dir + "connection.secrets").toStdString(); }

private:
    QString dir_;
};

class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        home.Enter();
        twl::ResetProgramDirForTests();
        // No modem: an empty sysfs tree.
        ASSERT_TRUE(sysfs.isValid());
        setenv("TWL_SYSFS_ROOT", qPrintable(sysfs.path()), 1);
    }
    void TearDown() override {
        doc.reset();
        unsetenv("TWL_SYSFS_ROOT");
        home.Leave();
        twl::ResetProgramDirForTests();
    }
    twl::CTwlDoc& MakeDoc(std::unique_ptr<ConnService> conn = nullptr) {
        auto v = std::make_unique<ScriptedVoice>();
        voice = v.get();
        doc = std::make_unique<twl::CTwlDoc>(loop, TheConnection(), devMgr, std::move(v), std::move(conn));
        return *doc;
    }

    ProgramHome home;
    QTemporaryDir sysfs;
    twl::ManualLoop loop;
    SgIoTransport transport;
    DevMgr devMgr{transport, "TWL_DOC_TEST_DEVICE"};
    ScriptedVoice* voice = nullptr;
    std::unique_ptr<twl::CTwlDoc> doc;
};

// The connections with the older network-interface manager alone, which
// follows the agent's reports and deregisters from it when it stops.
class XpNdisConnections : public AbsentConnections {
public:
    XpNdisConnections(twl::MessageLoop& loop, std::function<CBrenvik*()> agent)
        : xp_(std::make_unique<CNdisXpMgr>(loop, std::move(agent))) {}
    void Init() override { xp_->Init(nullptr); }

private:
    std::unique_ptr<CNdisXpMgr> xp_;
};

// The managers stop before the agent they use goes (the sanitizers see a
// use of the freed agent otherwise).
TEST_F(DocumentTest, TheManagersStopBeforeTheAgentGoes) {
    twl::CTwlDoc* made = nullptr;
    twl::CTwlDoc& d =
        MakeDoc(std::make_unique<XpNdisConnections>(loop, [&made] { return made ? &made->GetAgent() : nullptr; }));
    made = &d;
    ASSERT_TRUE(d.OnNewDocument(nullptr));
    loop.RunPending();
    doc.reset();
}

TEST_F(DocumentTest, FirstStartWithoutFilesMakesTheDefaultFolders) {
    twl::CTwlDoc& d = MakeDoc();
    ASSERT_TRUE(d.OnNewDocument(nullptr));
    EXPECT_EQ(d.m_nActivePage, 32771);
    EXPECT_EQ(d.m_nAutoDisconn, 0);
    EXPECT_EQ(SubfolderNames(d.PbStore()),
              (QStringList{"Handset Folder", "PC Folder", "Trash Can"}));
    EXPECT_EQ(SubfolderNames(d.CallStore()),
              (QStringList{"Missed Calls", "Received Calls", "Dialled Calls"}));
    const FolderAttr pc = d.PbStore().GetSubfolderAt(1)->GetAttr();
    EXPECT_EQ(pc.image, 1u);
    EXPECT_EQ((std::array<int, 5>{pc.f0, pc.f1, pc.f2, pc.f3, pc.shown}), (std::array<int, 5>{1, 0, 1, 1, 1}));
    EXPECT_EQ(d.AtPort(), -1);
}

// A stored page number that names no page, up to the largest int, shows
// the main page (no overflow on the way).
TEST_F(DocumentTest, AStoredPageOutsideThePagesShowsTheNearestPage) {
    const struct {
        const char* stored;
        int page;
    } cases[] = {{"3", 32774}, {"5", 32776}, {"6", 32776}, {"-1", 32771}, {"2147483647", 32776},
                 {"4294967295", 32771}, {"-2147483648", 32771}};
    for (const auto& c : cases) {
        home.Write("config.ini", QByteArray("[software]\nActivePage=") + c.stored + "\n");
        EXPECT_EQ(twl::CTwlDoc::StoredActivePage(), c.page) << c.stored;
    }
}

TEST_F(DocumentTest, SettingsAndDataFileRoundTrip) {
    home.Write("config.ini", "[software]\nActivePage=3\nmini_to_tray=1\n[connection]\nauto_disconn=1\n");
    {
        twl::CTwlDoc& d = MakeDoc();
        d.OnNewDocument(nullptr);
        EXPECT_EQ(d.m_nActivePage, 32774);
        EXPECT_EQ(d.m_nAutoDisconn, 1);
        EXPECT_EQ(d.m_nMiniToTray, 1);
        // A contact in the PC folder and a user folder after the defaults.
        d.PbStore().GetSubfolderAt(1)->AddItem(Contact("Ann", "0912345678"));
        d.PbStore().AddSubfolder(new FolderStore, "Mine", FolderAttr{});
        d.m_nActivePage = 32776;
        d.OnCloseDocument();
        doc.reset();
    }
    EXPECT_EQ(GetConfigInt("software", "ActivePage", -1), 5);
    twl::CTwlDoc& again = MakeDoc();
    again.OnNewDocument(nullptr);
    EXPECT_EQ(again.m_nActivePage, 32776);
    EXPECT_EQ(SubfolderNames(again.PbStore()),
              (QStringList{"Handset Folder", "PC Folder", "Trash Can", "Mine"}));
    QString name;
    EXPECT_TRUE(again.FindContactByNumber("0912345678", name));
    EXPECT_EQ(name, "Ann");
    // The call history is never saved: its three folders are new.
    EXPECT_EQ(again.CallStore().GetSubfolderCount(), 3);
}

TEST_F(DocumentTest, FoldersReadFromTheFileTakeTheCurrentNames) {
    {
        FolderStore sms, cb, pbk;
        NamedIntMap table;
        for (const char* n : {"old handset", "old pc", "old trash", "Family"}) {
            pbk.AddSubfolder(new FolderStore, n, FolderAttr{});
        }
        DataFileRoots roots{&sms, &cb, &pbk, &table};
        std::ofstream out((home.dir() + "TWL.bin").toStdString(), std::ios::binary);
        WriteStore(out, roots);
    }
    twl::CTwlDoc& d = MakeDoc();
    d.OnNewDocument(nullptr);
    EXPECT_EQ(SubfolderNames(d.PbStore()), (QStringList{"Handset Folder", "PC Folder", "Trash Can", "Family"}));
}

TEST_F(DocumentTest, VoicePortIsTakenOnlyWhenItOpens) {
    twl::CTwlDoc& d = MakeDoc();
    d.OnNewDocument(nullptr);
    d.OnDevChange(4, 3);
    EXPECT_EQ(d.VoicePort(), -1);
    voice->attachWorks = true;
    d.OnDevChange(4, 3);  // the next report that names a port tries again
    EXPECT_EQ(d.VoicePort(), 3);
    d.OnDevChange(4, 0);
    d.OnDevChange(4, 3);
    EXPECT_EQ(voice->released, 0);
    d.OnDevChange(4, -1);
    EXPECT_EQ(d.VoicePort(), -1);
    EXPECT_EQ(voice->released, 1);
    EXPECT_EQ(voice->attempts, (std::vector<int>{3, 3}));
    d.OnDevChange(3, 7);  // the CD-ROM role changes nothing
    EXPECT_EQ(d.VoicePort(), -1);
}

TEST_F(DocumentTest, ContactLookups) {
    twl::CTwlDoc& d = MakeDoc();
    d.OnNewDocument(nullptr);
    FolderStore* pc = d.PbStore().GetSubfolderAt(1);
    pc->AddItem(Contact("Short", "1234"));
    auto* sub = new FolderStore;
    d.PbStore().GetSubfolderAt(2)->AddSubfolder(sub, "deep", FolderAttr{});
    sub->AddItem(Contact("Intl", "+886912345678"));
    sub->AddItem(Contact("Office", "02 2345678"));

    struct Case {
        const char* number;
        bool found;
        const char* name;
    };
    const Case cases[] = {
        {"1234", true, "Short"},
        {"0912345678", true, "Intl"},  // the last seven characters decide
        {"12345678", true, "Intl"},
        {"2345678", false, ""},        // seven or fewer: the whole number must match
        {"999", false, ""},
    };
    for (const Case& c : cases) {
        QString name;
        EXPECT_EQ(d.FindContactByNumber(c.number, name), c.found) << c.number;
        if (c.found) {
            EXPECT_EQ(name, c.name) << c.number;
        }
    }

    QString names;
    d.ResolveNumberListNames("0912345678;+886912345678,,0912 345678;1234", names);
    EXPECT_EQ(names, "Intl; Intl; 0912 345678; Short");
    d.ResolveNumberListNames("", names);
    EXPECT_TRUE(names.isEmpty());
}

// A caller's number turned into a name answers as a walk of the phonebook
// does: the first contact in the phonebook's order (a folder's contacts, then
// its subfolders, depth first) whose whole number is a short number, or whose
// last seven characters are those of a longer one, letters in either case.
bool WalkForCaller(const FolderStore& root, const QString& number, QString& name) {
    constexpr int kTail = 7;
    const PhoneBookItem* found = FindItemRecursive<const PhoneBookItem>(&root, [&](const PhoneBookItem& item) {
        QString itemName, itemNumber;
        item.GetNameNumber(itemName, itemNumber);
        if (number.size() <= kTail)
            return number.compare(itemNumber, Qt::CaseInsensitive) == 0;
        return itemNumber.size() > kTail &&
               number.right(kTail).compare(itemNumber.right(kTail), Qt::CaseInsensitive) == 0;
    });
    if (!found)
        return false;
    QString itsNumber;
    found->GetNameNumber(name, itsNumber);
    return true;
}

TEST_F(DocumentTest, CallerNumbersFindTheContactAPhonebookWalkFinds) {
    twl::CTwlDoc& d = MakeDoc();
    d.OnNewDocument(nullptr);
    FolderStore* sim = d.PbStore().GetSubfolderAt(0);
    FolderStore* pc = d.PbStore().GetSubfolderAt(1);
    auto* sub = new FolderStore;
    pc->AddSubfolder(sub, "work", FolderAttr{});
    sim->AddItem(Contact("SimIntl", "+886912345678"));
    pc->AddItem(Contact("PcNational", "0912345678"));  // same last seven: the SIM's comes first
    pc->AddItem(Contact("Short", "1234"));
    pc->AddItem(Contact("Letters", "VoiceMail"));
    pc->AddItem(Contact("Empty", ""));
    pc->AddItem(Contact("London", "+44 20 7946 0958"));
    sub->AddItem(Contact("Deep", "+8613800138000"));
    sub->AddItem(Contact("Exact7", "2345678"));
    sub->AddItem(Contact("Mixed", "abcDEF9"));

    struct Case {
        const char* number;
        const char* name;  // null: not found
    };
    const Case cases[] = {
        {"+886912345678", "SimIntl"},
        {"0912345678", "SimIntl"},   // national form of the same number
        {"886912345678", "SimIntl"},
        {"912345678", "SimIntl"},
        {"12345678", "SimIntl"},     // eight characters: the last seven decide
        {"2345678", "Exact7"},       // seven: only the whole number
        {"345678", nullptr},
        {"1234", "Short"},
        {"01234", nullptr},
        {"voicemail", "Letters"},    // longer than seven, either case
        {"VOICEMAIL", "Letters"},
        {"oiceMail", "Letters"},
        {"", "Empty"},
        {"02079460958", "London"},    // the contact's number is kept without its blanks
        {"+442079460958", "London"},
        {"020 7946 0958", nullptr},  // a blank typed in the last seven counts
        {"13800138000", "Deep"},
        {"008613800138000", "Deep"},
        {"ABCdef9", "Mixed"},
        {"xabcdef9", nullptr},       // eight: the contact's number is not longer than seven
        {"999", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        QString name = QStringLiteral("untouched");
        QString walked = QStringLiteral("untouched");
        const bool found = d.FindContactByNumber(c.number, name);
        EXPECT_EQ(found, WalkForCaller(d.PbStore(), c.number, walked));
        EXPECT_EQ(name, walked);
        EXPECT_EQ(found, c.name != nullptr);
        EXPECT_EQ(name, c.name ? QString::fromUtf8(c.name) : QStringLiteral("untouched"));
    }

    // The answers follow the phonebook: a contact added ahead of the others,
    // and one whose number is changed.
    auto* first = Contact("Newer", "0000912345678");
    d.PbStore().AddItem(first);  // the root's own contacts come before its folders
    QString name;
    EXPECT_TRUE(d.FindContactByNumber("0912345678", name));
    EXPECT_EQ(name, "Newer");
    first->SetNameNumber("Newer", "555", 0);
    EXPECT_TRUE(d.FindContactByNumber("0912345678", name));
    EXPECT_EQ(name, "SimIntl");
    EXPECT_TRUE(d.FindContactByNumber("555", name));
    EXPECT_EQ(name, "Newer");
}

// The names follow every kind of phonebook change at once: each step is
// followed by a look-up that must see it.
TEST_F(DocumentTest, NumberNamesFollowThePhonebookAsItChanges) {
    twl::CTwlDoc& d = MakeDoc();
    d.OnNewDocument(nullptr);
    FolderStore* sim = d.PbStore().GetSubfolderAt(0);
    FolderStore* pc = d.PbStore().GetSubfolderAt(1);
    PhoneBookItem* ann = Contact("Ann", "0911000111");
    pc->AddItem(ann);
    auto resolved = [&d] {
        QString names;
        d.ResolveNumberListNames("0911000111;+886922000222", names);
        return names;
    };
    EXPECT_EQ(resolved(), "Ann; +886922000222");

    PhoneBookItem* bob = Contact("Bob", "0922000222");
    pc->AddItem(bob);
    EXPECT_EQ(resolved(), "Ann; Bob") << "a contact added";

    sim->AddItem(Contact("Ann on SIM", "+886911000111"));
    EXPECT_EQ(resolved(), "Ann on SIM; Bob") << "an earlier folder's contact names the number first";

    bob->SetNameNumber("Robert", "0922000222", 0);
    EXPECT_EQ(resolved(), "Ann on SIM; Robert") << "a name edited in place";

    sim->Clear(true);
    EXPECT_EQ(resolved(), "Ann; Robert") << "a folder emptied";

    ann->SetNumber(SmsAddress{});
    EXPECT_EQ(resolved(), "0911000111; Robert") << "a number edited in place";

    PhoneBookItem copy;
    copy.SetNameNumber("Ann again", "0911000111", 0);
    *ann = copy;
    EXPECT_EQ(resolved(), "Ann again; Robert") << "a contact assigned";

    ASSERT_TRUE(pc->DeleteItem(bob));
    EXPECT_EQ(resolved(), "Ann again; +886922000222") << "a contact deleted";

    auto* deep = new FolderStore;
    deep->AddItem(Contact("Deep", "0922000222"));
    d.PbStore().GetSubfolderAt(2)->AddSubfolder(deep, "deep", FolderAttr{});
    EXPECT_EQ(resolved(), "Ann again; Deep") << "a folder added with its contacts";

    ASSERT_TRUE(pc->MoveItem(ann, *deep));
    EXPECT_EQ(resolved(), "Ann again; Deep") << "a contact moved";
    ASSERT_TRUE(d.PbStore().GetSubfolderAt(2)->RemoveSubfolder(deep));
    EXPECT_EQ(resolved(), "0911000111; +886922000222") << "a folder taken out";
    delete deep;
}

// The two kinds of look-up (a message's numbers, a caller's number) keep
// tables of their own: a change seen by one kind is seen by the other too,
// whichever looks first and however they take turns.
TEST_F(DocumentTest, BothKindsOfNumberLookUpFollowEachChange) {
    twl::CTwlDoc& d = MakeDoc();
    d.OnNewDocument(nullptr);
    FolderStore* pc = d.PbStore().GetSubfolderAt(1);
    PhoneBookItem* ann = Contact("Ann", "0911000111");
    pc->AddItem(ann);
    const auto byList = [&d] {
        QString names;
        d.ResolveNumberListNames("0911000111", names);
        return names;
    };
    const auto byTail = [&d] {
        QString name = "none";
        d.FindContactByNumber("+886911000111", name);
        return name;
    };
    const struct {
        const char* what;
        std::function<void()> change;
        bool tailFirst;
        const char* listed;
        const char* caller;
    } steps[] = {
        {"as filed", [] {}, true, "Ann", "Ann"},
        {"renamed", [&] { ann->SetNameNumber("Anna", "0911000111", 0); }, false, "Anna", "Anna"},
        {"renamed again", [&] { ann->SetNameNumber("Annie", "0911000111", 0); }, true, "Annie", "Annie"},
        {"number changed", [&] { ann->SetNameNumber("Annie", "0911000999", 0); }, false, "0911000111", "none"},
        {"a second contact", [&] { pc->AddItem(Contact("Ben", "0911000111")); }, true, "Ben", "Ben"},
        {"the first back", [&] { ann->SetNameNumber("Annie", "0911000111", 0); }, false, "Annie", "Annie"},
    };
    for (const auto& s : steps) {
        s.change();
        if (s.tailFirst) {
            EXPECT_EQ(byTail(), s.caller) << s.what;
            EXPECT_EQ(byList(), s.listed) << s.what;
        } else {
            EXPECT_EQ(byList(), s.listed) << s.what;
            EXPECT_EQ(byTail(), s.caller) << s.what;
        }
        // A look-up of the other kind changes nothing for the first.
        EXPECT_EQ(byList(), s.listed) << s.what;
        EXPECT_EQ(byTail(), s.caller) << s.what;
    }
}

TEST_F(DocumentTest, OperatorNames) {
    // Only the program directory's list: no provider database.
    setenv("TWL_PROVIDER_DB", qPrintable(home.dir() + "no-database.xml"), 1);
    // UTF-16LE with a byte-order mark, CR LF lines.
    const QString text = QStringLiteral("46692=Far Away Tel\r\n46697=Harbour Mobile\r\n310260=Long Code Net\r\n");
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    home.Write("plmnlist.txt", bytes);

    struct Case {
        const char* code;
        bool result;
        const char* name;
    };
    const Case cases[] = {
        {"46697", true, "Harbour Mobile"}, {"310260", true, "Long Code Net"}, {"4669A", true, "4669A"},
        {"1234", true, "1234"},            {"12345", false, ""},              {"", false, "untouched"},
    };
    for (const Case& c : cases) {
        QString name = "untouched";
        EXPECT_EQ(LookupPlmnName(c.code, name), c.result) << c.code;
        EXPECT_EQ(name, c.name) << c.code;
    }
    QFile::remove(home.dir() + "plmnlist.txt");
    QString name = "x";
    EXPECT_FALSE(LookupPlmnName("46697", name));
    EXPECT_TRUE(name.isEmpty());
    unsetenv("TWL_PROVIDER_DB");
}

// The first provider naming a network in Debian's provider database, as
// python3's own XML reader finds it.
QString PythonProviderName(const QString& code) {
    QProcess py;
    py.start("/usr/bin/python3",
             {"-c",
              "import sys, xml.etree.ElementTree as E\n"
              "for p in E.parse(sys.argv[1]).getroot().iter('provider'):\n"
              "  n = p.find('name')\n"
              "  if any(i.get('mcc') + i.get('mnc') == sys.argv[2] for i in p.iter('network-id')):\n"
              "    print(n.text.strip()); break\n",
              ProviderDatabasePath(), code});
    py.waitForFinished(60000);
    return QString::fromUtf8(py.readAllStandardOutput()).trimmed();
}

TEST_F(DocumentTest, OperatorNamesComeFromTheProviderDatabase) {
    unsetenv("TWL_PROVIDER_DB");
    if (!QFile::exists(ProviderDatabasePath())) {
        GTEST_FAIL() << ProviderDatabasePath().toStdString() << " is missing (scripts/setup.sh installs it)";
    }
    for (const char* code : {"23410", "46697", "310260", "26201", "50501"}) {
        const QString expected = PythonProviderName(code);
        ASSERT_FALSE(expected.isEmpty()) << code;
        QString name;
        EXPECT_TRUE(LookupPlmnName(code, name)) << code;
        EXPECT_EQ(name, expected.left(31)) << code;
    }
    QString name = "x";
    EXPECT_FALSE(LookupPlmnName("00101", name)) << "a test network has no entry";
}

// The real voice manager behind the service: the device callback opens the
// simulator's voice port, whose tone then plays, and releases it.
TEST_F(DocumentTest, DeviceCallbackAttachesTheRealVoicePort) {
    modemsim::Simulator sim;
    ASSERT_TRUE(sim.start());
    setenv("TWL_DEV_ROOT", sim.devRoot().c_str(), 1);
    auto audio = std::make_unique<SimVoiceAudio>();
    SimVoiceAudio* card = audio.get();
    auto voice = std::make_unique<VoiceManagerService>(std::move(audio));
    VoiceManagerService* service = voice.get();
    doc = std::make_unique<twl::CTwlDoc>(loop, TheConnection(), devMgr, std::move(voice), nullptr);
    doc->OnNewDocument(nullptr);
    ASSERT_TRUE(service->Init(nullptr));

    const int com = modemsim::Simulator::comNumber(modemsim::Port::Voice);
    doc->OnDevChange(4, com);
    ASSERT_EQ(doc->VoicePort(), com);
    ASSERT_TRUE(service->Manager().StartPlay());
    ASSERT_TRUE(card->WaitPlayedBlocks(6, 5000));
    std::string played = card->TakePlayed();
    EXPECT_NE(played.find_first_not_of('\0'), std::string::npos);  // the tone

    // The port goes: released, and nothing more arrives from it.
    doc->OnDevChange(4, -1);
    EXPECT_EQ(doc->VoicePort(), -1);
    size_t queued = service->Manager().QueuedBlocks() + service->Manager().PartialBytes();
    uint64_t sent = sim.voiceBytesSent();
    for (int i = 0; i < 100 && sim.voiceBytesSent() < sent + 4 * kVoiceBlockBytes; ++i) usleep(10000);
    EXPECT_LE(service->Manager().QueuedBlocks() + service->Manager().PartialBytes(), queued);
    service->Manager().StopPlay();
    doc.reset();
    sim.stop();
    unsetenv("TWL_DEV_ROOT");
}

// ---- the data file while the program runs ----

std::string FileBytes(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Whether the file, as loaded, passes holds; with wait, waits (real time,
// bounded) for the writer thread to have written it.
bool FileMatches(const QString& path, const std::function<bool(DataFileRoots&)>& holds, bool wait = true) {
    for (int i = 0; i < (wait ? 400 : 1); ++i) {
        FolderStore sms, cb, pbk;
        NamedIntMap table;
        DataFileRoots roots{&sms, &cb, &pbk, &table};
        LoadStoreFile(path, roots);
        if (holds(roots))
            return true;
        usleep(25000);
    }
    return false;
}

// Whether the file holds a contact with the number.
bool FileHoldsContact(const QString& path, const QString& number, bool wait = true) {
    return FileMatches(
        path,
        [&](DataFileRoots& roots) {
            return FindItemRecursive<PhoneBookItem>(roots.pbk, [&](const PhoneBookItem& c) {
                       QString n, num;
                       c.GetNameNumber(n, num);
                       return num == number;
                   }) != nullptr;
        },
        wait);
}

TEST_F(DocumentTest, AChangeReachesTheDataFileWithinSecondsWithoutTheHandsetRecords) {
    twl::CTwlDoc& d = MakeDoc();
    d.OnNewDocument(nullptr);
    const QString path = home.dir() + "TWL.bin";
    EXPECT_FALSE(QFile::exists(path)) << "nothing changed yet, nothing written";
    d.PbStore().GetSubfolderAt(1)->AddItem(Contact("Ann", "0912345678"));
    d.PbStore().GetSubfolderAt(0)->AddItem(Contact("On the SIM", "0987654321"));
    loop.Advance(twl::CTwlDoc::kAutoSaveCheckMs);
    ASSERT_TRUE(FileHoldsContact(path, "0912345678")) << "the change was not saved";
    EXPECT_FALSE(FileHoldsContact(path, "0987654321", false)) << "handset records are the modem's";
    EXPECT_EQ(d.PbStore().GetSubfolderAt(0)->GetItemCount(), 1) << "the running save left the handset alone";
    // A read mark of a message on the modem is in the file on the next beat.
    d.IntTable().Insert(17, 1);
    loop.Advance(twl::CTwlDoc::kAutoSaveCheckMs);
    ASSERT_TRUE(FileMatches(path, [](DataFileRoots& roots) {
        return roots.table->pairs.count(17) == 1 && roots.table->pairs.at(17) == 1;
    })) << "the read mark was not saved";
    // The document's own settings follow on the same beat.
    d.m_nActivePage = 32774;
    loop.Advance(twl::CTwlDoc::kAutoSaveCheckMs);
    EXPECT_EQ(GetConfigInt("software", "ActivePage", -1), 3);
    // A save just before the exit's modem steps holds the latest change.
    d.PbStore().GetSubfolderAt(1)->AddItem(Contact("Bob", "0911111111"));
    ASSERT_TRUE(d.SaveDataNow());
    EXPECT_TRUE(FileHoldsContact(path, "0911111111", false));
}

TEST_F(DocumentTest, AFileLoadedWholeIsWrittenAgainOnlyAfterAChange) {
    const QString path = home.dir() + "TWL.bin";
    {  // What the program saved at its last exit.
        twl::CTwlDoc& d = MakeDoc();
        d.OnNewDocument(nullptr);
        d.PbStore().GetSubfolderAt(1)->AddItem(Contact("Ann", "0912345678"));
        d.PbStore().GetSubfolderAt(0)->AddItem(Contact("On the SIM", "0987654321"));
        d.IntTable().Insert(17, 1);
        d.OnCloseDocument();
        doc.reset();
    }
    const std::string asSaved = FileBytes(path);
    ASSERT_FALSE(asSaved.empty());
    std::string withSimRecords;  // the same with the handset's records written in
    {
        FolderStore sms, cb, pbk;
        NamedIntMap table;
        DataFileRoots roots{&sms, &cb, &pbk, &table};
        ASSERT_EQ(LoadStoreFile(path, roots), LoadResult::Loaded);
        pbk.GetSubfolderAt(0)->AddItem(Contact("On the SIM", "0987654321"));
        std::ostringstream out;
        WriteStore(out, roots);
        withSimRecords = out.str();
    }
    const auto inode = [&path] {
        struct stat st {};
        return ::stat(qPrintable(path), &st) == 0 ? st.st_ino : ino_t{0};
    };
    // A file that differs from what the program would write of the same
    // folders (handset records of an older writer) is left as it is until
    // something changes: nothing is walked to compare while nothing changed.
    const struct {
        const char* file;
        const std::string& bytes;
        bool change;          // a contact added after the start
        bool writtenAgain;
    } cases[] = {
        {"as the program saved it", asSaved, false, false},
        {"as the program saved it, then a change", asSaved, true, true},
        {"with the handset's records", withSimRecords, false, false},
        {"with the handset's records, then a change", withSimRecords, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        home.Write("TWL.bin", QByteArray::fromStdString(c.bytes));
        const ino_t before = inode();
        twl::CTwlDoc& d = MakeDoc();
        d.OnNewDocument(nullptr);
        ASSERT_EQ(d.LoadCheck().result, LoadResult::Loaded);
        if (c.change)
            d.PbStore().GetSubfolderAt(1)->AddItem(Contact("Bob", "0911111111"));
        loop.Advance(2 * twl::CTwlDoc::kAutoSaveCheckMs);
        doc.reset();  // the writer finishes what it was given
        EXPECT_EQ(inode() != before, c.writtenAgain);
        EXPECT_EQ(FileBytes(path) != c.bytes, c.writtenAgain);
        EXPECT_TRUE(FileHoldsContact(path, "0912345678", false));
        EXPECT_EQ(FileHoldsContact(path, "0911111111", false), c.change);
        EXPECT_FALSE(FileHoldsContact(path, "0987654321", false) && c.writtenAgain);
    }
}

// ---- every kind of change reaches the file; no change, no walk ----

SMSMessage* TextMessage(const char* text, int status) {
    auto* m = new SMSMessage;
    m->SetTextA(text);
    m->SetStatus(status);
    return m;
}

// A folder of the tree by its name, depth first; null when none has it.
FolderStore* Named(const FolderStore& root, const QString& name) {
    for (int i = 0; i < root.GetSubfolderCount(); ++i) {
        FolderStore* f = root.GetSubfolderAt(i);
        if (f->GetName() == name)
            return f;
        if (FolderStore* below = Named(*f, name))
            return below;
    }
    return nullptr;
}

// The folder's message with the text, or null.
SMSMessage* WithText(const FolderStore* folder, const char* text) {
    SMSMessage* found = nullptr;
    if (folder)
        folder->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
            std::string t;
            m->GetTextA(t);
            found = found ? found : t == text ? m : nullptr;
        });
    return found;
}

PhoneBookItem* ContactNamed(const FolderStore* folder, const char* name) {
    PhoneBookItem* found = nullptr;
    if (folder)
        folder->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* c) {
            found = found ? found : c->GetName() == QLatin1String(name) ? c : nullptr;
        });
    return found;
}

// What the program saved at its last run: two messages in the inbox, one in
// a user folder, a broadcast page, a contact in the PC folder, a read mark.
std::string SeededFile() {
    FolderStore sms, cb, pbk;
    NamedIntMap table;
    auto* inbox = new FolderStore;
    inbox->AddItem(TextMessage("first", kSmsReceivedUnread));
    inbox->AddItem(TextMessage("second", kSmsReceivedUnread));
    sms.AddSubfolder(inbox, "Inbox", FolderAttr{});
    auto* archive = new FolderStore;
    archive->AddItem(TextMessage("third", kSmsReceivedRead));
    sms.AddSubfolder(archive, "Archive", FolderAttr::Make(2, 0, 3, 3, {1, 1, 1, 1, 1}));
    auto* pages = new FolderStore;
    auto* page = new CbMessage;
    page->narrowText = "page one";
    pages->AddItem(page);
    cb.AddSubfolder(pages, "Broadcasts", FolderAttr{});
    for (const char* n : {"Handset Folder", "PC Folder", "Trash Can"})
        pbk.AddSubfolder(new FolderStore, n, FolderAttr{});
    pbk.GetSubfolderAt(1)->AddItem(Contact("Ann", "0912345678"));
    table.name = "46001";
    table.Insert(1, 0);
    DataFileRoots roots{&sms, &cb, &pbk, &table};
    return StoreImage(roots);
}

struct SavedFile {
    FolderStore sms, cb, pbk;
    NamedIntMap table;
    DataFileRoots roots{&sms, &cb, &pbk, &table};
    LoadResult result;
    explicit SavedFile(const QString& path) : result(LoadStoreFile(path, roots)) {}
};

TEST_F(DocumentTest, EveryKindOfChangeReachesTheDataFileAndNothingIsWalkedWithoutOne) {
    const struct {
        const char* what;
        std::function<void(twl::CTwlDoc&)> change;
        std::function<bool(SavedFile&)> holds;  // the change, in the file
    } cases[] = {
        {"a message filed", [](twl::CTwlDoc& d) { Named(d.SmsStore(), "Inbox")->AddItem(TextMessage("new", 1)); },
         [](SavedFile& f) { return WithText(Named(f.sms, "Inbox"), "new") != nullptr; }},
        {"a message moved",
         [](twl::CTwlDoc& d) {
             Named(d.SmsStore(), "Inbox")->MoveItem(WithText(Named(d.SmsStore(), "Inbox"), "first"),
                                                    *Named(d.SmsStore(), "Archive"));
         },
         [](SavedFile& f) {
             return WithText(Named(f.sms, "Archive"), "first") && !WithText(Named(f.sms, "Inbox"), "first");
         }},
        {"a message deleted",
         [](twl::CTwlDoc& d) {
             Named(d.SmsStore(), "Inbox")->DeleteItem(WithText(Named(d.SmsStore(), "Inbox"), "second"));
         },
         [](SavedFile& f) { return !WithText(Named(f.sms, "Inbox"), "second"); }},
        {"a message marked read",
         [](twl::CTwlDoc& d) { WithText(Named(d.SmsStore(), "Inbox"), "first")->SetStatus(kSmsReceivedRead); },
         [](SavedFile& f) { return WithText(Named(f.sms, "Inbox"), "first")->GetStatus() == kSmsReceivedRead; }},
        {"a message written on another thread (the agent's)",
         [](twl::CTwlDoc& d) {
             SMSMessage* m = WithText(Named(d.SmsStore(), "Inbox"), "first");
             std::thread([m] { m->SetUserTag(42); }).join();
         },
         [](SavedFile& f) { return WithText(Named(f.sms, "Inbox"), "first")->GetUserTag() == 42; }},
        {"a contact added", [](twl::CTwlDoc& d) { d.PbStore().GetSubfolderAt(1)->AddItem(Contact("Bob", "0911111111")); },
         [](SavedFile& f) { return ContactNamed(f.pbk.GetSubfolderAt(1), "Bob") != nullptr; }},
        {"a contact edited",
         [](twl::CTwlDoc& d) {
             ContactNamed(d.PbStore().GetSubfolderAt(1), "Ann")->SetNameNumber("Ann", "0999999999", 0);
         },
         [](SavedFile& f) {
             QString name, number;
             ContactNamed(f.pbk.GetSubfolderAt(1), "Ann")->GetNameNumber(name, number);
             return number == "0999999999";
         }},
        {"a contact's e-mail edited",
         [](twl::CTwlDoc& d) {
             ContactNamed(d.PbStore().GetSubfolderAt(1), "Ann")->Details().texts[kPbkEmail] = "ann@example.org";
         },
         [](SavedFile& f) {
             return ContactNamed(f.pbk.GetSubfolderAt(1), "Ann")->GetDetails().texts[kPbkEmail] == "ann@example.org";
         }},
        {"a contact moved to the trash",
         [](twl::CTwlDoc& d) {
             d.PbStore().GetSubfolderAt(1)->MoveItem(ContactNamed(d.PbStore().GetSubfolderAt(1), "Ann"),
                                                     *d.PbStore().GetSubfolderAt(2));
         },
         [](SavedFile& f) {
             return ContactNamed(f.pbk.GetSubfolderAt(2), "Ann") && !ContactNamed(f.pbk.GetSubfolderAt(1), "Ann");
         }},
        {"a folder made",
         [](twl::CTwlDoc& d) { Named(d.SmsStore(), "Archive")->AddSubfolder(new FolderStore, "2024", FolderAttr{}); },
         [](SavedFile& f) { return Named(f.sms, "2024") != nullptr; }},
        {"a folder renamed", [](twl::CTwlDoc& d) { Named(d.SmsStore(), "Archive")->SetName("Kept"); },
         [](SavedFile& f) { return Named(f.sms, "Kept") && WithText(Named(f.sms, "Kept"), "third"); }},
        {"a folder's attributes",
         [](twl::CTwlDoc& d) {
             FolderAttr a = Named(d.SmsStore(), "Archive")->GetAttr();
             a.shown = 0;
             Named(d.SmsStore(), "Archive")->SetAttr(a);
         },
         [](SavedFile& f) { return Named(f.sms, "Archive")->GetAttr().shown == 0; }},
        {"a broadcast filed",
         [](twl::CTwlDoc& d) {
             auto* page = new CbMessage;
             page->narrowText = "page two";
             Named(d.CbStore(), "Broadcasts")->AddItem(page);
         },
         [](SavedFile& f) { return Named(f.cb, "Broadcasts")->GetItemCount() == 2; }},
        {"a read mark", [](twl::CTwlDoc& d) { d.IntTable().pairs[1] = 1; },
         [](SavedFile& f) { return f.table.pairs.at(1) == 1; }},
        {"the read marks of another SIM",
         [](twl::CTwlDoc& d) {
             d.IntTable().name = "46002";
             d.IntTable().pairs.clear();
         },
         [](SavedFile& f) { return f.table.name == "46002" && f.table.pairs.empty(); }},
    };
    const QString path = home.dir() + "TWL.bin";
    const std::string seeded = SeededFile();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        home.Write("TWL.bin", QByteArray::fromStdString(seeded));
        {
            SavedFile before(path);
            ASSERT_EQ(before.result, LoadResult::Loaded);
            ASSERT_FALSE(c.holds(before)) << "the seeded file has it already";
        }
        twl::CTwlDoc& d = MakeDoc();
        d.OnNewDocument(nullptr);
        ASSERT_EQ(d.LoadCheck().result, LoadResult::Loaded);
        const uint64_t walks = StoreWalks();
        loop.Advance(2 * twl::CTwlDoc::kAutoSaveCheckMs);
        EXPECT_EQ(StoreWalks(), walks) << "nothing changed, nothing walked";
        c.change(d);
        loop.Advance(twl::CTwlDoc::kAutoSaveCheckMs);
        EXPECT_EQ(StoreWalks(), walks + 1) << "the change was not seen";
        loop.Advance(2 * twl::CTwlDoc::kAutoSaveCheckMs);
        EXPECT_EQ(StoreWalks(), walks + 1) << "seen once";
        doc.reset();  // the writer finishes what it was given; no exit save
        SavedFile after(path);
        ASSERT_EQ(after.result, LoadResult::Loaded);
        EXPECT_TRUE(c.holds(after));
    }
}

// Records no running save keeps (the handset's) are counted too: one walk,
// and the file, which holds the same, is not written again.
TEST_F(DocumentTest, AChangeToTheHandsetRecordsIsWalkedOnceAndNotWritten) {
    // Made once: its records carry the time they were made.
    const std::string seeded = SeededFile();
    home.Write("TWL.bin", QByteArray::fromStdString(seeded));
    const QString path = home.dir() + "TWL.bin";
    struct stat before {};
    ASSERT_EQ(::stat(qPrintable(path), &before), 0);
    twl::CTwlDoc& d = MakeDoc();
    d.OnNewDocument(nullptr);
    const uint64_t walks = StoreWalks();
    d.PbStore().GetSubfolderAt(0)->AddItem(Contact("On the SIM", "0987654321"));
    loop.Advance(twl::CTwlDoc::kAutoSaveCheckMs);
    EXPECT_EQ(StoreWalks(), walks + 1);
    doc.reset();
    struct stat after {};
    ASSERT_EQ(::stat(qPrintable(path), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "written again with the same bytes";
    EXPECT_EQ(FileBytes(path), seeded);
}

TEST_F(DocumentTest, DialupProfilesAndTheConnectionOrderReachTheirFileWithinSecondsWithoutAnExit) {
    twl::CTwlDoc& d = MakeDoc(std::make_unique<ConnManagerService>(std::make_unique<DialupOnlyFactory>(home.dir())));
    d.OnNewDocument(nullptr);
    CConnMgr& mgr = static_cast<ConnManagerService&>(d.Conn()).Manager();
    loop.Advance(twl::CTwlDoc::kAutoSaveCheckMs);
    EXPECT_FALSE(QFile::exists(home.dir() + "connection.ini")) << "nothing changed yet, nothing written";

    const DialProfile work{"Work", "internet.example", "*99#", "ann", "s3cret"};
    const DialProfile home2{"Home", "home.example", "*99***1#", "", ""};
    ASSERT_TRUE(mgr.AddProfile(work));
    ASSERT_TRUE(mgr.AddProfile(home2));
    ASSERT_TRUE(mgr.SetDefaultProfile("Home"));
    ASSERT_TRUE(mgr.MoveOrder(0, 2));
    mgr.SetChecked(1, false);
    const auto order = mgr.GetOrderList();
    loop.Advance(twl::CTwlDoc::kAutoSaveCheckMs);

    // What another start reads, while this one never ran its exit.
    auto Stored = [&] {
        DialStore stored(nullptr, twl::MakeFileSecretStore(DialupOnlyFactory::Secrets(home.dir())));
        stored.LoadProfiles();
        std::pair<std::vector<DialProfile>, QString> out;
        stored.GetProfiles(out.first, out.second);
        return out;
    };
    auto [profiles, defaultName] = Stored();
    EXPECT_EQ(profiles, (std::vector<DialProfile>{work, home2}));
    EXPECT_EQ(defaultName, "Home");
    const char* const sections[] = {"PPP", "WiFi", "NDIS"};
    for (int p = 0; p < 3; ++p) {
        const char* section = sections[order[p].type];
        EXPECT_EQ(GetConfigInt(section, "order", -1), p) << section;
        EXPECT_EQ(GetConfigInt(section, "chedked", -1), order[p].checked) << section;
    }
    // The statistics are no setting: a running connection's session is
    // closed by the exit only.
    QString totals;
    GetConfigString("Statistics", "DailyTx", QString(), totals, 64, "connection.ini");
    EXPECT_TRUE(totals.isEmpty()) << totals.toStdString();

    // A rename and a delete reach the file too.
    ASSERT_TRUE(mgr.ModifyProfile("Work", DialProfile{"Office", "office.example", "*99#", "ann", "n3w"}));
    ASSERT_TRUE(mgr.DeleteProfile("Home"));
    loop.Advance(twl::CTwlDoc::kAutoSaveCheckMs);
    std::tie(profiles, defaultName) = Stored();
    EXPECT_EQ(profiles, (std::vector<DialProfile>{{"Office", "office.example", "*99#", "ann", "n3w"}}));
}

TEST_F(DocumentTest, ADamagedDataFileIsKeptAsideAndItsDefaultFoldersComeBack) {
    std::string whole;
    {
        FolderStore sms, cb, pbk;
        NamedIntMap table;
        for (const char* n : {"Handset Folder", "PC Folder", "Trash Can"}) {
            pbk.AddSubfolder(new FolderStore, n, FolderAttr{});
        }
        for (int i = 0; i < 40; ++i) {
            pbk.GetSubfolderAt(1)->AddItem(Contact(QStringLiteral("C%1").arg(i), QStringLiteral("0900%1").arg(i)));
        }
        DataFileRoots roots{&sms, &cb, &pbk, &table};
        std::ostringstream out;
        WriteStore(out, roots);
        whole = out.str();
    }
    // Cut inside the PC folder's last contacts: the Trash Can after them is lost.
    const std::string half = whole.substr(0, whole.size() - 120);
    home.Write("TWL.bin", QByteArray::fromStdString(half));
    twl::CTwlDoc& d = MakeDoc();
    d.OnNewDocument(nullptr);
    EXPECT_EQ(SubfolderNames(d.PbStore()), (QStringList{"Handset Folder", "PC Folder", "Trash Can"}));
    const int recovered = d.PbStore().GetSubfolderAt(1)->GetItemCount();
    EXPECT_GT(recovered, 0);
    EXPECT_LE(recovered, 40);  // the contact cut short is kept as far as it goes
    ASSERT_FALSE(d.LoadCheck().keptAs.isEmpty());
    EXPECT_EQ(FileBytes(d.LoadCheck().keptAs), half);
    EXPECT_TRUE(d.LoadCheck().Notice().contains(QStringLiteral("%1 contacts").arg(recovered)));
    d.OnCloseDocument();
    EXPECT_EQ(FileBytes(d.LoadCheck().keptAs), half) << "the copy survives the save over the file";
}

TEST_F(DocumentTest, ANewerDataFileIsNeverWrittenOver) {
    FolderStore sms, cb, pbk;
    NamedIntMap table;
    DataFileRoots roots{&sms, &cb, &pbk, &table};
    std::ostringstream out;
    WriteStore(out, roots);
    std::string newer = out.str();
    newer[12] = 3;
    home.Write("TWL.bin", QByteArray::fromStdString(newer));
    twl::CTwlDoc& d = MakeDoc();
    d.OnNewDocument(nullptr);
    EXPECT_TRUE(d.LoadCheck().otherVersion);
    d.PbStore().GetSubfolderAt(1)->AddItem(Contact("Ann", "0912345678"));
    loop.Advance(3 * twl::CTwlDoc::kAutoSaveCheckMs);
    EXPECT_FALSE(d.SaveDataNow());
    d.OnCloseDocument();
    EXPECT_EQ(FileBytes(home.dir() + "TWL.bin"), newer);
}

// The exit saves before its modem steps (SaveDataNow) and closes the
// document after them: the file is written once, a failure is told once
// and only where the exit says.
TEST_F(DocumentTest, AnExitSavesOnceAndTellsAFailureOnlyWhereItIsAsked) {
    const QString path = home.dir() + "TWL.bin";
    const auto inode = [&path] {
        struct stat st {};
        return ::stat(qPrintable(path), &st) == 0 ? st.st_ino : ino_t{0};
    };
    const struct {
        const char* exit;
        bool diskFails;          // TWL.bin cannot be replaced
        bool freedAtTheBox;      // the user makes room before answering the first failure
        bool changeInBetween;    // a contact stored while the modem closes
        int writes;              // by OnCloseDocument
        int told;
    } cases[] = {
        {"nothing changes", false, false, false, 0, 0},
        {"a change while the modem closes", false, false, true, 1, 0},
        {"the disk refuses", true, false, false, 0, 1},  // tried again, the same failure not told twice
        {"the disk refuses, then a change", true, false, true, 0, 2},
        {"the disk refuses, freed before the box is answered", true, true, false, 1, 1},
        {"the disk refuses, freed, then a change", true, true, true, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exit);
        QFile::remove(path);
        QDir(path).removeRecursively();
        twl::CTwlDoc& d = MakeDoc();
        d.OnNewDocument(nullptr);
        d.PbStore().GetSubfolderAt(1)->AddItem(Contact("Ann", "0912345678"));
        if (c.diskFails) {
            ASSERT_TRUE(QDir().mkpath(path + "/in the way"));  // a file cannot be renamed over it
        }
        QStringList shown;
        const AppMessageHandler old = SetAppMessageHandler([&shown](const QString& text) { shown << text; });
        QStringList told;
        const auto tell = [&](const QString& text) {
            told << text;
            if (c.freedAtTheBox) {
                QDir(path).removeRecursively();
            }
        };
        d.StopAutoSave();
        EXPECT_EQ(d.SaveDataNow(tell), !c.diskFails);
        const ino_t saved = inode();
        if (c.changeInBetween) {
            d.PbStore().GetSubfolderAt(1)->AddItem(Contact("Bob", "0911111111"));
        }
        d.OnCloseDocument(tell);
        SetAppMessageHandler(old);
        EXPECT_EQ(inode() != saved, c.writes == 1);
        EXPECT_EQ(told.size(), c.told) << qPrintable(told.join('\n'));
        for (const QString& text : told) {
            EXPECT_TRUE(text.startsWith("Failed to save user data: ")) << qPrintable(text);
        }
        EXPECT_TRUE(shown.isEmpty()) << qPrintable(shown.join('\n'));
        if (!c.diskFails || c.freedAtTheBox) {
            EXPECT_TRUE(FileHoldsContact(path, "0912345678", false));
            EXPECT_EQ(FileHoldsContact(path, "0911111111", false), c.changeInBetween);
        }
        doc.reset();
    }
}

// The exit's close skips its write when the last SaveDataNow wrote the same
// image, but only while that image is still the file: once the running save
// wrote another, a change undone since (a read mark dropped by an erase, set
// again by a new message at the location) is written at the close.
TEST_F(DocumentTest, ACloseWritesAgainOnceARunningSaveReplacedTheLastSaveNow) {
    const QString path = home.dir() + "TWL.bin";
    const auto markIs = [&path](int32_t value) {
        return FileMatches(path, [value](DataFileRoots& roots) {
            const auto it = roots.table->pairs.find(1);
            return value < 0 ? it == roots.table->pairs.end() : it != roots.table->pairs.end() && it->second == value;
        });
    };
    twl::CTwlDoc& d = MakeDoc();
    d.OnNewDocument(nullptr);
    d.IntTable().Insert(1, 0);  // unread
    ASSERT_TRUE(d.SaveDataNow());
    ASSERT_TRUE(markIs(0));
    d.IntTable().pairs.erase(1);
    loop.Advance(twl::CTwlDoc::kAutoSaveCheckMs);
    ASSERT_TRUE(markIs(-1)) << "the running save did not write the mark's removal";
    d.IntTable().Insert(1, 0);  // the same as SaveDataNow wrote
    d.StopAutoSave();
    d.OnCloseDocument();
    doc.reset();
    EXPECT_TRUE(markIs(0)) << "the close left the running save's older file";
}

// The settings the exit keeps that cannot be written are said, where the
// exit tells its failures.
TEST_F(DocumentTest, AnExitThatCannotWriteTheSettingsSaysSo) {
    twl::CTwlDoc& d = MakeDoc();
    d.OnNewDocument(nullptr);
    const QString config = home.dir() + "config.ini";
    QFile::remove(config);
    ASSERT_TRUE(QDir().mkpath(config + "/in the way"));  // no file can take its place
    QStringList told;
    d.StopAutoSave();
    d.OnCloseDocument([&told](const QString& text) { told << text; });
    ASSERT_EQ(told.size(), 1) << qPrintable(told.join('\n'));
    EXPECT_TRUE(told[0].contains("config.ini")) << qPrintable(told[0]);
    QDir(config).removeRecursively();
}

// The connection settings the exit cannot write (the statistics and
// profiles of connection.ini, the sessions of their own file) are said where
// the exit tells its failures; the other settings are still written.
TEST_F(DocumentTest, AnExitThatCannotWriteTheConnectionSettingsSaysSo) {
    const struct {
        const char* file;
    } cases[] = {{"connection.ini"}, {"SessionRecords.ini"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        twl::CTwlDoc& d =
            MakeDoc(std::make_unique<ConnManagerService>(std::make_unique<DialupOnlyFactory>(home.dir())));
        d.OnNewDocument(nullptr);
        const QString blocked = home.dir() + c.file;
        QFile::remove(blocked);
        ASSERT_TRUE(QDir().mkpath(blocked + "/in the way"));  // no file can take its place
        QStringList told;
        d.StopAutoSave();
        d.OnCloseDocument([&told](const QString& text) { told << text; });
        EXPECT_EQ(told.size(), 1) << qPrintable(told.join('\n'));
        EXPECT_TRUE(told.value(0).startsWith("Failed to save the connection settings")) << qPrintable(told.value(0));
        EXPECT_EQ(GetConfigInt("connection", "auto_disconn", -1), 0) << "config.ini is still written";
        QDir(blocked).removeRecursively();
        doc.reset();
    }
}

// A save while the program runs that the system refuses is told once, with
// what happened, not as a question of rights.
TEST_F(DocumentTest, ARunningSaveThatFailsSaysWhatHappenedOnce) {
    const QString path = home.dir() + "TWL.bin";
    twl::CTwlDoc& d = MakeDoc();
    d.OnNewDocument(nullptr);
    ASSERT_TRUE(QDir().mkpath(path + "/in the way"));  // a file cannot be renamed over it
    QStringList shown;
    const AppMessageHandler old = SetAppMessageHandler([&shown](const QString& text) { shown << text; });
    d.PbStore().GetSubfolderAt(1)->AddItem(Contact("Ann", "0912345678"));
    // The writer's thread fails; a later look tells it (bounded in real time).
    for (int i = 0; i < 400 && shown.isEmpty(); ++i) {
        loop.Advance(twl::CTwlDoc::kAutoSaveCheckMs);
        usleep(25000);
    }
    for (int i = 0; i < 3; ++i) {
        loop.Advance(twl::CTwlDoc::kAutoSaveCheckMs);  // it keeps trying, and says it no more
    }
    SetAppMessageHandler(old);
    EXPECT_EQ(shown, QStringList{SaveFailureText(SaveResult::WriteFailed, EISDIR)});
    EXPECT_NE(shown.value(0), QString::fromLatin1(kSaveFailedText));
}

// After a save that worked, a new failure is said again.
TEST_F(DocumentTest, ARunningSaveThatFailsAfterOneThatWorkedIsSaidAgain) {
    const QString path = home.dir() + "TWL.bin";
    twl::CTwlDoc& d = MakeDoc();
    d.OnNewDocument(nullptr);
    QStringList shown;
    const AppMessageHandler old = SetAppMessageHandler([&shown](const QString& text) { shown << text; });
    const auto failUntilTold = [&](int times) {
        // The writer's thread fails; a later look tells it (bounded in real time).
        for (int i = 0; i < 400 && shown.size() < times; ++i) {
            loop.Advance(twl::CTwlDoc::kAutoSaveCheckMs);
            usleep(25000);
        }
    };
    ASSERT_TRUE(QDir().mkpath(path + "/in the way"));
    d.PbStore().GetSubfolderAt(1)->AddItem(Contact("Ann", "0912345678"));
    failUntilTold(1);
    ASSERT_EQ(shown.size(), 1);
    // Room again: the next write works.
    QDir(path).removeRecursively();
    for (int i = 0; i < 400 && !FileHoldsContact(path, "0912345678", false); ++i) {
        loop.Advance(twl::CTwlDoc::kAutoSaveCheckMs);
        usleep(25000);
    }
    ASSERT_TRUE(FileHoldsContact(path, "0912345678", false));
    loop.Advance(twl::CTwlDoc::kAutoSaveCheckMs);  // takes the writer's news
    // The disk refuses again. A save still on its way may put the file back
    // after it is removed: remove it again until the directory stands.
    bool inTheWay = false;
    for (int i = 0; i < 400 && !inTheWay; ++i) {
        QFile::remove(path);
        inTheWay = QDir().mkpath(path + "/in the way");
        if (!inTheWay)
            usleep(25000);
    }
    ASSERT_TRUE(inTheWay);
    d.PbStore().GetSubfolderAt(1)->AddItem(Contact("Bob", "0911111111"));
    failUntilTold(2);
    SetAppMessageHandler(old);
    EXPECT_EQ(shown.size(), 2);
}

// The page shown reaches config.ini while the program runs. A write the
// disk refuses (full) is said once while the writes keep failing, even
// where an option's click said it first, and the page is written again at
// the next look until it is stored; a failure after a write that worked is
// said again.
TEST_F(DocumentTest, ThePageShownIsWrittenAgainUntilStoredAndAFailureIsSaidOnce) {
    twl::CTwlDoc& d = MakeDoc();
    d.OnNewDocument(nullptr);
    QStringList shown;
    const AppMessageHandler old = SetAppMessageHandler([&shown](const QString& text) { shown << text; });
    const auto diskFull = [](bool full) {
        twl::IniFileIo io;
        if (full)
            io.write = [](int, const void*, size_t) -> long {
                errno = ENOSPC;
                return -1;
            };
        twl::SetIniFileIoForTests(io);
    };
    const auto look = [&] { loop.Advance(twl::CTwlDoc::kAutoSaveCheckMs); };
    const auto stored = [] { return GetConfigInt("software", "ActivePage", -1); };

    diskFull(true);
    d.m_nActivePage = 32773;
    look();
    ASSERT_EQ(shown.size(), 1) << "a failed write of the page shown is said";
    EXPECT_TRUE(shown[0].contains("config.ini")) << qPrintable(shown[0]);
    d.m_nActivePage = 32774;
    look();
    look();
    EXPECT_EQ(shown.size(), 1) << "said once while the writes keep failing";

    diskFull(false);
    look();
    EXPECT_EQ(stored(), 3) << "written again once the disk takes it";

    // Full again: the page written last is still tried after a failure.
    diskFull(true);
    d.m_nActivePage = 32772;
    look();
    EXPECT_EQ(shown.size(), 2) << "a failure after a write that worked is said again";
    diskFull(false);
    look();
    EXPECT_EQ(stored(), 1);

    // An option's click said the full disk: the page's failure is not said again.
    diskFull(true);
    QString failure;
    EXPECT_FALSE(d.SetExitOption(twl::CTwlDoc::ExitOption::MinimiseToTray, 1, &failure));
    EXPECT_FALSE(failure.isEmpty());
    d.m_nActivePage = 32775;
    look();
    diskFull(false);
    EXPECT_EQ(shown.size(), 2) << qPrintable(shown.join('\n'));
    look();
    EXPECT_EQ(stored(), 4);
    EXPECT_EQ(GetConfigInt("software", "mini_to_tray", 0), 0) << "the refused option is not written later";
    SetAppMessageHandler(old);
}

// A config.ini the user made read-only was said at start: it is neither
// written nor its refusal told again while the program runs or at the exit.
TEST_F(DocumentTest, AReadOnlySettingsFileIsLeftAsItIsWithoutAnotherWord) {
    home.Write("config.ini", "[software]\nActivePage=1\n");
    const QString config = home.dir() + "config.ini";
    ASSERT_TRUE(QFile::setPermissions(config, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    twl::CTwlDoc& d = MakeDoc();
    d.OnNewDocument(nullptr);
    QStringList shown;
    const AppMessageHandler old = SetAppMessageHandler([&shown](const QString& text) { shown << text; });
    d.m_nActivePage = 32775;
    loop.Advance(twl::CTwlDoc::kAutoSaveCheckMs);
    loop.Advance(twl::CTwlDoc::kAutoSaveCheckMs);
    d.OnCloseDocument();
    SetAppMessageHandler(old);
    EXPECT_TRUE(shown.isEmpty()) << qPrintable(shown.join('\n'));
    EXPECT_EQ(home.Read("config.ini"), "[software]\nActivePage=1\n");
}

// The program's own leftovers go; the user's copies beside the data file
// stay, whatever they are called.
TEST_F(DocumentTest, LeftoverTemporaryFilesGoAtStart) {
    home.Write(".TWL.bin.tarnwell-save-Ab12Cd", "half a save");
    const char* const copies[] = {"TWL.bin.backup", "TWL.bin.laptop", "TWL.bin.201912", "TWL.bin.Ab12Cd"};
    for (const char* copy : copies) {
        home.Write(copy, "the user's own");
    }
    twl::CTwlDoc& d = MakeDoc();
    d.OnNewDocument(nullptr);
    EXPECT_FALSE(QFile::exists(home.dir() + ".TWL.bin.tarnwell-save-Ab12Cd"));
    for (const char* copy : copies) {
        EXPECT_TRUE(QFile::exists(home.dir() + copy)) << copy;
    }
}

}  // namespace

namespace {

// The data file loads on a thread of its own from StartDataLoad; whatever
// the document does with its stores before FinishDocument waits for it, so
// the file is never written over with folders the load has not filled yet.
TEST_F(DocumentTest, WhatReachesTheStoresBeforeTheStartUpEndedWaitsForTheLoad) {
    const QString path = home.dir() + "TWL.bin";
    {
        twl::CTwlDoc& d = MakeDoc();
        d.OnNewDocument(nullptr);
        for (int i = 0; i < 200; ++i)
            d.PbStore().GetSubfolderAt(1)->AddItem(Contact(QStringLiteral("Contact %1").arg(i), "0912345678"));
        d.OnCloseDocument();
        doc.reset();
    }
    const std::string saved = FileBytes(path);
    ASSERT_FALSE(saved.empty());
    const struct {
        const char* name;
        std::function<void(twl::CTwlDoc&)> act;
        bool readsNames;
    } cases[] = {
        {"exit", [](twl::CTwlDoc& d) { d.OnCloseDocument(); }, false},
        {"save now", [](twl::CTwlDoc& d) { EXPECT_TRUE(d.SaveDataNow()); }, false},
        {"auto-save check", [](twl::CTwlDoc& d) { d.AutoSaveTick(); }, false},
        {"the roots",
         [](twl::CTwlDoc& d) {
             DataFileRoots roots = d.DataRoots();
             roots.omitHandset = true;
             EXPECT_EQ(SaveStore(roots, ModuleDir()), SaveResult::Saved);
         },
         false},
        {"a name look-up", [](twl::CTwlDoc&) {}, true},
        {"the load's outcome", [](twl::CTwlDoc& d) { EXPECT_EQ(d.LoadCheck().contacts, 200); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        twl::CTwlDoc& d = MakeDoc();
        d.StartDataLoad();
        if (c.readsNames) {
            QString name;
            EXPECT_TRUE(d.FindContactByNumber(QStringLiteral("0912345678"), name));
            EXPECT_EQ(name, QStringLiteral("Contact 0"));
        }
        c.act(d);
        EXPECT_TRUE(d.DataJoined());
        EXPECT_EQ(d.PbStore().GetSubfolderAt(1)->GetItemCount(), 200);
        doc.reset();
        EXPECT_EQ(FileBytes(path), saved);
    }
}

// What was built before the load was joined hears of the join once, from
// the message loop after the join has returned (never inside it, where a
// store accessor of any caller may have joined it), or now when the start-up
// must complete at once.
TEST_F(DocumentTest, ANoticeOfTheJoinedLoadComesOnceFromTheLoopAfterTheJoin) {
    const struct {
        const char* name;
        bool joinFirst;     // the notice is asked for after the join
        bool runAtOnce;     // RunDataJoinedNotices after the join
    } cases[] = {{"asked before the join", false, false},
                 {"asked after the join", true, false},
                 {"run at once after the join", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        twl::CTwlDoc& d = MakeDoc();
        d.StartDataLoad();
        int heard = 0;
        bool joinedWhenHeard = false;
        const auto ask = [&] {
            d.WhenDataJoined([&] {
                ++heard;
                joinedWhenHeard = d.DataJoined();
            });
        };
        if (c.joinFirst)
            d.JoinDataLoad();
        ask();
        if (!c.joinFirst) {
            d.RunDataJoinedNotices();  // not joined: nothing
            EXPECT_EQ(heard, 0) << "heard before the join";
            d.JoinDataLoad();
            EXPECT_EQ(heard, 0) << "heard inside the join";
        }
        EXPECT_EQ(heard, 0) << "heard before the loop ran";
        if (c.runAtOnce) {
            d.RunDataJoinedNotices();
            EXPECT_EQ(heard, 1);
        }
        loop.RunPending();
        EXPECT_EQ(heard, 1);
        EXPECT_TRUE(joinedWhenHeard);
        d.JoinDataLoad();
        d.RunDataJoinedNotices();
        loop.RunPending();
        EXPECT_EQ(heard, 1) << "heard twice";
        doc.reset();
    }
}

}  // namespace
