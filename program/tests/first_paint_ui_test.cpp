// The program's start-up around its first paint, in-process with all its
// pages and a data file of a few hundred messages and contacts: what the
// first paint shows is there when it paints, the other pages and the rest of
// the start-up follow, and nothing the data file holds is lost or shown
// otherwise than when everything was built before the window showed.

#include "app/core/private_messages.h"
#include "app/document.h"
#include "app/main_frame.h"
#include "app/manager_services.h"
#include "app/page_registry.h"
#include "app/sleep_monitor.h"
#include "app/tarnwell_app.h"
#include "app/tests/ui/test_app_setup.h"
#include "app/view.h"
#include "app/ui/skin.h"
#include "app/ui/skin_dialog.h"
#include "app/ui/skin_menu.h"
#include "app/ui/skin_text.h"
#include "app/ui/tests/qt_print.h"
#include "app/ui/tests/qt_pump.h"
#include "app/ui/image_button_bar.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "managers/dev_mgr.h"
#include "managers/scsi_transport.h"
#include "modem/agent/request.h"
#include "modem/agent/urc_units.h"
#include "modem/data/ems_lib.h"
#include "modem/data/phonebook_item.h"
#include "modem/data/sms_message.h"
#include "modem/link/base_services.h"
#include "modem/link/tests/program_home.h"
#include "pages/message/message_commands.h"
#include "pages/message/message_dialogs.h"
#include "pages/message/sms_folders.h"
#include "pages/message/sms_header_bar.h"
#include "pages/message/sms_page.h"
#include "pages/message/sms_tree.h"
#include "pages/message/tests/cb_page_pdu.h"
#include "pages/message/tests/page_paint_watch.h"
#include "platform/msg_loop_qt.h"
#include "platform/paths.h"
#include "program/register_pages.h"
// After the record types it fills files with.
#include "bench/full_data_file.h"

#include <QAbstractItemView>
#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace {

