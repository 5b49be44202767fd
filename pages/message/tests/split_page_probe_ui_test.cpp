// Probes of the message page built for the first paint before the data
// file's load is joined: the whole program (the application object's own
// start-up) on the modem simulator, with the load of TWL.bin held mid-file
// (its reads wait for the test) and the frame's start-up steps held until the test
// lets them go. Each event is driven while the page is painted, empty and the
// load still runs; the outcome (folders, rows, selected folder, stores, the
// boxes told, the file after the exit) is compared with the same steps where
// the page took up the stores first.

// The simulator first (through the fixture): Qt's headers define "emit" as
// a macro, which its member of that name must not meet.
#include "message_program_fixture.h"
#include "app/ui/tests/qt_pump.h"

#include "app/activation_channel.h"
#include "app/core/data_file.h"
#include "app/core/private_messages.h"
#include "app/document.h"
#include "app/main_frame.h"
#include "app/page_api.h"
#include "app/page_registry.h"
#include "app/tarnwell_app.h"
#include "app/tests/ui/test_app_setup.h"
#include "app/view.h"
#include "app/ui/image_button_bar.h"
#include "app/ui/skin_dialog.h"
#include "app/ui/skin_text.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "modem/agent/heap_object.h"
#include "modem/agent/request.h"
#include "modem/agent/urc_units.h"
#include "modem/data/cb_message.h"
#include "modem/data/ems_lib.h"
#include "modem/data/sms_message.h"
#include "modem/link/base_services.h"
#include "pages/message/message_commands.h"
#include "pages/message/register.h"
#include "pages/message/sms_folders.h"
#include "pages/message/sms_rows.h"
#include "pages/message/sms_page.h"
#include "pages/message/sms_tree.h"

#include "cb_page_pdu.h"
#include "message_texts.h"
#include "page_paint_watch.h"
// After the record types it fills files with.
#include "bench/full_data_file.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QRegularExpression>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

namespace split_probe {

constexpr int kPcMessages = 120;
constexpr int kCmdShowMain = 32771;
constexpr int kCmdShowCallHistory = 32772;  // a page of the stored data
constexpr int kCmdShowMessages = 32774;
constexpr int kReqCbsInfo = 23;
constexpr int kReqImsi = 44;

bool Pump(const std::function<bool()>& pred, int ms = 30000) {
    return twl_test::PumpEvents(pred, ms);
}

void Settle() {
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// TWL.bin written whole, its load held mid-file: the loader's reads give
// the first heldAt bytes, then wait for Release before the rest, so the load
// is held for as long as the test wants. Should the test never release it,
// the reads go on after a bound, and say so. Only the first load is held;
// later ones (the test's own look at the file) read as usual.
class LoadGate {
public:
    LoadGate(const QString& path, const QByteArray& bytes, qsizetype heldAt)
        : size_(static_cast<size_t>(bytes.size())), heldAt_(static_cast<size_t>(heldAt)) {
        QFile file(path);
        ok_ = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        file.close();
        SetDataFileReadForTests([this](int fd, char* at, size_t room) { return Read(fd, at, room); });
    }
    ~LoadGate() {
        Release();
        SetDataFileReadForTests({});
    }
    bool Ok() const { return ok_; }
    // The loader read what it may and waits for the rest: the load is held.
    bool Holding() const { return holding_; }
    // The loader read the whole file.
    bool Finished() const { return finished_; }
    bool TimedOut() const { return timedOut_; }
    void Release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        wake_.notify_all();
    }

private:
    size_t Read(int fd, char* at, size_t room) {
        if (!held_) {
            if (given_ >= heldAt_) {
                held_ = true;
                holding_ = true;
                std::unique_lock lock(mutex_);
                if (!wake_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; }))
                    timedOut_ = true;
                holding_ = false;
            } else {
                room = std::min(room, heldAt_ - given_);
            }
        }
        ssize_t n = 0;
        do {
            n = ::read(fd, at, room);
        } while (n < 0 && errno == EINTR);
        if (n <= 0)
            return 0;
        given_ += static_cast<size_t>(n);
        if (held_ && given_ >= size_)
            finished_ = true;
        return static_cast<size_t>(n);
    }

    const size_t size_;
    const size_t heldAt_;
    bool ok_ = false;
    // The loader's thread alone counts and holds.
    size_t given_ = 0;
    bool held_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool released_ = false;
    std::atomic<bool> holding_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> timedOut_{false};
};

