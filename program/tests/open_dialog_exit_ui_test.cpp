// The program ends while a profile dialog of the settings is open, or while
// a folder's new name is being typed: what the dialog's OK or the edit's
// commit would keep is kept, nothing else changes, and it is there after a
// restart.

// The simulator first (through the fixture): Qt's headers define "emit" as
// a macro, which its member of that name must not meet.
#include "app/tests/ui/program_on_sim.h"

#include "app/exit_signals.h"
#include "app/frame_messages.h"
#include "app/manager_adapters.h"
#include "app/page_registry.h"
#include "app/tests/ui/exit_prompter.h"
#include "app/ui/tests/qt_pump.h"
#include "app/ui/ui_services.h"
#include "app/view.h"
#include "app/core/folder_store.h"
#include "managers/conn_mgr_base.h"
#include "modem/data/ems_lib.h"
#include "modem/data/phonebook_item.h"
#include "pages/message/sms_folders.h"
#include "pages/message/sms_page.h"
#include "pages/message/sms_tree.h"
#include "pages/phonebook/phonebook_page.h"
#include "pages/phonebook/phonebook_widgets.h"
#include "pages/settings/conn_page.h"
#include "pages/settings/dialup_pages.h"
#include "pages/settings/settings_page.h"
#include "pages/settings/tests/fake_wifi_backend.h"
#include "pages/settings/wifi_pages.h"
#include "program/register_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

// Profiles as the test reports them.
inline void PrintTo(const DialProfile& p, std::ostream* os) {
    *os << '{' << p.name.toStdString() << ", " << p.apn.toStdString() << ", " << p.number.toStdString() << ", "
        << p.username.toStdString() << '}';
}

namespace open_dialog_exit {

bool Pump(const std::function<bool()>& pred, int ms = 60000) { return twl_test::PumpEvents(pred, ms); }

constexpr int kProfileCategory = 3;

class OpenDialogExitTest : public ::testing::Test, public ProgramOnSimulator {
protected:
    OpenDialogExitTest() : ProgramOnSimulator("TWL_OPEN_DIALOG_EXIT_TEST_DEVICE") {}
    void SetUp() override {
        EmsLibInit();
        ASSERT_TRUE(StartSimulator());
        ClearPageFactories();
        RegisterProgramPages();
        ASSERT_NO_FATAL_FAILURE(Start());
    }
    void TearDown() override {
        Stop();
        ClearPageFactories();
    }
    void Start() {
        StartProgram({}, [this] {
            return MakeProgramConnService(*loop, [this] { return doc ? &doc->GetAgent() : nullptr; });
        });
        messages = dynamic_cast<msg::SmsPage*>(frame->View().GetPageByDialogId(twl::kDlgMessagePage));
        contacts = dynamic_cast<pbk::PhonebookPage*>(frame->View().GetPageByDialogId(twl::kDlgPhonebookPage));
        ASSERT_TRUE(messages && contacts);
        ASSERT_TRUE(Pump([&] {
            return contacts->Core().Sync().downloadComplete && contacts->Contacts().CanStartJob() &&
                   messages->SmsServiceReady() && !messages->Downloading() && messages->BusyCount() == 0;
        }));
    }
    void Restart() {
        messages = nullptr;
        contacts = nullptr;
        frame.reset();
        doc.reset();
        loop.reset();
        Start();
    }

