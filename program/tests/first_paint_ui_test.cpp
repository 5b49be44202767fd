// The program's start-up around its first paint, in-process with all its
// pages and a data file of a few hundred messages and contacts: what the
// first paint shows is there when it paints, the other pages and the rest of
// the start-up follow, and nothing the data file holds is lost or shown
// otherwise than when everything was built before the window showed.

#include "app/document.h"
#include "app/main_frame.h"
#include "app/manager_services.h"
#include "app/page_registry.h"
#include "app/sleep_monitor.h"
#include "app/tarnwell_app.h"
#include "app/view.h"
#include "app/ui/skin.h"
#include "app/ui/skin_dialog.h"
#include "app/ui/skin_menu.h"
#include "app/ui/tests/qt_print.h"
#include "app/ui/tests/qt_pump.h"
#include "app/ui/ui_host.h"
#include "managers/dev_mgr.h"
#include "managers/scsi_transport.h"
#include "modem/data/ems_lib.h"
#include "modem/data/phonebook_item.h"
#include "modem/data/sms_message.h"
#include "modem/link/base_services.h"
#include "modem/link/tests/program_home.h"
#include "pages/message/sms_folders.h"
#include "platform/msg_loop_qt.h"
#include "platform/paths.h"
#include "program/register_pages.h"

#include <QAbstractItemView>
#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace {

constexpr int kMessages = 240;
constexpr int kContacts = 300;
constexpr int kMessagePage = 133;

// What a page shows in its lists, labels and buttons, in widget order.
QStringList Shown(QWidget* page) {
    QStringList out;
    std::function<void(const QAbstractItemModel*, const QModelIndex&)> rows = [&](const QAbstractItemModel* model,
                                                                                   const QModelIndex& parent) {
        for (int r = 0; r < model->rowCount(parent); ++r) {
            QStringList cells;
            for (int c = 0; c < model->columnCount(parent); ++c)
                cells << model->index(r, c, parent).data().toString();
            out << cells.join(QLatin1Char('|'));
            rows(model, model->index(r, 0, parent));
        }
    };
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
            out << QStringLiteral("[%1]").arg(view->objectName());
            rows(view->model(), QModelIndex());
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            out << label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            out << button->text();
        }
    }
    return out;
}