using msgtest::Boxes;
using msgtest::CountOf;
using msgtest::CurrentPath;
using msgtest::PaintHold;
using msgtest::PaintSeen;
using msgtest::PostReport;
using msgtest::Rows;

// Every folder's name and texts, depth first.
void Dump(const FolderStore& folder, const QString& path, QStringList& out) {
    out << path + QStringLiteral(" (%1)").arg(folder.GetItemCount());
    for (const QString& text : msgtest::Texts(folder))
        out << QStringLiteral("  ") + text;
    folder.ForEachSubfolderLocked([&](FolderStore* child) { Dump(*child, path + u'/' + child->GetName(), out); });
}

QStringList DumpCb(FolderStore& cb) {
    QStringList out;
    cb.ForEachItemLocked<CbMessage>([&](CbMessage* m) { out << QStringLiteral("cb %1 %2").arg(m->complete).arg(msg::BroadcastText(*m)); });
    return out;
}

// What the program holds and shows once it settled.
struct Outcome {
    QStringList folders, rows, selected, stores, boxes, file;
    int etws = -1;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "\nfolders: " << o.folders.join(u';').toStdString() << "\nrows: " << o.rows.join(u';').left(600).toStdString()
        << "\nselected: " << o.selected.join(u'/').toStdString() << "\nboxes: " << o.boxes.join(u';').toStdString()
        << "\netws: " << o.etws << "\nstores: " << o.stores.size() << " lines, file: " << o.file.size() << " lines";
}

// A page grab after a step: painted without harm, with something on it.
// With TWL_PROBE_SHOTS set, each grab is kept there to be looked at.
void Repaint(QWidget* page, const char* step) {
    const QImage image = page->grab().toImage();
    EXPECT_FALSE(image.isNull()) << step;
    EXPECT_GT(image.width(), 100) << step;
    static int shot = 0;
    if (const QString dir = qEnvironmentVariable("TWL_PROBE_SHOTS"); !dir.isEmpty())
        image.save(QStringLiteral("%1/%2-%3.png").arg(dir).arg(++shot, 3, 10, QLatin1Char('0')).arg(QString::fromLatin1(step).replace(u' ', u'_')));
}

struct Step {
    const char* kind;
    const char* name;
    std::function<void(CTWLApp&, msg::SmsPage&, modemsim::Simulator&)> drive;
    // What the step waits for before the start-up goes on (none: nothing).
    std::function<bool(CTWLApp&, msg::SmsPage&, const Boxes&)> handled;
    // The modem is found once the start-up completes, and its download
    // waited for; else it is unplugged from the start.
    bool modemAfter = true;
    bool exits = false;      // the step ends the program
    // What the step leaves, seen in the outcome (besides the comparison).
    std::function<void(const Outcome&)> left = nullptr;
};

// What TWL.bin is: a file whose load is held mid-file, a plain file read at
// once, or a directory that cannot be read as a file.
enum class FileKind { kHeld, kPlain, kDirectory };

class SplitPageProbe : public ::testing::Test, public ProgramOnSimulator {
protected:
    SplitPageProbe() : ProgramOnSimulator("TWL_SPLIT_PAGE_PROBE_DEVICE") {}
    void SetUp() override {
        ASSERT_TRUE(runtime_.isValid());
        setenv("XDG_RUNTIME_DIR", qPrintable(runtime_.path()), 1);  // the instance lock of this test
        setenv(modemsim::kPinPauseVariable, "0", 1);  // the simulator's SIM is ready at once
        EmsLibInit();
        ASSERT_TRUE(StartSimulator());
        ASSERT_GT(sim->receiveText("+4915550199", "stored before"), 0);
        ClearPageFactories();
        RegisterMessagePages();
        WriteDataFile();
        WriteConfigInt(QStringLiteral("software"), QStringLiteral("ActivePage"), 3);  // the message page
    }
    void TearDown() override {
        Stop();
        ClearPageFactories();
        unsetenv(modemsim::kPinPauseVariable);
        unsetenv("XDG_RUNTIME_DIR");
    }