    // The dial-up profiles page, shown.
    twl::conn::DialProfilesPage* Profiles() {
        frame->OnCommand(ID_PAGE_SETTINGS);
        auto* settings = dynamic_cast<twl::settings::SettingsPage*>(
            frame->View().GetPageByDialogId(twl::kDlgSettingsPage));
        if (!settings)
            return nullptr;
        settings->ChooseCategory(kProfileCategory);
        for (QWidget* w : settings->findChildren<QWidget*>())
            if (auto* page = dynamic_cast<twl::conn::DialProfilesPage*>(w))
                return page;
        return nullptr;
    }
    static std::vector<DialProfile> StoredProfiles() {
        CConnMgr* mgr = twl::conn::ProgramConnMgr();
        return mgr ? twl::conn::MakeConnMgrProfileStore(*mgr)->Profiles() : std::vector<DialProfile>{};
    }
    static QString DefaultProfile() {
        CConnMgr* mgr = twl::conn::ProgramConnMgr();
        return mgr ? twl::conn::MakeConnMgrProfileStore(*mgr)->DefaultName() : QString();
    }
    static void Type(twl::conn::EditOperatorDlg& dlg, const DialProfile& p) {
        const std::pair<int, QString> fields[] = {
            {1060, p.name}, {1056, p.apn}, {1057, p.number}, {1058, p.username}, {1083, p.password}};
        for (const auto& [id, text] : fields) {
            QLineEdit* edit = dlg.Edit(id);
            edit->selectAll();
            if (text.isEmpty())
                QTest::keyClick(edit, Qt::Key_Delete);
            else
                QTest::keyClicks(edit, text);
        }
    }
    // Runs the profile editor of the dial-up profiles page, Modify on the
    // profile named so (else New), with the step in the user's place; any box
    // gets its default answer and is kept in texts.
    void RunEditor(const QString& modify, const std::function<int(twl::conn::EditOperatorDlg&)>& step,
                   std::vector<QString>* texts = nullptr) {
        twl::conn::DialProfilesPage* page = Profiles();
        ASSERT_NE(page, nullptr);
        twl_test::ExitPrompter boxes{QString()};
        bool ran = false;
        boxes.onDialog = [&](QDialog& d) {
            auto* dlg = dynamic_cast<twl::conn::EditOperatorDlg*>(&d);
            ran = dlg != nullptr;
            return dlg ? step(*dlg) : int(QDialog::Rejected);
        };
        if (modify.isEmpty()) {
            page->OnNew();
        } else {
            const QList<QTreeWidgetItem*> rows = page->List()->findItems(modify, Qt::MatchExactly);
            ASSERT_EQ(rows.size(), 1);
            page->List()->setCurrentItem(rows.front());
            ASSERT_EQ(page->FieldText(1061), modify);
            page->OnModify();
        }
        EXPECT_TRUE(ran) << "no profile editor";
        if (texts)
            *texts = boxes.texts;
    }
    // A profile stored as the user stores one: New, the fields, OK.
    void AddProfile(const DialProfile& p) {
        RunEditor({}, [&](twl::conn::EditOperatorDlg& dlg) {
            Type(dlg, p);
            dlg.accept();
            return dlg.result();
        });
    }

    // The labels of a folder tree, depth first, indented by depth.
    static std::vector<QString> Labels(const QTreeWidget& tree) {
        std::vector<QString> out;
        std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
            for (int i = 0; i < item->childCount(); ++i) {
                out.push_back(QString(depth, QLatin1Char(' ')) + item->child(i)->text(0));
                walk(item->child(i), depth + 1);
            }
        };
        walk(tree.invisibleRootItem(), 0);
        return out;
    }
    // Where the item stands in Labels.
    static int Position(const QTreeWidget& tree, const QTreeWidgetItem* wanted) {
        int n = 0;
        for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(&tree)); *it; ++it, ++n)
            if (*it == wanted)
                return n;
        return -1;
    }
    // The editor of the label being edited.
    static QLineEdit* LabelEditor(QTreeWidget& tree) {
        return qobject_cast<QLineEdit*>(tree.indexWidget(tree.currentIndex()));
    }
    // A new folder in the message tree (under Personal) or in the phonebook
    // tree (under the PC Folder), its label being edited: the tree.
    void NewFolderInEditing(bool messageTree, QTreeWidget*& tree) {
        if (messageTree) {
            frame->OnCommand(ID_PAGE_MESSAGE);
            // The tree takes input once the page has nothing running.
            ASSERT_TRUE(Pump([&] {
                return messages->isVisible() && messages->BusyCount() == 0 && messages->Tree()->isEnabled();
            }));
            msg::SmsFolderTree* folders = messages->Tree();
            ASSERT_TRUE(folders->SelectFolder(folders->BuiltIn()[msg::kPersonalFolder]));
            folders->RunCommand(msg::kCmdNewFolder);
            tree = folders;
        } else {
            frame->OnCommand(ID_PAGE_PHONEBOOK);
            ASSERT_TRUE(Pump([&] { return contacts->isVisible(); }));
            tree = contacts->Tree();
            tree->setCurrentItem(pbk::ItemOfFolder(tree, contacts->Core().PcFolder()));
            ASSERT_EQ(contacts->SelectedFolder(), contacts->Core().PcFolder());
            contacts->NewFolder();
        }
        QLineEdit* editor = LabelEditor(*tree);
        ASSERT_NE(editor, nullptr) << "no label in editing";
        ASSERT_EQ(editor->text(), QStringLiteral("New Folder"));
    }
    // What the tree shows once the label being edited is named so.
    static void LabelsOnceNamed(QTreeWidget& tree, const QString& name, std::vector<QString>& out) {
        out = Labels(tree);
        const int at = Position(tree, tree.currentItem());
        ASSERT_GE(at, 0);
        out[at] = out[at].left(out[at].size() - out[at].trimmed().size()) + name;
    }

    msg::SmsPage* messages = nullptr;
    pbk::PhonebookPage* contacts = nullptr;
};