using msgtest::CurrentPath;
using msgtest::PaintHold;
using msgtest::PaintSeen;
using msgtest::PostReport;
using msgtest::Rows;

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

    // The message page's folders, rows and selected folder (the texts from
    // the tree's top down) once the harness has built everything.
    // With preview: what the preview shows of the first row of the folder
    // "Archive", which a full file holds.
    void HarnessMessagePage(QStringList& folders, QStringList& rows, QStringList& selected,
                            QStringList* preview = nullptr);

    AppSetup ProgramSetup() {
        EmsLibResetForTests();  // each start-up initialises the library, as the program's one does
        AppSetup setup = TestAppSetup(devMgr);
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

// Answers every message box with OK (Yes to questions) and keeps the texts.
class AnsweredBoxes : public twl::Prompter {
public:
    AnsweredBoxes() : previous_(twl::InstallPrompter(this)) {}
    ~AnsweredBoxes() override { twl::InstallPrompter(previous_); }
    int MessageBox(QWidget*, const QString& text, const QString&, unsigned type) override {
        texts << text;
        return (type & 0xF) == twl::kMbYesNo ? twl::kIdYes : twl::kIdOk;
    }
    int RunModal(QDialog&) override { return twl::kIdCancel; }
    int Count(const QString& text) const { return static_cast<int>(texts.count(text)); }
    QStringList texts;

private:
    twl::Prompter* previous_;
};

msg::SmsPage* MessagePageOf(CMainFrame& frame) {
    return dynamic_cast<msg::SmsPage*>(frame.View().BuiltPage(kMessagePage));
}

// The preview's fields with the folder "Archive" (a top-level folder of a
// full file) shown and its first row selected: each one's name, whether it
// is on screen where the bar keeps room for it, and its text (a time as
// <time>: a record the file keeps no time for has the load's).
QStringList ArchivePreview(msg::SmsPage& page) {
    QStringList out;
    if (!SelectInTree(&page, {QStringLiteral("Archive")}))
        return {QStringLiteral("no folder \"Archive\"")};
    Settle();
    const msg::SmsHeaderBar* bar = page.Header();
    const struct {
        const char* name;
        QRect area;
    } fields[] = {{"ctl_1078", bar->GetValueArea(1)}, {"ctl_1079", bar->GetValueArea(2)}, {"ctl_1077", bar->GetBodyArea()}};
    for (const auto& f : fields) {
        const QWidget* field = page.findChild<QWidget*>(QLatin1String(f.name));
        if (!field) {
            out << QStringLiteral("%1 missing").arg(QLatin1String(f.name));
            continue;
        }
        const auto* plain = qobject_cast<const QPlainTextEdit*>(field);
        const auto* rich = qobject_cast<const QTextEdit*>(field);
        static const QRegularExpression time(QStringLiteral("\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d"));
        out << QStringLiteral("%1 %2 %3 %4")
                   .arg(QLatin1String(f.name), field->isVisible() ? "shown" : "hidden",
                        field->geometry() == f.area ? "in place" : "elsewhere",
                        plain ? plain->toPlainText() : rich ? rich->toPlainText() : QString())
                   .replace(time, QStringLiteral("<time>"));
    }
    return out;
}

void FirstPaintTest::HarnessMessagePage(QStringList& folders, QStringList& rows, QStringList& selected,
                                        QStringList* preview) {
    Harness h(devMgr);
    Settle();
    msg::SmsPage* page = MessagePageOf(*h.frame);
    ASSERT_NE(page, nullptr);
    folders = Rows(page->Tree());
    rows = Rows(page->List());
    selected = CurrentPath(page->Tree());
    if (preview)
        *preview = ArchivePreview(*page);
}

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

// The page shown first is the one the settings keep, or the one the command
// line chose (--page), which the start-up prepares as it would the kept one.
TEST_F(FirstPaintTest, TheFirstPaintShowsThePhonePanelAndTheActivePageAndTheRestFollows) {
    const struct {
        const char* name;
        int activePage;  // as stored in config.ini
        int firstPage;   // as chosen by --page; -1: none
        int dialogId;
        bool needsData;
        std::vector<int> builtAtPaint;
    } cases[] = {{"main page", 0, -1, 130, false, {140, 130}},
                 // The phone panel finds the main page as it starts.
                 {"message page", 3, -1, kMessagePage, true, {140, 130, kMessagePage}},
                 {"message page by --page", 0, 3, kMessagePage, true, {140, 130, kMessagePage}},
                 {"main page by --page", 3, 0, 130, false, {140, 130}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteConfigInt(QStringLiteral("software"), QStringLiteral("ActivePage"), c.activePage);
        home.Write("TWL.bin", saved);
        const QStringList expected = HarnessPages(false).at(c.dialogId);
        home.Write("TWL.bin", saved);
        AppSetup setup = ProgramSetup();
        setup.firstPage = c.firstPage;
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
        bool pageShownAtPaint = false;
        AtFirstPaint watch(app.Frame(), [&] {
            pageShownAtPaint = view.BuiltPage(c.dialogId) && view.BuiltPage(c.dialogId)->isVisible();
            connStartsAtPaint = connStarts;
            voiceStartsAtPaint = voiceStarts;
            loadStartedAtPaint = app.Doc()->DataLoadStarted();
            iconAtPaint = !app.Frame()->windowIcon().isNull();
            for (const PageInfo& info : kPages)
                if (view.BuiltPage(info.dialogId))
                    builtAtPaint.push_back(info.dialogId);
            joinedAtPaint = app.Doc()->DataJoined();
            if (QWidget* page = view.BuiltPage(c.dialogId))
                atPaint = Shown(page);
        });
        ASSERT_TRUE(twl_test::PumpEvents([&] { return watch.done; }));
        EXPECT_EQ(builtAtPaint, c.builtAtPaint) << "only what the first paint needs is built before it";
        EXPECT_TRUE(pageShownAtPaint) << "the first paint shows the page chosen first";
        EXPECT_FALSE(joinedAtPaint) << "the first paint waits for no data file";
        EXPECT_EQ(loadStartedAtPaint, c.needsData) << "the data file loads after the paint when no page shown needs it";
        ASSERT_TRUE(twl_test::PumpEvents([&] { return app.Frame()->StartupComplete(); }));
        EXPECT_TRUE(app.Doc()->DataJoined());
        EXPECT_EQ(view.GetActivePage(), view.BuiltPage(c.dialogId)) << "the page chosen first stays shown";
        if (c.needsData) {
            auto* page = dynamic_cast<msg::SmsPage*>(view.BuiltPage(c.dialogId));
            ASSERT_NE(page, nullptr);
            ASSERT_TRUE(twl_test::PumpEvents([&] { return page->Filled(); }));
            EXPECT_NE(atPaint, expected) << "the folders come after the first paint";
            EXPECT_EQ(Shown(page), expected) << "the active page shows its folders once the load is joined";
        }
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

// A start in a fresh process whose skin bitmaps are all still to render:
// those an earlier start in the same test program kept are forgotten.
class FirstPaintImagesTest : public FirstPaintTest {
protected:
    FirstPaintImagesTest() { withDataFile_ = false; }
    void SetUp() override {
        twl::TheSkinCache().ResetForTests();
        FirstPaintTest::SetUp();
    }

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
        // Also when an assertion ends the start early: the hook uses this
        // function's variables.
        const auto unhook = qScopeGuard([] { twl::TheSkinCache().OnRender({}); });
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

// The message page shown first paints before the data: the file's load takes
// no processor from the window's building, and begins at the first paint.
// The pages that need the data to be built load it while the window is built.
TEST_F(FirstPaintTest, TheMessagePagesLoadBeginsAtTheFirstPaintNotWhileTheWindowIsBuilt) {
    const struct {
        const char* name;
        int activePage;  // as stored in config.ini
        int firstPage;   // as chosen by --page; -1: none
        bool startedWhileBuilt;
    } cases[] = {{"message page", 3, -1, false},
                 {"message page by --page", 0, 3, false},
                 {"phonebook page", 2, -1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteConfigInt(QStringLiteral("software"), QStringLiteral("ActivePage"), c.activePage);
        home.Write("TWL.bin", saved);
        AppSetup setup = ProgramSetup();
        setup.firstPage = c.firstPage;
        CTWLApp app(std::move(setup));
        ASSERT_TRUE(app.InitInstance());
        EXPECT_EQ(app.Doc()->DataLoadStarted(), c.startedWhileBuilt);
        bool startedAtPaint = false;
        AtFirstPaint watch(app.Frame(), [&] { startedAtPaint = app.Doc()->DataLoadStarted(); });
        ASSERT_TRUE(twl_test::PumpEvents([&] { return watch.done; }));
        EXPECT_TRUE(startedAtPaint);
        ASSERT_TRUE(twl_test::PumpEvents([&] { return app.Frame()->StartupComplete(); }));
        EXPECT_TRUE(app.Doc()->DataJoined());
    }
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

namespace {

// The message page shown first, with a heavy user's data file: it paints
// before the load is joined, and then shows the same folders, rows and
// selected folder as when everything was built before the window.
TEST_F(FirstPaintTest, TheMessagePageFirstPaintsBeforeTheFullFileIsJoinedAndThenShowsItAsBefore) {
    WriteConfigInt(QStringLiteral("software"), QStringLiteral("ActivePage"), 3);
    const QByteArray full = QByteArray::fromStdString(bench_data::Image());
    home.Write("TWL.bin", full);
    QStringList folders;
    QStringList rows;
    QStringList selected;
    QStringList preview;
    ASSERT_NO_FATAL_FAILURE(HarnessMessagePage(folders, rows, selected, &preview));
    ASSERT_GT(folders.size(), 8);
    ASSERT_FALSE(selected.isEmpty());
    ASSERT_EQ(preview.size(), 3) << qPrintable(preview.join(u'\n'));
    for (const QString& field : preview)
        ASSERT_TRUE(field.contains(QLatin1String(" shown in place "))) << qPrintable(field);
    ASSERT_GT(preview.last().size(), QStringLiteral("ctl_1077 shown in place ").size()) << "a message is previewed";

    home.Write("TWL.bin", full);
    CTWLApp app(ProgramSetup());
    ASSERT_TRUE(app.InitInstance());
    msg::SmsPage* page = MessagePageOf(*app.Frame());
    ASSERT_NE(page, nullptr);
    PaintSeen seen(page, *app.Doc());
    ASSERT_TRUE(twl_test::PumpEvents([&] { return seen.painted; }));
    EXPECT_FALSE(seen.joined) << "the page painted after the load was joined";
    EXPECT_FALSE(seen.filled);
    EXPECT_EQ(seen.folders, 0);
    EXPECT_EQ(seen.caption, QStringLiteral("Please wait..."));
    ASSERT_TRUE(twl_test::PumpEvents([&] { return app.Frame()->StartupComplete() && page->Filled(); }));
    Settle();
    EXPECT_EQ(Rows(page->Tree()), folders);
    EXPECT_EQ(Rows(page->List()), rows);
    EXPECT_EQ(CurrentPath(page->Tree()), selected);
    EXPECT_EQ(page->CurrentFolder(), page->Tree()->BuiltIn()[msg::kHandsetInbox]);
    EXPECT_TRUE(page->Tree()->isEnabled() && page->List()->isEnabled());
    // The preview's own font, which the first paint went without.
    const auto* body = page->findChild<QWidget*>(QStringLiteral("ctl_1077"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(body->font().pointSize(), 10);
    // The preview's fields, which the first paint went without, on screen
    // where they belong, showing a message as when all was built at once.
    EXPECT_EQ(ArchivePreview(*page), preview);
    EXPECT_TRUE(notices.isEmpty()) << qPrintable(notices.join(u'\n'));
}

// What reaches the message page after its first paint, while the load is
// not joined: the frame's paints are held, so its start-up step (which joins
// the load) waits, and each event is handled before any join. It fills the
// page first (joining the load), and is then handled once, as it would be
// later.
TEST_F(FirstPaintTest, WhatReachesTheMessagePageBeforeTheLoadIsJoinedIsHandledOnceWithTheData) {
    WriteConfigInt(QStringLiteral("software"), QStringLiteral("ActivePage"), 3);
    home.Write("TWL.bin", saved);
    QStringList folders;
    QStringList rows;
    QStringList selected;
    ASSERT_NO_FATAL_FAILURE(HarnessMessagePage(folders, rows, selected));
    const QString road = QStringLiteral("Road closed at the bridge");
    const auto editorShown = [](msg::SmsPage& page) { return page.Editor() && page.Editor()->isVisible(); };
    const auto filled = [](CTWLApp&, msg::SmsPage& page, const AnsweredBoxes&) { return page.Filled(); };
    const struct {
        const char* name;
        std::function<void(CTWLApp&, msg::SmsPage&)> drive;
        // Whether the event was handled (waited for while the frame is held).
        std::function<bool(CTWLApp&, msg::SmsPage&, const AnsweredBoxes&)> handled;
        std::function<void(CTWLApp&, msg::SmsPage&, const AnsweredBoxes&)> check;
    } cases[] = {
        {"a broadcast page",
         [&](CTWLApp&, msg::SmsPage& page) {
             CCbMsgInd ind;
             ind.first = 88;
             ind.text = msgtest::CbPagePdu(1, 1, road);
             PostReport(page.MessageWindow(), URC_CBM, ind);
         },
         [](CTWLApp& app, msg::SmsPage&, const AnsweredBoxes&) { return app.Doc()->CbStore().GetItemCount() > 0; },
         [&](CTWLApp& app, msg::SmsPage&, const AnsweredBoxes& boxes) {
             EXPECT_EQ(app.Doc()->CbStore().GetItemCount(), 1);
             EXPECT_EQ(boxes.Count(QStringLiteral("New Broadcast message arrived.")), 1);
         }},
        {"a new-message report",
         [](CTWLApp&, msg::SmsPage& page) {
             CMsgInd ind;
             ind.storage = QStringLiteral("SM");
             ind.index = 3;
             PostReport(page.MessageWindow(), URC_CMTI, ind);
         },
         // Without a modem its read fails at once: what is seen is that it
         // reached the page's core, filled, without harm.
         filled, [](CTWLApp&, msg::SmsPage& page, const AnsweredBoxes&) { EXPECT_TRUE(page.Filled()); }},
        {"the modem unplugged",
         [](CTWLApp&, msg::SmsPage& page) { PostReport(page.MessageWindow(), URC_SYSSTATE, DualWord{0, 0}); }, filled,
         [](CTWLApp&, msg::SmsPage& page, const AnsweredBoxes&) {
             EXPECT_FALSE(page.SmsServiceReady());
             EXPECT_EQ(page.UnreadCount(), 0);
         }},
        {"a command", [](CTWLApp&, msg::SmsPage& page) { page.RunCommand(msg::kCmdNewMessage); }, filled,
         [&](CTWLApp&, msg::SmsPage& page, const AnsweredBoxes&) { EXPECT_TRUE(editorShown(page)); }},
        {"a click on New Message",
         [](CTWLApp&, msg::SmsPage& page) {
             QTest::mouseClick(page.Bar(), Qt::LeftButton, {}, page.Bar()->ButtonRect(0).center());
         },
         filled, [&](CTWLApp&, msg::SmsPage& page, const AnsweredBoxes&) { EXPECT_TRUE(editorShown(page)); }},
        {"another page's message to a number",
         [](CTWLApp&, msg::SmsPage& page) {
             SmsPageApi* api = &page;
             EXPECT_TRUE(api->SendMessageTo(QStringLiteral("+4915550123")));
         },
         filled, [&](CTWLApp&, msg::SmsPage& page, const AnsweredBoxes&) { EXPECT_TRUE(editorShown(page)); }},
        {"a page switch and back",
         [](CTWLApp& app, msg::SmsPage&) {
             app.Frame()->OnCommand(32773);
             app.Frame()->OnCommand(32774);
         },
         filled,
         [](CTWLApp& app, msg::SmsPage& page, const AnsweredBoxes&) {
             EXPECT_TRUE(page.isVisible());
             EXPECT_EQ(app.Doc()->m_nActivePage, 32774);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        home.Write("TWL.bin", saved);
        AnsweredBoxes boxes;
        CTWLApp app(ProgramSetup());
        ASSERT_TRUE(app.InitInstance());
        msg::SmsPage* page = MessagePageOf(*app.Frame());
        ASSERT_NE(page, nullptr);
        PaintHold hold(app.Frame());
        PaintSeen seen(page, *app.Doc());
        ASSERT_TRUE(twl_test::PumpEvents([&] { return seen.painted; }));
        ASSERT_FALSE(seen.joined);
        ASSERT_FALSE(seen.filled);
        // The page painted and the loop ran; nothing joined the load since.
        ASSERT_FALSE(app.Doc()->DataJoined());
        ASSERT_FALSE(page->Filled());
        c.drive(app, *page);
        ASSERT_TRUE(twl_test::PumpEvents([&] { return c.handled(app, *page, boxes); })) << "not handled";
        // The frame's start-up step, which joins the load and sets the window
        // icon, has not run: the event met the load not joined and joined it
        // itself.
        EXPECT_TRUE(app.Frame()->windowIcon().isNull()) << "the frame's start-up step ran before the event was handled";
        EXPECT_FALSE(app.Frame()->StartupComplete());
        EXPECT_TRUE(app.Doc()->DataJoined());
        hold.Release();
        ASSERT_TRUE(twl_test::PumpEvents([&] { return app.Frame()->StartupComplete() && page->Filled(); }));
        Settle();
        c.check(app, *page, boxes);
        EXPECT_EQ(Rows(page->Tree()), folders);
        EXPECT_EQ(Rows(page->List()), rows);
        EXPECT_EQ(CurrentPath(page->Tree()), selected);
        EXPECT_EQ(page->CurrentFolder(), page->Tree()->BuiltIn()[msg::kHandsetInbox]);
        EXPECT_EQ(msg::FindFolders(app.Doc()->SmsStore())[msg::kPcInbox]->GetItemCount(), kMessages)
            << "the file's messages are all there";
    }
}

// The exit before the load is joined saves what the message page makes of
// the stores (a built-in folder's name in this program's language), as an
// exit after the start-up completed does.
TEST_F(FirstPaintTest, AnExitBeforeTheMessagePagesLoadIsJoinedSavesAsAfterTheStartUp) {
    QByteArray renamed;
    {
        home.Write("TWL.bin", saved);
        Harness h(devMgr);
        FolderStore* inbox = msg::FindFolders(h.doc->SmsStore())[msg::kPcInbox];
        ASSERT_NE(inbox, nullptr);
        inbox->SetName(QStringLiteral("Eingang"));
        ASSERT_TRUE(h.doc->SaveDataNow());
        renamed = home.Read("TWL.bin");
        ASSERT_NE(renamed, saved);
    }
    WriteConfigInt(QStringLiteral("software"), QStringLiteral("ActivePage"), 3);
    const struct {
        const char* name;
        QByteArray file;  // empty: none
    } cases[] = {{"the program's own file", saved}, {"a folder named in another language", renamed}, {"no file", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto exitAfter = [&](bool complete) {
            QFile::remove(home.dir() + QStringLiteral("TWL.bin"));
            if (!c.file.isEmpty())
                home.Write("TWL.bin", c.file);
            bool closed = false;
            AppSetup setup = ProgramSetup();
            setup.frame.onClosed = [&closed] { closed = true; };
            CTWLApp app(std::move(setup));
            EXPECT_TRUE(app.InitInstance());
            msg::SmsPage* page = MessagePageOf(*app.Frame());
            EXPECT_TRUE(page && !page->Filled());
            if (complete) {
                EXPECT_TRUE(twl_test::PumpEvents([&] { return app.Frame()->StartupComplete() && page->Filled(); }));
            } else {
                EXPECT_FALSE(app.Doc()->DataJoined());
            }
            // The exit saves first of all, then waits for the modem: what
            // it saved then, read while it waits.
            QByteArray firstSave;
            QTimer::singleShot(0, app.Frame(), [&] { firstSave = home.Read("TWL.bin"); });
            app.Frame()->RequestExit("test");
            EXPECT_TRUE(twl_test::PumpEvents([&] { return closed; }));
            EXPECT_TRUE(page->Filled());
            EXPECT_EQ(firstSave, home.Read("TWL.bin")) << "the exit saved twice, first without the message page's changes";
            return home.Read("TWL.bin");
        };
        const QByteArray afterStartup = exitAfter(true);
        const QByteArray beforeJoin = exitAfter(false);
        ASSERT_GT(afterStartup.size(), 100);
        EXPECT_EQ(beforeJoin, afterStartup);
        EXPECT_EQ(afterStartup == c.file, c.file == saved) << "only the program's own file is saved as it was";
    }
}

}  // namespace