    // PC messages, a folder of the user's own and a concatenated draft,
    // saved by the program itself.
    void WriteDataFile() {
        StartProgram();
        const msg::Folders folders = msg::FindFolders(doc->SmsStore());
        ASSERT_TRUE(folders[msg::kPcInbox] && folders[msg::kPersonalFolder]);
        folders[msg::kPersonalFolder]->AddSubfolder(new FolderStore, QStringLiteral("Trip 2026"),
                                                     msg::BuiltInAttr(msg::kPersonalFolder));
        for (int i = 0; i < kPcMessages; ++i) {
            auto* m = new SMSMessage;
            m->SetNumber(QStringLiteral("+49151%1").arg(1000000 + i));
            m->SetTextW(QStringLiteral("Message %1").arg(i), 0);
            m->fields().status = kSmsReceivedRead;
            folders[msg::kPcInbox]->AddItem(m);
        }
        ASSERT_TRUE(doc->SaveDataNow());
        frame.reset();
        doc.reset();
        loop.reset();
        file = home.Read("TWL.bin");
        ASSERT_GT(file.size(), 2000);
    }

    AppSetup ProgramSetup(bool* closed) {
        EmsLibResetForTests();
        AppSetup setup = TestAppSetup(devMgr);
        setup.frame.exitConnWaitMs = 2000;
        setup.frame.onClosed = [closed] { *closed = true; };
        setup.exitOnSignals = false;
        setup.notice = [this](const QString& text) { notices << text; };
        return setup;
    }

    // A fresh simulator with the one message stored before the start (the
    // home and its files stay).
    void FreshSimulator() {
        sim->stop();
        sim = std::make_unique<modemsim::Simulator>();
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        setenv("TWL_DEV_ROOT", sim->devRoot().c_str(), 1);
        setenv("TWL_SYSFS_ROOT", sim->sysfsRoot().c_str(), 1);
        ASSERT_GT(sim->receiveText("+4915550199", "stored before"), 0);
    }

    static Outcome Observe(CTWLApp& app, msg::SmsPage& page, const Boxes& boxes) {
        Outcome o;
        o.folders = Rows(page.Tree());
        o.rows = Rows(page.List());
        o.selected = CurrentPath(page.Tree());
        o.rows << QStringLiteral("sorted by %1 %2").arg(page.List()->SortColumn()).arg(page.List()->SortAscending());
        Dump(app.Doc()->SmsStore(), QStringLiteral("sms"), o.stores);
        o.stores << DumpCb(app.Doc()->CbStore());
        o.etws = app.Doc()->EtwsStore().GetItemCount();
        for (const QString& text : boxes.texts)
            o.boxes << text;
        return o;
    }

    QStringList FileContents() {
        FolderStore sms, cb, pbk;
        NamedIntMap table;
        DataFileRoots roots{&sms, &cb, &pbk, &table};
        QStringList out;
        if (LoadStoreFile(home.dir() + QStringLiteral("TWL.bin"), roots) != LoadResult::Loaded)
            out << QStringLiteral("<not loaded whole>");
        Dump(sms, QStringLiteral("sms"), out);
        out << DumpCb(cb);
        return out;
    }