// A signal while the profile editor is open. A new profile whose fields pass
// OK's checks is added as OK adds it (the only one becomes the default); one
// that OK would refuse, and a change to a stored profile nobody confirmed,
// leave the stored profiles as they were. What was kept, or why not, is
// told on standard error. Before, the dialog's text was gone.
TEST_F(OpenDialogExitTest, ASignalWhileTheProfileEditorIsOpen) {
    const DialProfile home{QStringLiteral("Home"), QStringLiteral("home.apn"), QStringLiteral("*99#"), {}, {}};
    const struct {
        const char* label;
        bool seedHome;        // "Home" is stored before
        bool modifyHome;      // the editor is Modify on "Home", else New
        DialProfile typed;
        bool added;           // typed is stored afterwards
        const char* told;     // on standard error; empty: nothing
    } cases[] = {
        {"a new profile", false, false,
         {QStringLiteral("Work"), QStringLiteral("work.apn"), QStringLiteral("*99***1#"), QStringLiteral("ann"), {}},
         true, "The new profile \"Work\" is kept."},
        {"a new profile without a name", true, false,
         {{}, QStringLiteral("other.apn"), QStringLiteral("*99#"), {}, {}}, false,
         "The new profile was not kept: The name can not be empty!"},
        {"a new profile under a stored name", true, false,
         {QStringLiteral("home"), QStringLiteral("other.apn"), QStringLiteral("*98#"), {}, {}}, false,
         "The new profile was not kept: The operator name already exists!"},
        {"a change to a stored profile", true, true,
         {QStringLiteral("Home"), QStringLiteral("changed.apn"), QStringLiteral("*99#"), {}, {}}, false,
         "The changes to the profile \"Home\" were not saved: nobody confirmed them."},
        {"a new profile with nothing typed", true, false, {}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<DialProfile> stored = StoredProfiles();
        if (c.seedHome && std::find(stored.begin(), stored.end(), home) == stored.end()) {
            ASSERT_NO_FATAL_FAILURE(AddProfile(home));
            std::vector<DialProfile> withHome = stored;
            withHome.push_back(home);
            ASSERT_EQ(StoredProfiles(), withHome);
        }
        std::vector<DialProfile> expected = StoredProfiles();
        QString expectedDefault = DefaultProfile();
        if (c.added) {
            expected.push_back(c.typed);
            if (expectedDefault.isEmpty())
                expectedDefault = c.typed.name;
        }
        ExitSignals watch([this](int) { frame->RequestExit("SIGTERM"); });
        ASSERT_TRUE(watch.Installed());
        bool closedByProgram = false;
        int result = -1;
        ::testing::internal::CaptureStderr();
        RunEditor(c.modifyHome ? home.name : QString(), [&](twl::conn::EditOperatorDlg& dlg) {
            if (c.typed != DialProfile{})
                Type(dlg, c.typed);
            result = twl_test::SignalWhileOpen(dlg, closedByProgram);
            return result;
        });
        const bool closed = Pump([&] { return frame->Closed(); });
        const std::string told = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(closed);
        EXPECT_TRUE(closedByProgram) << "the editor waited for a click";
        EXPECT_EQ(result, c.added ? int(QDialog::Accepted) : int(QDialog::Rejected));
        if (*c.told) {
            EXPECT_NE(told.find(std::string("Tarnwell: ") + c.told), std::string::npos) << told;
        } else {
            EXPECT_EQ(told.find("Tarnwell: The new profile"), std::string::npos) << told;
            EXPECT_EQ(told.find("Tarnwell: The changes to the profile"), std::string::npos) << told;
        }
        ASSERT_NO_FATAL_FAILURE(Restart());
        EXPECT_EQ(StoredProfiles(), expected);
        EXPECT_EQ(DefaultProfile(), expectedDefault);
    }
}

// The tray's Exit while the profile editor is open: with something typed
// the exit waits, the editor comes forward with its text, and its own OK
// stores it; the next exit ends the program. With nothing typed the exit
// goes on at once. Before, the exit went on and the text was gone.
TEST_F(OpenDialogExitTest, TheUsersExitWhileTheProfileEditorIsOpen) {
    const DialProfile typed{QStringLiteral("Travel"), QStringLiteral("roam.apn"), QStringLiteral("*99#"), {}, {}};
    const struct {
        const char* label;
        bool type;
    } cases[] = {
        {"something typed", true},
        {"nothing typed", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<DialProfile> expected = StoredProfiles();
        if (c.type)
            expected.push_back(typed);
        bool exitWaited = false;
        bool textThere = false;
        std::vector<QString> asked;
        RunEditor(
            {},
            [&](twl::conn::EditOperatorDlg& dlg) {
                if (c.type)
                    Type(dlg, typed);
                dlg.open();
                frame->OnCommand(ID_TRAY_EXIT);
                exitWaited = !frame->Closed() && dlg.isVisible();
                if (!exitWaited)
                    return dlg.result();
                textThere = dlg.Edit(1060)->text() == typed.name && dlg.Edit(1056)->text() == typed.apn;
                dlg.accept();
                return dlg.result();
            },
            &asked);
        EXPECT_EQ(exitWaited, c.type);
        if (c.type) {
            EXPECT_TRUE(textThere);
            EXPECT_EQ(asked, std::vector<QString>{}) << "nothing asked";
            frame->close();
        }
        ASSERT_TRUE(Pump([&] { return frame->Closed(); }));
        ASSERT_NO_FATAL_FAILURE(Restart());
        EXPECT_EQ(StoredProfiles(), expected);
    }
}

// What may arrive while the profile editor holds a new profile's fields: a
// new message, a connection attempt that failed, the modem unplugged. The
// editor stays open with its text, and a signal then keeps the profile.
TEST_F(OpenDialogExitTest, EventsWhileTheProfileEditorIsOpen) {
    bool unplugged = false;
    const struct {
        const char* label;
        std::function<void()> during;
    } events[] = {
        {"a new message",
         [&] {
             FolderStore* inbox = messages->Tree()->BuiltIn()[msg::kHandsetInbox];
             const int before = inbox->GetItemCount();
             ASSERT_GT(sim->receiveText("+4915550100", "while the editor is open"), 0);
             ASSERT_TRUE(Pump([&] { return inbox->GetItemCount() > before; }));
         }},
        {"a connection attempt that failed",
         [&] {
             ASSERT_TRUE(twl::PostMessage(frame->FrameHwnd(), WM_CONN_STATE_PPP, CONN_CODE_STATE, CONN_STATE_FAILED));
             bool handled = false;  // posted after it: handled after it
             QMetaObject::invokeMethod(frame.get(), [&] { handled = true; }, Qt::QueuedConnection);
             ASSERT_TRUE(Pump([&] { return handled; }));
         }},
        {"the modem unplugged",
         [&] {
             sim->hangUp();
             frame->OnDeviceChange(0x8004);
             unplugged = true;
             ASSERT_TRUE(Pump([&] { return !messages->SmsServiceReady(); }));
         }},
    };
    int n = 0;
    for (const auto& e : events) {
        SCOPED_TRACE(e.label);
        const DialProfile typed{QStringLiteral("Probe %1").arg(++n), QStringLiteral("probe.apn"), QStringLiteral("*99#"),
                                {}, {}};
        std::vector<DialProfile> expected = StoredProfiles();
        expected.push_back(typed);
        ExitSignals watch([this](int) { frame->RequestExit("SIGTERM"); });
        ASSERT_TRUE(watch.Installed());
        bool closedByProgram = false;
        bool textThere = false;
        RunEditor({}, [&](twl::conn::EditOperatorDlg& dlg) {
            Type(dlg, typed);
            dlg.open();
            e.during();
            textThere = dlg.isVisible() && dlg.Edit(1060)->text() == typed.name;
            return twl_test::SignalWhileOpen(dlg, closedByProgram);
        });
        ASSERT_TRUE(Pump([&] { return frame->Closed(); }));
        EXPECT_TRUE(textThere) << "the editor or its text went";
        EXPECT_TRUE(closedByProgram);
        if (unplugged) {
            std::string error;
            ASSERT_TRUE(sim->plugIn(&error)) << error;
            unplugged = false;
        }
        ASSERT_NO_FATAL_FAILURE(Restart());
        EXPECT_EQ(StoredProfiles(), expected);
    }
}

// The user's exit is held up while the profile editor holds a new
// profile, and then a signal comes: the refusal to exit with a connection
// up is open, or the exit waited for the editor (once, or twice). The
// signal's exit keeps the profile as it would with no user's exit before.
TEST_F(OpenDialogExitTest, ASignalAfterTheUsersExitWasHeldUp) {
    const QString refusal = QStringLiteral("Please disconnect connections before closing Tarnwell.");
    const struct {
        const char* label;
        bool connected;  // a dial-up connection is up: the exit is refused
        int exits;       // the tray's Exit, before the signal
    } cases[] = {
        {"the refusal of a connection up is open", true, 1},
        {"the exit waited for the editor", false, 1},
        {"the exit waited twice", false, 2},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const DialProfile typed{QStringLiteral("Held %1").arg(++n), QStringLiteral("held.apn"), QStringLiteral("*99#"),
                                {}, QStringLiteral("Secret-%1").arg(n)};
        if (c.connected) {
            twl::PostMessage(frame->FrameHwnd(), WM_CONN_STATE_PPP, (0x100u << CONN_TYPE_DIALUP) | CONN_CODE_STATE,
                             CONN_STATE_CONNECTED);
            ASSERT_TRUE(Pump([&] { return frame->Core().PppUp(); }));
        }
        std::vector<DialProfile> expected = StoredProfiles();
        expected.push_back(typed);
        ExitSignals watch([this](int) { frame->RequestExit("SIGTERM"); });
        ASSERT_TRUE(watch.Installed());
        bool refusalClosed = false;
        bool textThere = true;
        bool closedByProgram = false;
        int result = -1;
        ::testing::internal::CaptureStderr();
        RunEditor({}, [&](twl::conn::EditOperatorDlg& dlg) {
            Type(dlg, typed);
            dlg.open();
            if (c.connected) {
                twl_test::ExitPrompter box(refusal);
                box.realBox = true;
                box.during = [] { ::raise(SIGTERM); };
                frame->OnCommand(ID_TRAY_EXIT);
                refusalClosed = box.closedByProgram && box.asked == 1;
                closedByProgram = Pump([&] { return !dlg.isVisible(); }, 30000);
                return result = dlg.result();
            }
            for (int i = 0; i < c.exits; ++i) {
                frame->OnCommand(ID_TRAY_EXIT);
                textThere = textThere && !frame->Closed() && dlg.isVisible() && dlg.Edit(1060)->text() == typed.name;
            }
            return result = twl_test::SignalWhileOpen(dlg, closedByProgram);
        });
        const bool closed = Pump([&] { return frame->Closed(); });
        const std::string told = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(closed);
        if (c.connected) {
            EXPECT_TRUE(refusalClosed) << "the refusal waited for a click";
        }
        EXPECT_TRUE(textThere);
        EXPECT_TRUE(closedByProgram) << "the editor waited for a click";
        EXPECT_EQ(result, int(QDialog::Accepted));
        EXPECT_NE(told.find("Tarnwell: The new profile \"" + typed.name.toStdString() + "\" is kept."),
                  std::string::npos)
            << told;
        EXPECT_EQ(told.find(typed.password.toStdString()), std::string::npos) << "the password was told";
        ASSERT_NO_FATAL_FAILURE(Restart());
        EXPECT_EQ(StoredProfiles(), expected);
    }
}

// The contact editor holds a new contact and the profile editor a new
// profile, both open at the exit. A signal keeps both, each once. The
// user's exit waits for the profile editor in front and asks nothing; the
// contact editor keeps its text, and a signal then keeps both.
TEST_F(OpenDialogExitTest, TheContactEditorAndTheProfileEditorOpenAtOnce) {
    const auto contactsOnPc = [this](const QString& name) {
        int n = 0;
        contacts->Core().PcFolder()->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
            QString got, number;
            p->GetNameNumber(got, number);
            n += got == name ? 1 : 0;
        });
        return n;
    };
    const struct {
        const char* label;
        bool usersExitFirst;
    } cases[] = {
        {"a signal", false},
        {"the user's exit, then a signal", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString person = QStringLiteral("Greta%1").arg(++n);
        const DialProfile typed{QStringLiteral("Both %1").arg(n), QStringLiteral("both.apn"), QStringLiteral("*99#"),
                                {}, {}};
        std::vector<DialProfile> expected = StoredProfiles();
        expected.push_back(typed);
        frame->OnCommand(ID_PAGE_PHONEBOOK);
        ASSERT_TRUE(Pump([&] { return contacts->isVisible(); }));
        contacts->RunCommand(pbk::kCmdNew);
        QPointer<pbk::PhonebookEditorDlg> contact = contacts->Editor();
        ASSERT_NE(contact, nullptr);
        contact->StorageButton(2)->click();
        QTest::keyClicks(contact->Field(0), person);
        QTest::keyClicks(contact->Field(1), QStringLiteral("0305"));
        ExitSignals watch([this](int) { frame->RequestExit("SIGTERM"); });
        ASSERT_TRUE(watch.Installed());
        bool waited = !c.usersExitFirst;
        bool closedByProgram = false;
        int result = -1;
        std::vector<QString> asked;
        ::testing::internal::CaptureStderr();
        RunEditor(
            {},
            [&](twl::conn::EditOperatorDlg& dlg) {
                Type(dlg, typed);
                dlg.open();
                if (c.usersExitFirst) {
                    frame->OnCommand(ID_TRAY_EXIT);
                    waited = !frame->Closed() && dlg.isVisible() && contact && contact->Field(0)->text() == person;
                }
                return result = twl_test::SignalWhileOpen(dlg, closedByProgram);
            },
            &asked);
        const bool closed = Pump([&] { return frame->Closed(); });
        const std::string told = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(closed);
        EXPECT_TRUE(waited) << "the user's exit went on";
        EXPECT_EQ(asked, std::vector<QString>{}) << "nothing asked";
        EXPECT_TRUE(closedByProgram);
        EXPECT_EQ(result, int(QDialog::Accepted));
        EXPECT_NE(told.find("Tarnwell: The new profile \"" + typed.name.toStdString() + "\" is kept."),
                  std::string::npos)
            << told;
        ASSERT_NO_FATAL_FAILURE(Restart());
        EXPECT_EQ(StoredProfiles(), expected);
        EXPECT_EQ(contactsOnPc(person), 1);
    }
}

WlanNetworkEntry Network(const char* ssid, uint32_t auth) {
    WlanNetworkEntry n;
    n.ssid = QString::fromLatin1(ssid);
    n.signalQuality = 60;
    n.authAlgorithm = auth;
    n.cipherAlgorithm = auth == 1 ? 0 : 4;
    return n;
}

// A signal while the Wi-Fi profile dialog is open, over the program's exit.
// A new profile (a network without one) that passes OK's checks is saved as
// OK saves it; one OK would refuse, and a change to a stored profile nobody
// confirmed, leave the stored profiles as they were; a dialog nobody typed
// in saves nothing. Each is told on standard error.
TEST_F(OpenDialogExitTest, ASignalWhileTheWifiProfileDialogIsOpen) {
    using twl::conn::WifiProfileCore;
    using twl::conn::WifiProfileDlg;
    WlanProfileEntry home;
    home.profileName = home.ssid = QStringLiteral("home");
    home.mode = 3;
    home.authAlgorithm = 7;
    home.cipherAlgorithm = 4;
    home.key = QStringLiteral("home-passphrase");
    const struct {
        const char* label;
        int made;  // 0 the network, 1 an empty new profile, 2 the stored "home"
        WlanNetworkEntry network;
        std::function<void(WifiProfileDlg&)> type;
        bool saved;
        const char* told;
    } cases[] = {
        {"a network's key typed", 0, Network("cafe", 7),
         [](WifiProfileDlg& d) { QTest::keyClicks(d.Key(), QStringLiteral("a-good-passphrase")); }, true,
         "The new profile \"cafe\" is kept."},
        {"a key OK would refuse", 0, Network("cafe", 7),
         [](WifiProfileDlg& d) { QTest::keyClicks(d.Key(), QStringLiteral("short")); }, false,
         "The new profile was not kept: The key should contain 8 to 63 ASCII characters!"},
        {"a new profile under a stored SSID", 1, {},
         [](WifiProfileDlg& d) { QTest::keyClicks(d.Ssid()->lineEdit(), QStringLiteral("home")); }, false,
         "The new profile was not kept: A profile with the same SSID already exists!"},
        {"a change to a stored profile", 2, {}, [](WifiProfileDlg& d) { d.AutoConnect()->click(); }, false,
         "The changes to the profile \"home\" were not saved: nobody confirmed them."},
        {"an open network, nothing typed", 0, Network("open", 1), [](WifiProfileDlg&) {}, false, ""},
        // Listed without a profile, and one stored under its SSID since: it
        // is not overwritten by what nobody confirmed.
        {"a network whose profile was stored since it was listed", 0, Network("home", 7),
         [](WifiProfileDlg& d) { QTest::keyClicks(d.Key(), QStringLiteral("a-good-passphrase")); }, false,
         "The new profile was not kept: A profile with the same SSID already exists!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        twl::conn::FakeWifiBackend backend;
        backend.profiles = {home};
        std::vector<WlanProfileEntry> expected = backend.profiles;
        std::optional<WifiProfileDlg> dlg;
        switch (c.made) {
        case 0: dlg.emplace(WifiProfileCore(backend, c.network), nullptr); break;
        case 1: dlg.emplace(WifiProfileCore(backend), nullptr); break;
        default: dlg.emplace(WifiProfileCore(backend, home), nullptr); break;
        }
        dlg->open();
        c.type(*dlg);
        std::string told;
        ASSERT_TRUE(twl_test::EndBySignal(*frame, told));
        EXPECT_FALSE(dlg->isVisible()) << "the dialog waited for a click";
        EXPECT_EQ(dlg->result(), c.saved ? int(QDialog::Accepted) : int(QDialog::Rejected));
        if (c.saved) {
            ASSERT_EQ(backend.profiles.size(), 2u);
            EXPECT_EQ(backend.profiles[1].ssid, QString::fromLatin1("cafe"));
            EXPECT_EQ(backend.profiles[1].key, QStringLiteral("a-good-passphrase"));
            EXPECT_EQ(backend.profiles[1].authAlgorithm, 7u);
            EXPECT_EQ(backend.profiles[1].mode, 2);
            EXPECT_EQ(backend.saves, 1);
        } else {
            EXPECT_EQ(backend.saves, 0);
            ASSERT_EQ(backend.profiles.size(), 1u);
            EXPECT_EQ(backend.profiles[0].key, home.key);
            EXPECT_EQ(backend.profiles[0].mode, home.mode);
        }
        if (*c.told) {
            EXPECT_NE(told.find(std::string("Tarnwell: ") + c.told), std::string::npos) << told;
        } else {
            EXPECT_EQ(told.find("Tarnwell: The new profile"), std::string::npos) << told;
            EXPECT_EQ(told.find("Tarnwell: The changes to the profile"), std::string::npos) << told;
        }
        dlg.reset();
        ASSERT_NO_FATAL_FAILURE(Restart());
    }
}

// The tray's Exit while the Wi-Fi profile dialog holds a typed key: the
// exit waits with the dialog in front, whose own OK saves it.
TEST_F(OpenDialogExitTest, TheUsersExitWhileTheWifiProfileDialogIsOpen) {
    twl::conn::FakeWifiBackend backend;
    twl::conn::WifiProfileDlg dlg(twl::conn::WifiProfileCore(backend, Network("cafe", 7)), nullptr);
    dlg.open();
    QTest::keyClicks(dlg.Key(), QStringLiteral("a-good-passphrase"));
    twl_test::ExitPrompter boxes{QString()};
    frame->OnCommand(ID_TRAY_EXIT);
    EXPECT_FALSE(frame->Closed());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.Key()->text(), QStringLiteral("a-good-passphrase"));
    EXPECT_EQ(backend.saves, 0);
    dlg.accept();
    ASSERT_EQ(backend.profiles.size(), 1u);
    EXPECT_EQ(backend.profiles[0].key, QStringLiteral("a-good-passphrase"));
    frame->OnCommand(ID_TRAY_EXIT);
    EXPECT_TRUE(Pump([&] { return frame->Closed(); }));
    EXPECT_EQ(boxes.texts, std::vector<QString>{}) << "nothing asked";
}

// A folder's new name being typed when the program ends, in the message
// tree and in the phonebook tree: the exit ends the edit as Enter would, a
// signal and the user's exit alike. A name is taken; an emptied label
// leaves the old name. No other folder changes. Before, the name was gone.
TEST_F(OpenDialogExitTest, AFolderNameBeingTypedAtTheExit) {
    const struct {
        const char* label;
        bool messageTree;
        bool signal;
        QString typed;
        QString kept;
    } cases[] = {
        {"messages, a signal", true, true, QStringLiteral("Trips"), QStringLiteral("Trips")},
        {"messages, the user's exit", true, false, QStringLiteral("Bills"), QStringLiteral("Bills")},
        {"messages, emptied", true, true, QString(), QStringLiteral("New Folder")},
        {"contacts, a signal", false, true, QStringLiteral("Family"), QStringLiteral("Family")},
        {"contacts, the user's exit", false, false, QStringLiteral("Club"), QStringLiteral("Club")},
        {"contacts, emptied", false, false, QString(), QStringLiteral("New Folder")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QTreeWidget* tree = nullptr;
        ASSERT_NO_FATAL_FAILURE(NewFolderInEditing(c.messageTree, tree));
        QLineEdit* editor = LabelEditor(*tree);
        std::vector<QString> expected;
        ASSERT_NO_FATAL_FAILURE(LabelsOnceNamed(*tree, c.kept, expected));
        editor->selectAll();
        if (c.typed.isEmpty())
            QTest::keyClick(editor, Qt::Key_Delete);
        else
            QTest::keyClicks(editor, c.typed);
        ASSERT_EQ(LabelEditor(*tree), editor);
        ASSERT_EQ(editor->text(), c.typed);
        if (c.signal) {
            std::string told;
            ASSERT_TRUE(twl_test::EndBySignal(*frame, told));
        } else {
            twl_test::ExitPrompter boxes{QString()};
            frame->OnCommand(ID_TRAY_EXIT);
            ASSERT_TRUE(Pump([&] { return frame->Closed(); }));
        }
        ASSERT_NO_FATAL_FAILURE(Restart());
        QTreeWidget* after = c.messageTree ? static_cast<QTreeWidget*>(messages->Tree()) : contacts->Tree();
        EXPECT_EQ(Labels(*after), expected);
    }
}

// Events while a folder's new name is being typed: a new message, the
// modem unplugged. The name stays with the label, and a signal then keeps
// it; no other folder changes.
TEST_F(OpenDialogExitTest, EventsWhileAFolderNameIsBeingTyped) {
    const struct {
        const char* label;
        bool messageTree;
        bool unplug;  // else a new message arrives
    } cases[] = {
        {"messages, a new message", true, false},
        {"messages, the modem unplugged", true, true},
        {"contacts, a new message", false, false},
        {"contacts, the modem unplugged", false, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString typed = QStringLiteral("Named %1").arg(++n);
        // A box the events bring (a download cut by the unplug) is answered.
        twl_test::ExitPrompter boxes{QString()};
        QTreeWidget* tree = nullptr;
        ASSERT_NO_FATAL_FAILURE(NewFolderInEditing(c.messageTree, tree));
        std::vector<QString> expected;
        ASSERT_NO_FATAL_FAILURE(LabelsOnceNamed(*tree, typed, expected));
        QLineEdit* editor = LabelEditor(*tree);
        editor->selectAll();
        QTest::keyClicks(editor, typed);
        if (c.unplug) {
            sim->hangUp();
            frame->OnDeviceChange(0x8004);
            ASSERT_TRUE(Pump([&] { return !messages->SmsServiceReady(); }));
        } else {
            FolderStore* inbox = messages->Tree()->BuiltIn()[msg::kHandsetInbox];
            const int before = inbox->GetItemCount();
            ASSERT_GT(sim->receiveText("+4915550100", "while a name is typed"), 0);
            ASSERT_TRUE(Pump([&] { return inbox->GetItemCount() > before; }));
        }
        std::string told;
        ASSERT_TRUE(twl_test::EndBySignal(*frame, told));
        if (c.unplug) {
            std::string error;
            ASSERT_TRUE(sim->plugIn(&error)) << error;
        }
        ASSERT_NO_FATAL_FAILURE(Restart());
        QTreeWidget* after = c.messageTree ? static_cast<QTreeWidget*>(messages->Tree()) : contacts->Tree();
        EXPECT_EQ(Labels(*after), expected);
    }
}

// A signal while the profile dialog's own refusal is open (OK pressed on a
// name that exists, on a key too short). The program ends without a click:
// what the dialog holds is refused again by OK's checks, told, and nothing
// is stored. The refusal is closed once the program has ended, as the
// program's quit closes it.
TEST_F(OpenDialogExitTest, ASignalWhileTheDialogsOwnRefusalIsOpen) {
    class RefusalThenSignal final : public twl::Prompter {
    public:
        explicit RefusalThenSignal(CMainFrame& frame) : frame_(frame), previous_(twl::InstallPrompter(this)) {}
        ~RefusalThenSignal() override { twl::InstallPrompter(previous_); }
        int MessageBox(QWidget* owner, const QString& text, const QString&, unsigned) override {
            texts.push_back(text);
            QMessageBox box(owner);
            box.setText(text);
            box.open();
            ::raise(SIGTERM);
            ended = Pump([&] { return frame_.Closed(); });
            box.done(QMessageBox::Ok);
            return twl::kIdOk;
        }
        int RunModal(QDialog& dialog) override {
            return dynamic_cast<WaitDialog*>(&dialog) ? dialog.exec() : int(QDialog::Rejected);
        }
        std::vector<QString> texts;
        bool ended = false;

    private:
        CMainFrame& frame_;
        twl::Prompter* previous_;
    };
    const DialProfile home{QStringLiteral("Home"), QStringLiteral("home.apn"), QStringLiteral("*99#"), {}, {}};
    const QString nameExists = QStringLiteral("The operator name already exists!");
    const QString shortKey = QStringLiteral("The key should contain 8 to 63 ASCII characters!");
    ASSERT_NO_FATAL_FAILURE(AddProfile(home));
    const std::vector<DialProfile> profiles = StoredProfiles();
    const struct {
        const char* label;
        bool wifi;
        QString refusal;
    } cases[] = {
        {"the profile editor, a name that exists", false, nameExists},
        {"the Wi-Fi profile dialog, a short key", true, shortKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ExitSignals watch([this](int) { frame->RequestExit("SIGTERM"); });
        ASSERT_TRUE(watch.Installed());
        twl::conn::FakeWifiBackend backend;
        std::vector<QString> texts;
        bool ended = false;
        bool closedByProgram = false;
        int result = -1;
        ::testing::internal::CaptureStderr();
        const auto okThenSignal = [&](QDialog& dlg) {
            dlg.open();
            RefusalThenSignal refusal(*frame);
            dlg.accept();
            texts = refusal.texts;
            ended = refusal.ended;
            closedByProgram = !dlg.isVisible();
            return result = dlg.result();
        };
        if (c.wifi) {
            twl::conn::WifiProfileDlg dlg(twl::conn::WifiProfileCore(backend, Network("cafe", 7)), nullptr);
            QTest::keyClicks(dlg.Key(), QStringLiteral("short"));
            okThenSignal(dlg);
        } else {
            RunEditor({}, [&](twl::conn::EditOperatorDlg& dlg) {
                Type(dlg, {QStringLiteral("HOME"), QStringLiteral("other.apn"), QStringLiteral("*98#"), {}, {}});
                return okThenSignal(dlg);
            });
        }
        const std::string told = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(texts, std::vector<QString>{c.refusal});
        EXPECT_TRUE(ended) << "the program did not end";
        EXPECT_TRUE(closedByProgram) << "the dialog waited for a click";
        EXPECT_EQ(result, int(QDialog::Rejected));
        EXPECT_NE(told.find("Tarnwell: The new profile was not kept: " + c.refusal.toStdString()), std::string::npos)
            << told;
        EXPECT_EQ(backend.saves, 0);
        ASSERT_NO_FATAL_FAILURE(Restart());
        EXPECT_EQ(StoredProfiles(), profiles);
    }
}

}  // namespace open_dialog_exit