// Handles the events that are there, including those they post, a few
// rounds deep: the pages post themselves work when built and shown.
void Settle() {
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Makes the item at path (texts of the first column from a top-level item
// down) current in the page's first tree that has it.
bool SelectInTree(QWidget* page, const QStringList& path) {
    for (QTreeWidget* tree : page->findChildren<QTreeWidget*>()) {
        QTreeWidgetItem* item = nullptr;
        for (const QString& text : path) {
            QTreeWidgetItem* next = nullptr;
            const int count = item ? item->childCount() : tree->topLevelItemCount();
            for (int i = 0; i < count && !next; ++i) {
                QTreeWidgetItem* child = item ? item->child(i) : tree->topLevelItem(i);
                if (child->text(0) == text)
                    next = child;
            }
            item = next;
            if (!item)
                break;
        }
        if (item) {
            tree->setCurrentItem(item);
            return true;
        }
    }
    return false;
}

// What the message page shows of the PC inbox and the phonebook page of its
// PC folder once chosen, after the page's own texts as built.
QStringList ShownWithFolders(CTWLView& view, int dialogId) {
    QWidget* page = view.GetPageByDialogId(dialogId);
    QStringList shown = Shown(page);
    const QStringList path = dialogId == kMessagePage ? QStringList{"SMS Message", "PC Folder", "Inbox"}
                             : dialogId == 134        ? QStringList{"PC Folder"}
                                                      : QStringList{};
    if (!path.isEmpty()) {
        EXPECT_TRUE(SelectInTree(page, path)) << qPrintable(path.join(u'/'));
        Settle();
        shown << Shown(page);
    }
    return shown;
}

class FirstPaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TWL_AUDIO", "null", 1);
        ASSERT_TRUE(sysfs_.isValid() && runtime_.isValid());
        setenv("TWL_SYSFS_ROOT", qPrintable(sysfs_.path()), 1);  // no modem
        setenv("XDG_RUNTIME_DIR", qPrintable(runtime_.path()), 1);  // the instance lock of this test
        home.Enter();
        twl::ResetProgramDirForTests();
        PrepareProgramDir();
        ClearPageFactories();
        RegisterProgramPages();
        if (withDataFile_)
            WriteDataFile();
    }
    void TearDown() override {
        ClearPageFactories();
        home.Leave();
        twl::ResetProgramDirForTests();
        unsetenv("TWL_SYSFS_ROOT");
        unsetenv("XDG_RUNTIME_DIR");
    }

    // The program's pieces started as a test harness does: everything before
    // the window shows.
    struct Harness {
        explicit Harness(DevMgr& devMgr) {
            EmsLibResetForTests();
            EmsLibInit();  // as the program's start-up does
            doc = std::make_unique<twl::CTwlDoc>(loop, TheConnection(), devMgr, std::make_unique<AbsentVoice>(),
                                                 std::make_unique<AbsentConnections>());
            FrameOptions options;
            options.sleep = std::make_unique<FakeSleepMonitor>();
            options.watchDevices = false;
            frame = std::make_unique<CMainFrame>(*doc, loop, std::move(options));
            doc->OnNewDocument(frame.get());
            frame->OnInitialUpdate();
            frame->show();
        }
        ~Harness() {
            frame.reset();
            doc.reset();
        }
        twl::QtLoop loop;
        std::unique_ptr<twl::CTwlDoc> doc;
        std::unique_ptr<CMainFrame> frame;
    };

    // Messages in the PC inbox and contacts in the PC folder, saved by the
    // program itself.
    void WriteDataFile() {
        Harness h(devMgr);
        const msg::Folders folders = msg::FindFolders(h.doc->SmsStore());
        FolderStore* inbox = folders[msg::kPcInbox];
        ASSERT_TRUE(inbox && folders[msg::kPersonalFolder]);
        // A folder of the user's own, in the tree from the file.
        folders[msg::kPersonalFolder]->AddSubfolder(new FolderStore, QStringLiteral("Trip 2026"),
                                                     msg::BuiltInAttr(msg::kPersonalFolder));
        for (int i = 0; i < kMessages; ++i) {
            auto* msg = new SMSMessage;
            SmsFields& m = msg->fields();
            m.peer.Assign("+49151" + std::to_string(1000000 + i), 0);
            m.narrowText = "Message " + std::to_string(i);
            m.segments = {m.narrowText};
            m.status = kSmsReceivedRead;
            inbox->AddItem(msg);
        }
        FolderStore* pc = h.doc->PbStore().GetSubfolderAt(1);
        ASSERT_NE(pc, nullptr);
        for (int i = 0; i < kContacts; ++i) {
            auto* c = new PhoneBookItem;
            c->SetNameNumber(QStringLiteral("Contact %1").arg(i), QStringLiteral("+49151%1").arg(1000000 + i), 1);
            pc->AddItem(c);
        }
        ASSERT_TRUE(h.doc->SaveDataNow());
        saved = home.Read("TWL.bin");
        ASSERT_GT(saved.size(), 10000);
    }

    // Every page's texts once the harness has built them all, with the
    // PC folders chosen after that or as built.
    std::map<int, QStringList> HarnessPages(bool withFolders = true) {
        Harness h(devMgr);
        Settle();
        std::map<int, QStringList> pages;
        for (const PageInfo& info : kPages) {
            CTWLView& view = h.frame->View();
            pages[info.dialogId] =
                withFolders ? ShownWithFolders(view, info.dialogId) : Shown(view.GetPageByDialogId(info.dialogId));
        }
        return pages;
    }

    AppSetup ProgramSetup() {
        EmsLibResetForTests();  // each start-up initialises the library, as the program's one does
        AppSetup setup;
        setup.devMgr = &devMgr;
        setup.voice = std::make_unique<AbsentVoice>();
        setup.conn = std::make_unique<AbsentConnections>();
        setup.frame.sleep = std::make_unique<FakeSleepMonitor>();
        setup.frame.watchDevices = false;
        setup.exitOnSignals = false;
        setup.notice = [this](const QString& text) { notices << text; };
        return setup;
    }

    ProgramHome home;
    SgIoTransport transport;
    DevMgr devMgr{transport, "TWL_FIRST_PAINT_TEST_DEVICE"};
    QByteArray saved;
    QStringList notices;

    // Without the data file, nothing is built before the test's own start.
    bool withDataFile_ = true;

private:
    QTemporaryDir sysfs_;
    QTemporaryDir runtime_;
};

// Connection managers that count their starts and tell each one.
class CountingConnections : public AbsentConnections {
public:
    explicit CountingConnections(std::function<void()> onInit) : onInit_(std::move(onInit)) {}
    void Init() override { onInit_(); }

private:
    std::function<void()> onInit_;
};