    // One start of the program with the frame's start-up held and the step
    // driven once the page painted, before the join; joinFirst makes the
    // page take up the stores first. A held file holds the load mid-file as well.
    Outcome Run(const Step& step, bool joinFirst, FileKind kind, const QByteArray& bytes) {
        Outcome o;
        FreshSimulator();
        if (!step.modemAfter)
            sim->hangUp();  // no modem at all: nothing else changes the rows meanwhile
        notices.clear();
        const QString path = home.dir() + QStringLiteral("TWL.bin");
        QFile::remove(path);
        QDir(path).removeRecursively();
        std::unique_ptr<LoadGate> gate;
        if (kind == FileKind::kHeld) {
            gate = std::make_unique<LoadGate>(path, bytes, bytes.size() / 2);
            EXPECT_TRUE(gate->Ok());
        } else if (kind == FileKind::kPlain) {
            home.Write("TWL.bin", bytes);
        } else {
            EXPECT_TRUE(QDir().mkpath(path));
        }
        const auto holding = [&] { return !gate || gate->Holding(); };
        Boxes boxes;
        bool closed = false;
        {
            CTWLApp app(ProgramSetup(&closed));
            EXPECT_TRUE(app.InitInstance());
            CMainFrame* f = app.Frame();
            PaintHold hold(f);
            auto* page = dynamic_cast<msg::SmsPage*>(f->View().BuiltPage(133));
            EXPECT_NE(page, nullptr);
            if (!page)
                return o;
            PaintSeen seen(page, *app.Doc());
            EXPECT_TRUE(Pump([&] { return seen.painted && holding(); }));
            EXPECT_FALSE(seen.joined) << step.name << ": joined before the page painted";
            EXPECT_FALSE(seen.filled);
            EXPECT_FALSE(app.Doc()->DataJoined()) << step.name << ": the frame's start-up joined meanwhile";
            if (gate) {
                EXPECT_TRUE(gate->Holding() && !gate->Finished()) << "the load is not held mid-file";
            }
            barAtPaint = seen.barStates;
            Repaint(page, "at the first paint");
            if (gate)
                gate->Release();
            if (joinFirst) {
                page->FillFromData();
                EXPECT_TRUE(app.Doc()->DataJoined());
            }
            step.drive(app, *page, *sim);
            Repaint(page, "after the step");
            if (step.handled) {
                EXPECT_TRUE(Pump([&] { return step.handled(app, *page, boxes); })) << step.name << ": not handled";
            }
            if (step.exits) {
                EXPECT_TRUE(Pump([&] { return closed; })) << step.name << ": the exit did not end";
                o = Observe(app, *page, boxes);
            } else {
                Repaint(page, "once handled");
                hold.Release();
                EXPECT_TRUE(Pump([&] { return f->StartupComplete() && page->Filled(); })) << step.name;
                Settle();
                Repaint(page, "after the start-up");
                if (step.modemAfter) {
                    // The modem found after the start-up: its download ends
                    // with the SIM's message in the handset inbox.
                    EXPECT_TRUE(Pump([&] {
                        FolderStore* inbox = page->Tree()->BuiltIn()[msg::kHandsetInbox];
                        return page->SmsServiceReady() && !page->Downloading() && inbox &&
                               CountOf(*inbox, QStringLiteral("stored before")) == 1;
                    })) << step.name << ": the download did not end";
                    Settle();
                }
                if (!page->isVisible()) {
                    f->OnCommand(kCmdShowMessages);
                    Settle();
                }
                Repaint(page, "settled");
                o = Observe(app, *page, boxes);
                focusAtObserve = FocusName();
                f->RequestExit("probe");
                EXPECT_TRUE(Pump([&] { return closed; })) << step.name << ": the exit did not end";
            }
        }
        if (gate) {
            EXPECT_FALSE(gate->TimedOut());
        }
        o.file = FileContents();
        o.boxes << notices;
        // The copy of a damaged file is named for the time it was found.
        static const QRegularExpression kept(QStringLiteral("damaged-[0-9-]+"));
        o.boxes.replaceInStrings(kept, QStringLiteral("damaged-<time>"));
        return o;
    }

    void CompareEach(const char* kind);
    static QString FocusName() {
        QWidget* w = QApplication::focusWidget();
        if (!w)
            return QStringLiteral("<none>");
        return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    }
    QString focusAtObserve;

    QByteArray file;
    QStringList notices;
    std::map<int, int> barAtPaint;

private:
    QTemporaryDir runtime_;
};

// ---- the events ----

// A new-message report for the message at index of storage.
void NewMessageReport(msg::SmsPage& page, const char* storage, int index) {
    CMsgInd ind;
    ind.storage = QString::fromLatin1(storage);
    ind.index = index;
    PostReport(page.MessageWindow(), URC_CMTI, ind);
}

// A broadcast report of the first page of a message of pages pages.
void BroadcastReport(msg::SmsPage& page, int pages, const QString& text) {
    CCbMsgInd ind;
    ind.first = 88;
    ind.text = msgtest::CbPagePdu(1, pages, text);
    PostReport(page.MessageWindow(), URC_CBM, ind);
}