// A voice manager that counts its starts and tells each one.
class CountingVoice : public VoiceService {
public:
    explicit CountingVoice(std::function<void()> onInit) : onInit_(std::move(onInit)) {}
    bool Init(twl::HWND) override {
        onInit_();
        return false;
    }
    bool AttachPort(int) override { return false; }
    void ReleasePort() override {}

private:
    std::function<void()> onInit_;
};

// Runs check once, when the widget's first paint has been handled.
class AtFirstPaint : public QObject {
public:
    AtFirstPaint(QWidget* widget, std::function<void()> check) : check_(std::move(check)) {
        widget->installEventFilter(this);
    }
    bool done = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // Queued before the frame's own start-up step.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    check_();
                    done = true;
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> check_;
    bool seen_ = false;
};

TEST_F(FirstPaintTest, EveryPageShowsWhatItShowedWhenAllWasBuiltBeforeTheWindow) {
    const struct {
        const char* name;
        int activePage;  // as stored in config.ini
    } cases[] = {{"main page active", 0}, {"message page active", 3}, {"phonebook page active", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteConfigInt(QStringLiteral("software"), QStringLiteral("ActivePage"), c.activePage);
        home.Write("TWL.bin", saved);
        const std::map<int, QStringList> expected = HarnessPages();
        // The stored data is what the pages show.
        for (const auto& [dialogId, text] : {std::pair{kMessagePage, "Trip 2026"}, std::pair{kMessagePage, "Message 239"},
                                             std::pair{134, "Contact 299"}}) {
            ASSERT_TRUE(expected.at(dialogId).join(u'\n').contains(QLatin1String(text)))
                << text << " not in\n" << qPrintable(expected.at(dialogId).join(u'\n'));
        }
        home.Write("TWL.bin", saved);
        CTWLApp app(ProgramSetup());
        ASSERT_TRUE(app.InitInstance());
        ASSERT_TRUE(twl_test::PumpEvents([&] { return app.Frame()->StartupComplete(); }));
        Settle();
        for (const PageInfo& info : kPages) {
            ASSERT_NE(app.Frame()->View().BuiltPage(info.dialogId), nullptr) << info.name << " was not built";
            EXPECT_EQ(ShownWithFolders(app.Frame()->View(), info.dialogId), expected.at(info.dialogId)) << info.name;
        }
        EXPECT_TRUE(notices.isEmpty()) << qPrintable(notices.join(u'\n'));
    }
}

TEST_F(FirstPaintTest, TheFirstPaintShowsThePhonePanelAndTheActivePageAndTheRestFollows) {
    const struct {
        const char* name;
        int activePage;
        int dialogId;
        bool needsData;
        std::vector<int> builtAtPaint;
    } cases[] = {{"main page", 0, 130, false, {140, 130}},
                 // The phone panel finds the main page as it starts.
                 {"message page", 3, kMessagePage, true, {140, 130, kMessagePage}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteConfigInt(QStringLiteral("software"), QStringLiteral("ActivePage"), c.activePage);
        home.Write("TWL.bin", saved);
        const QStringList expected = HarnessPages(false).at(c.dialogId);
        home.Write("TWL.bin", saved);
        AppSetup setup = ProgramSetup();
        CTWLApp* starting = nullptr;
        int connStarts = 0;
        int voiceStarts = 0;
        int voiceStartsAtConnStart = -1;
        std::vector<int> builtAtConnStart;
        setup.voice = std::make_unique<CountingVoice>([&] { ++voiceStarts; });
        setup.conn = std::make_unique<CountingConnections>([&] {
            ++connStarts;
            voiceStartsAtConnStart = voiceStarts;
            for (const PageInfo& info : kPages)
                if (starting && starting->Frame() && starting->Frame()->View().BuiltPage(info.dialogId))
                    builtAtConnStart.push_back(info.dialogId);
        });
        CTWLApp app(std::move(setup));
        starting = &app;
        ASSERT_TRUE(app.InitInstance());
        CTWLView& view = app.Frame()->View();
        QStringList atPaint;
        std::vector<int> builtAtPaint;
        bool joinedAtPaint = false;
        bool loadStartedAtPaint = false;
        int connStartsAtPaint = -1;
        int voiceStartsAtPaint = -1;
        bool iconAtPaint = true;
        AtFirstPaint watch(app.Frame(), [&] {
            connStartsAtPaint = connStarts;
            voiceStartsAtPaint = voiceStarts;
            loadStartedAtPaint = app.Doc()->DataLoadStarted();
            iconAtPaint = !app.Frame()->windowIcon().isNull();
            for (const PageInfo& info : kPages)
                if (view.BuiltPage(info.dialogId))
                    builtAtPaint.push_back(info.dialogId);
            joinedAtPaint = app.Doc()->DataJoined();
            atPaint = Shown(view.BuiltPage(c.dialogId));
        });
        ASSERT_TRUE(twl_test::PumpEvents([&] { return watch.done; }));
        EXPECT_EQ(builtAtPaint, c.builtAtPaint) << "only what the first paint needs is built before it";
        EXPECT_EQ(joinedAtPaint, c.needsData) << "the data file is joined only for a page that shows it";
        EXPECT_EQ(loadStartedAtPaint, c.needsData) << "the data file loads after the paint when no page shown needs it";
        if (c.needsData) {
            EXPECT_EQ(atPaint, expected) << "the active page shows its folders at the first paint";
        }
        ASSERT_TRUE(twl_test::PumpEvents([&] { return app.Frame()->StartupComplete(); }));
        EXPECT_TRUE(app.Doc()->DataJoined());
        // The connection managers start after the paint, once, before any
        // page that may use them (the connection and settings pages).
        EXPECT_EQ(connStartsAtPaint, 0);
        EXPECT_EQ(connStarts, 1);
        // So do the sound devices, just before the connections.
        EXPECT_EQ(voiceStartsAtPaint, 0);
        EXPECT_EQ(voiceStarts, 1);
        EXPECT_EQ(voiceStartsAtConnStart, 1);
        EXPECT_EQ(builtAtConnStart, c.builtAtPaint);
        // The window icon, which the first paint does not show, follows it.
        EXPECT_FALSE(iconAtPaint);
        EXPECT_FALSE(app.Frame()->windowIcon().isNull());
        for (QAction* action : app.Frame()->menuBar()->actions()) {
            ASSERT_NE(action->menu(), nullptr);
            EXPECT_NE(qobject_cast<twl::SkinMenuStyle*>(action->menu()->style()), nullptr)
                << qPrintable(action->text()) << " is drawn by the skin";
        }
    }
}

// A start in a fresh process whose skin bitmaps are all still to render.
class FirstPaintImagesTest : public FirstPaintTest {
protected:
    FirstPaintImagesTest() { withDataFile_ = false; }

    // The bitmaps rendered before the first paint with the page of
    // activePage (as stored) shown first; afterwards, once the start-up
    // completed, whether the keypad's faces were rendered then.
    void Start(int activePage, std::set<std::uint32_t>& beforePaint, bool& keypadAfter) {
        WriteConfigInt(QStringLiteral("software"), QStringLiteral("ActivePage"), activePage);
        std::mutex mutex;
        std::set<std::uint32_t> rendered;
        twl::TheSkinCache().OnRender([&](twl::ImageId id) {
            std::lock_guard lock(mutex);
            rendered.insert(id.value);
        });
        {
            CTWLApp app(ProgramSetup());
            ASSERT_TRUE(app.InitInstance());
            AtFirstPaint watch(app.Frame(), [&] {
                std::lock_guard lock(mutex);
                beforePaint = rendered;
            });
            ASSERT_TRUE(twl_test::PumpEvents([&] { return watch.done; }));
            ASSERT_TRUE(twl_test::PumpEvents([&] { return app.Frame()->StartupComplete(); }));
            // The pages built after the paint and the workers after it render the rest.
            ASSERT_TRUE(twl_test::PumpEvents([] { return twl::TheSkinCache().KeptSize(twl::ImageId{474}).isValid(); }));
            keypadAfter = true;
        }
        twl::TheSkinCache().OnRender({});
    }
};

// What the first paint does not show is rendered after it: the keypad's
// faces (the main page shows its call list first) and the bitmaps of the
// pages built after the paint; what the active page shows is rendered
// before it.
TEST_F(FirstPaintImagesTest, TheMainPageFirstRendersNoOtherPagesBitmapsBeforeThePaint) {
    std::set<std::uint32_t> before;
    bool keypadAfter = false;
    ASSERT_NO_FATAL_FAILURE(Start(0, before, keypadAfter));
    EXPECT_TRUE(before.count(139) && before.count(470)) << "the toolbar and the phone panel are rendered";
    for (const std::uint32_t id : {474u, 494u, 444u, 315u, 552u, 128u})
        EXPECT_EQ(before.count(id), 0u) << "bitmap " << id << " was rendered before the first paint";
    EXPECT_TRUE(keypadAfter);
}

TEST_F(FirstPaintImagesTest, TheMessagePageFirstRendersItsBitmapsAndNoOtherPagesBeforeThePaint) {
    std::set<std::uint32_t> before;
    bool keypadAfter = false;
    ASSERT_NO_FATAL_FAILURE(Start(3, before, keypadAfter));
    EXPECT_TRUE(before.count(315) && before.count(413)) << "the message page's bitmaps are rendered";
    for (const std::uint32_t id : {474u, 494u, 444u, 552u, 128u})
        EXPECT_EQ(before.count(id), 0u) << "bitmap " << id << " was rendered before the first paint";
    EXPECT_TRUE(keypadAfter);
}

TEST_F(FirstPaintTest, APageAskedForBeforeItWasBuiltIsBuiltThenWithTheData) {
    home.Write("TWL.bin", saved);
    const QStringList expected = HarnessPages().at(kMessagePage);
    home.Write("TWL.bin", saved);
    CTWLApp app(ProgramSetup());
    ASSERT_TRUE(app.InitInstance());
    CTWLView& view = app.Frame()->View();
    ASSERT_EQ(view.BuiltPage(kMessagePage), nullptr) << "the message page is built after the first paint";
    // As another page finds it.
    twl::SkinDialog* page = twl::GetPageByDialogId(kMessagePage);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(view.BuiltPage(kMessagePage), page);
    EXPECT_TRUE(app.Doc()->DataJoined());
    Settle();
    EXPECT_EQ(ShownWithFolders(view, kMessagePage), expected);
    ASSERT_TRUE(twl_test::PumpEvents([&] { return app.Frame()->StartupComplete(); }));
    EXPECT_EQ(view.BuiltPage(kMessagePage), page) << "built once";
}

TEST_F(FirstPaintTest, AnExitBeforeTheStartUpCompletedKeepsTheDataFile) {
    for (const char* how : {"exit requested", "page switch then exit"}) {
        SCOPED_TRACE(how);
        home.Write("TWL.bin", saved);
        bool closed = false;
        AppSetup setup = ProgramSetup();
        setup.frame.onClosed = [&closed] { closed = true; };
        CTWLApp app(std::move(setup));
        ASSERT_TRUE(app.InitInstance());
        ASSERT_FALSE(app.Frame()->StartupComplete());
        if (std::string(how) == "page switch then exit")
            app.Frame()->OnCommand(32772);  // the call history page: its folders come from the file
        app.Frame()->RequestExit("test");
        ASSERT_TRUE(twl_test::PumpEvents([&] { return closed; }));
        EXPECT_TRUE(app.Frame()->StartupComplete()) << "the exit completed the start-up first";
        EXPECT_EQ(home.Read("TWL.bin"), saved);
    }
}

TEST_F(FirstPaintTest, AWindowThatIsNotShownStillCompletesTheStartUp) {
    home.Write("TWL.bin", saved);
    EmsLibResetForTests();
    EmsLibInit();
    twl::QtLoop loop;
    twl::CTwlDoc doc(loop, TheConnection(), devMgr, std::make_unique<AbsentVoice>(),
                     std::make_unique<AbsentConnections>());
    FrameOptions options;
    options.sleep = std::make_unique<FakeSleepMonitor>();
    options.watchDevices = false;
    CMainFrame frame(doc, loop, std::move(options));
    doc.StartDataLoad();
    doc.BeginDocument(&frame);
    bool rest = false;
    frame.BeginInitialUpdate([&] {
        doc.FinishDocument();
        rest = true;
    });
    ASSERT_TRUE(twl_test::PumpEvents([&] { return frame.StartupComplete(); }));
    EXPECT_TRUE(rest);
    EXPECT_FALSE(frame.isVisible());
    for (const PageInfo& info : kPages)
        EXPECT_NE(frame.View().BuiltPage(info.dialogId), nullptr) << info.name;
    EXPECT_TRUE(doc.DataJoined());
}

TEST_F(FirstPaintTest, ADamagedDataFileStillGivesItsNotice) {
    home.Write("TWL.bin", saved.left(saved.size() / 2));
    CTWLApp app(ProgramSetup());
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(twl_test::PumpEvents([&] { return app.Frame()->StartupComplete(); }));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains(QStringLiteral("damaged"))) << qPrintable(notices[0]);
}

}  // namespace