// The events that can reach the page before the join, by kind.
std::vector<Step> EventSteps(const char* kind) {
    const QString road = QStringLiteral("Road closed at the bridge");
    const auto editorShown = [](CTWLApp&, msg::SmsPage& page, const Boxes&) {
        return page.Editor() && page.Editor()->isVisible();
    };
    const auto filled = [](CTWLApp&, msg::SmsPage& page, const Boxes&) { return page.Filled(); };
    const auto told = [](const QString& text) {
        return [text](CTWLApp&, msg::SmsPage&, const Boxes& boxes) { return boxes.Saw(text); };
    };
    const Step steps[] = {
        {"page", "nothing", [](CTWLApp&, msg::SmsPage&, modemsim::Simulator&) {}, nullptr, false},
        {"report", "a new-message report (SIM)",
         [](CTWLApp&, msg::SmsPage& page, modemsim::Simulator&) { NewMessageReport(page, "SM", 1); },
         filled},
        {"report", "a new-message report (modem storage)",
         [](CTWLApp&, msg::SmsPage& page, modemsim::Simulator&) { NewMessageReport(page, "ME", 1); },
         filled},
        {"report", "a part of a concatenated message",
         [](CTWLApp&, msg::SmsPage& page, modemsim::Simulator& sim) {
             QString whole;
             msgtest::ThreePartText(whole);
             const std::vector<int> parts = sim.receiveLongText("+4915550177", whole.toStdString());
             ASSERT_EQ(parts.size(), 3u);
             NewMessageReport(page, "SM", parts[1]);
         },
         filled, true, false,
         [](const Outcome& o) {
             // Filed whole by the download once the modem is found.
             EXPECT_EQ(std::count_if(o.stores.begin(), o.stores.end(),
                                     [](const QString& line) { return line.startsWith(QStringLiteral("  word00 pad")); }),
                       1)
                 << qPrintable(o.stores.join(u'\n').left(2000));
         }},
        {"report", "a status report's storage",
         [](CTWLApp&, msg::SmsPage& page, modemsim::Simulator&) { NewMessageReport(page, "SR", 1); },
         filled},
        {"report", "the storage full indicator",
         [](CTWLApp&, msg::SmsPage& page, modemsim::Simulator&) {
             for (const char* v : {"0", "3"}) {
                 CMsgStatusInd ind;
                 ind.indicator = 2;
                 ind.value = QString::fromLatin1(v);
                 PostReport(page.MessageWindow(), URC_CIEV, ind);
             }
         },
         told(QStringLiteral("The SMS Storage is full."))},
        {"report", "a broadcast page",
         [road](CTWLApp&, msg::SmsPage& page, modemsim::Simulator&) { BroadcastReport(page, 1, road); },
         told(QStringLiteral("New Broadcast message arrived.")), true, false,
         [road](const Outcome& o) {
             const auto holds = [&](const QStringList& lines) {
                 return std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
                     return line.startsWith(QStringLiteral("cb 1 ")) && line.contains(road);
                 });
             };
             EXPECT_TRUE(holds(o.stores)) << qPrintable(o.stores.join(u'\n').right(300));
             EXPECT_TRUE(holds(o.file)) << "saved at the exit";
         }},
        {"report", "the first of two broadcast pages",
         [road](CTWLApp&, msg::SmsPage& page, modemsim::Simulator&) { BroadcastReport(page, 2, road); },
         filled},
        {"report", "a warning",
         [](CTWLApp&, msg::SmsPage& page, modemsim::Simulator&) {
             CEtwsMsgInd ind;
             ind.first = 0x0180;
             ind.second = 4352;
             ind.third = 0x3000;
             ind.text1 = "26201";
             PostReport(page.MessageWindow(), URC_ETWS, ind);
         },
         [](CTWLApp& app, msg::SmsPage&, const Boxes&) { return app.Doc()->EtwsStore().GetItemCount() == 1; }, true,
         false, [](const Outcome& o) { EXPECT_EQ(o.etws, 1); }},
        {"report", "the modem unplugged",
         [](CTWLApp& app, msg::SmsPage& page, modemsim::Simulator& sim) {
             if (sim.pluggedIn())
                 sim.hangUp();
             app.Frame()->OnDeviceChange(0x8004);
             PostReport(page.MessageWindow(), URC_SYSSTATE, DualWord{0, 0});
         },
         filled, false},
        {"command", "an agent's reply (broadcast settings)",
         [](CTWLApp&, msg::SmsPage& page, modemsim::Simulator&) {
             twl::PostMessage(page.MessageWindow(), WM_AGENT_REPLY, MakeReplyWParam(0, kReqCbsInfo), 0);
         },
         filled, false},
        {"command", "an agent's reply that starts the download",
         [](CTWLApp&, msg::SmsPage& page, modemsim::Simulator&) {
             twl::PostMessage(page.MessageWindow(), WM_AGENT_REPLY, MakeReplyWParam(1, kReqImsi), 0);
         },
         [](CTWLApp&, msg::SmsPage& page, const Boxes&) { return page.Filled() && !page.Downloading(); }, false},
        {"command", "New Message", [](CTWLApp&, msg::SmsPage& page, modemsim::Simulator&) { page.RunCommand(msg::kCmdNewMessage); },
         editorShown, false},
        {"command", "Delete", [](CTWLApp&, msg::SmsPage& page, modemsim::Simulator&) { page.RunCommand(msg::kCmdDelete); }, filled, false},
        {"command", "Reply", [](CTWLApp&, msg::SmsPage& page, modemsim::Simulator&) { page.RunCommand(msg::kCmdReply); }, filled, false},
        {"command", "Forward", [](CTWLApp&, msg::SmsPage& page, modemsim::Simulator&) { page.RunCommand(msg::kCmdForward); },
         filled, false},
        {"command", "Paste", [](CTWLApp&, msg::SmsPage& page, modemsim::Simulator&) { page.RunCommand(msg::kCmdPaste); }, filled, false},
        {"command", "a click on the bar's New Message",
         [](CTWLApp&, msg::SmsPage& page, modemsim::Simulator&) {
             QTest::mouseClick(page.Bar(), Qt::LeftButton, {}, page.Bar()->ButtonRect(0).center());
         },
         editorShown, false},
        {"command", "a click on the list's Time header",
         [](CTWLApp&, msg::SmsPage& page, modemsim::Simulator&) {
             QHeaderView* header = page.List()->header();
             const int section = 3;  // Time
             QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                               QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                                      header->height() / 2));
         },
         nullptr, true},
        {"command", "Ctrl+A",
         [](CTWLApp&, msg::SmsPage& page, modemsim::Simulator&) {
             for (QShortcut* s : page.findChildren<QShortcut*>())
                 if (s->key() == QKeySequence(QKeySequence::SelectAll))
                     emit s->activated();
         },
         filled, false},
        {"command", "another page's message to a number",
         [](CTWLApp&, msg::SmsPage& page, modemsim::Simulator&) {
             auto* api = dynamic_cast<SmsPageApi*>(twl::GetPageByDialogId(twl::kDlgMessagePage));
             ASSERT_EQ(api, static_cast<SmsPageApi*>(&page));
             EXPECT_TRUE(api->SendMessageTo(QStringLiteral("+4915550123")));
         },
         editorShown, false},
        {"page", "a page switch away and back",
         [](CTWLApp& app, msg::SmsPage&, modemsim::Simulator&) {
             app.Frame()->OnCommand(kCmdShowMain);
             app.Frame()->OnCommand(kCmdShowMessages);
         },
         nullptr, false},
        {"page", "a page switch to a page of the stored data and back",
         [](CTWLApp& app, msg::SmsPage&, modemsim::Simulator&) {
             app.Frame()->OnCommand(kCmdShowCallHistory);
             app.Frame()->OnCommand(kCmdShowMessages);
         },
         nullptr, false},
        {"page", "a page switch away",
         [](CTWLApp& app, msg::SmsPage&, modemsim::Simulator&) { app.Frame()->OnCommand(kCmdShowMain); }, nullptr, false},
        {"page", "a contact change",
         [](CTWLApp&, msg::SmsPage&, modemsim::Simulator&) {
             twl::PostToPage(twl::kDlgMessagePage, WM_CONTACTS_EDITED, 0, 1);
             twl::PostToPage(twl::kDlgMessagePage, WM_CONTACTS_EDITED, 0, 0);
         },
         nullptr, false},
        {"page", "a second start",
         [](CTWLApp&, msg::SmsPage&, modemsim::Simulator&) {
             EXPECT_TRUE(SendActivationRequest(CTWLApp::ActivationChannel(), 10000));
         },
         [](CTWLApp& app, msg::SmsPage& page, const Boxes&) { return app.Frame()->StartupComplete() && page.Filled(); }, false},
    };
    std::vector<Step> out;
    for (const Step& step : steps)
        if (std::string(step.kind) == kind)
            out.push_back(step);
    return out;
}

void SplitPageProbe::CompareEach(const char* kind) {
    for (const Step& step : EventSteps(kind)) {
        SCOPED_TRACE(step.name);
        const Outcome first = Run(step, true, FileKind::kHeld, file);
        const Outcome split = Run(step, false, FileKind::kHeld, file);
        EXPECT_EQ(split, first);
        EXPECT_GT(first.folders.size(), 8);
        EXPECT_FALSE(first.selected.isEmpty());
        if (step.left)
            step.left(split);
    }
}

// Each event while the page is painted and the load held, before the join:
// it ends as when the page took up the stores first.
TEST_F(SplitPageProbe, ModemReportsBeforeTheJoin) { CompareEach("report"); }
TEST_F(SplitPageProbe, RepliesAndCommandsBeforeTheJoin) { CompareEach("command"); }
TEST_F(SplitPageProbe, PagesContactsAndASecondStartBeforeTheJoin) { CompareEach("page"); }

// The exit before the join, and a data file that is damaged or cannot be
// read: the page is filled, the file written (or left) as when the page took
// up the stores first.
TEST_F(SplitPageProbe, TheExitAndABadFileBeforeTheJoinEndAsWhenThePageTookUpTheStoresFirst) {
    const Step nothing{"", "nothing", [](CTWLApp&, msg::SmsPage&, modemsim::Simulator&) {}, nullptr};
    const Step exit{"", "the exit",
                    [](CTWLApp& app, msg::SmsPage&, modemsim::Simulator&) { app.Frame()->RequestExit("probe"); },
                    nullptr, true, true};
    // A folder renamed in another language: the page's default folders
    // rename it, and the exit saves that.
    QByteArray renamed;
    {
        home.Write("TWL.bin", file);
        StartProgram();
        msg::FindFolders(doc->SmsStore())[msg::kPcInbox]->SetName(QStringLiteral("Eingang"));
        ASSERT_TRUE(doc->SaveDataNow());
        frame.reset();
        doc.reset();
        loop.reset();
        renamed = home.Read("TWL.bin");
    }
    const QByteArray damaged = file.left(file.size() * 3 / 5);
    const struct {
        const char* name;
        FileKind kind;
        QByteArray bytes;
        const Step& step;
    } cases[] = {
        {"the exit, the load held", FileKind::kHeld, file, exit},
        {"the exit, a folder named in another language", FileKind::kHeld, renamed, exit},
        {"the exit, no load held", FileKind::kPlain, file, exit},
        {"a damaged file", FileKind::kPlain, damaged, nothing},
        {"the exit, a damaged file", FileKind::kPlain, damaged, exit},
        {"a file that cannot be read", FileKind::kDirectory, {}, nothing},
        {"the exit, a file that cannot be read", FileKind::kDirectory, {}, exit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome first = Run(c.step, true, c.kind, c.bytes);
        const int keptFirst = QDir(home.dir()).entryList({QStringLiteral("TWL.bin.damaged-*")}).size();
        const Outcome split = Run(c.step, false, c.kind, c.bytes);
        const int kept = QDir(home.dir()).entryList({QStringLiteral("TWL.bin.damaged-*")}).size();
        EXPECT_EQ(split, first);
        EXPECT_GT(split.folders.size(), 8) << "the page is filled";
        EXPECT_FALSE(split.selected.isEmpty());
        if (c.bytes == damaged) {
            EXPECT_GE(kept, keptFirst) << "the damaged file is kept";
            EXPECT_TRUE(std::any_of(split.boxes.begin(), split.boxes.end(),
                                    [](const QString& t) { return t.contains(QStringLiteral("damaged")); }));
        }
        for (const QString& f : QDir(home.dir()).entryList({QStringLiteral("TWL.bin.damaged-*")}))
            QFile::remove(home.dir() + f);
    }
}

// The first paint, before the page has anything to act on, offers what the
// page offered at its first paint when it was built with its folders: New
// Message, and none of the commands on a selected message (the handset inbox
// it shows first is empty until the modem's download).
TEST_F(SplitPageProbe, TheFirstPaintOffersNoCommandOnAMessage) {
    const Step nothing{"", "nothing", [](CTWLApp&, msg::SmsPage&, modemsim::Simulator&) {}, nullptr};
    Run(nothing, false, FileKind::kHeld, file);
    const std::map<int, int> expected{{msg::kCmdNewMessage, 1}, {msg::kCmdReply, 0}, {msg::kCmdForward, 0},
                                      {msg::kCmdCut, 0},        {msg::kCmdCopy, 0},  {msg::kCmdPaste, 0},
                                      {msg::kCmdDelete, 0}};
    EXPECT_EQ(barAtPaint, expected);
}

// A click on the tree or the list before the join, where the folders and
// rows will be: the page shows what it shows when not clicked (nothing is
// there to click yet), and paints.
TEST_F(SplitPageProbe, AClickOrAKeyOnTheEmptyTreeOrListBeforeTheJoinGoesNowhere) {
    const Step nothing{"", "nothing", [](CTWLApp&, msg::SmsPage&, modemsim::Simulator&) {}, nullptr, false};
    const Outcome untouched = Run(nothing, false, FileKind::kHeld, file);
    const Step steps[] = {
        {"click", "a click on the tree",
         [](CTWLApp&, msg::SmsPage& page, modemsim::Simulator&) {
             QTest::mouseClick(page.Tree()->viewport(), Qt::LeftButton, {}, QPoint(40, 120));
         },
         nullptr, false},
        {"click", "a double click on the list",
         [](CTWLApp&, msg::SmsPage& page, modemsim::Simulator&) {
             QTest::mouseDClick(page.List()->viewport(), Qt::LeftButton, {}, QPoint(40, 10));
         },
         nullptr, false},
        {"click", "Delete on the list",
         [](CTWLApp&, msg::SmsPage& page, modemsim::Simulator&) { QTest::keyClick(page.List(), Qt::Key_Delete); },
         nullptr, false},
        {"click", "Down on the tree",
         [](CTWLApp&, msg::SmsPage& page, modemsim::Simulator&) { QTest::keyClick(page.Tree(), Qt::Key_Down); },
         nullptr, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(Run(step, false, FileKind::kHeld, file), untouched);
    }
}

// The heavy user's file, its load held: the page paints while the load is
// held, and then shows the same folders, rows and selected folder as when it
// took up the stores first.
TEST_F(SplitPageProbe, TheFullFileHeldMidLoadGivesTheSameFoldersAndRows) {
    const Step nothing{"", "nothing", [](CTWLApp&, msg::SmsPage&, modemsim::Simulator&) {}, nullptr};
    const QByteArray full = QByteArray::fromStdString(bench_data::Image());
    const Outcome first = Run(nothing, true, FileKind::kHeld, full);
    const Outcome split = Run(nothing, false, FileKind::kHeld, full);
    EXPECT_EQ(split.folders, first.folders);
    EXPECT_EQ(split.rows, first.rows);
    EXPECT_EQ(split.selected, first.selected);
    EXPECT_EQ(split.stores, first.stores);
    EXPECT_EQ(split.file, first.file);
}

// Where the keyboard goes once the page is filled: as when the page was
// built with its folders before the window showed.
TEST_F(SplitPageProbe, TheKeyboardFocusOnceFilledIsWhereItWasWhenBuiltFilled) {
    home.Write("TWL.bin", file);
    StartProgram();
    auto* built = dynamic_cast<msg::SmsPage*>(twl::GetPageByDialogId(twl::kDlgMessagePage));
    ASSERT_NE(built, nullptr);
    Settle();
    const QString before = FocusName();
    frame.reset();
    doc.reset();
    loop.reset();
    const Step nothing{"", "nothing", [](CTWLApp&, msg::SmsPage&, modemsim::Simulator&) {}, nullptr, false};
    Run(nothing, false, FileKind::kHeld, file);
    EXPECT_EQ(focusAtObserve, before);
}

}  // namespace split_probe
