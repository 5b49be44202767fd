// The message page inside the program, offscreen, against the modem
// simulator: a new message reaches the inbox and the tray's unread count; a
// cell broadcast and an ETWS warning are shown, the warning sounds the alert
// and its channel's settings reach the settings page.

// The simulator first (through the fixture): Qt's headers define "emit" as
// a macro, which its member of that name must not meet.
#include "app/tests/ui/program_on_sim.h"
#include "tools/modemsim/at_text.h"
#include "tools/modemsim/sms_pdu.h"

#include "app/core/app_options.h"
#include "app/core/tests/qstring_print.h"
#include "app/main_frame.h"
#include "app/page_api.h"
#include "app/page_registry.h"
#include "app/sleep_monitor.h"
#include "app/tarnwell_app.h"
#include "app/tray_icon.h"
#include "app/ui/skin_dialog.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "managers/dev_mgr.h"
#include "managers/scsi_transport.h"
#include "modem/agent/request.h"
#include "modem/data/ems_lib.h"
#include "modem/agent/session/brenvik.h"
#include "modem/link/base_services.h"
#include "modem/link/tests/program_home.h"
#include "platform/imaging/tests/external_tool.h"
#include "pages/message/register.h"
#include "pages/message/sms_page.h"
#include "pages/message/sms_tree.h"
#include "platform/audio/sound_player.h"
#include "platform/msg_loop_qt.h"
#include "platform/ini.h"
#include "platform/paths.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "cb_page_pdu.h"
#include "message_texts.h"

#include <algorithm>
#include <functional>

namespace {

bool Pump(const std::function<bool()>& pred, int ms = 30000) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (pred())
            return true;
        QTest::qWait(10);
    }
    return pred();
}

// Answers every message box with OK (Yes to questions) and keeps the texts.
class Boxes : public twl::Prompter {
public:
    Boxes() { previous_ = twl::InstallPrompter(this); }
    ~Boxes() override { twl::InstallPrompter(previous_); }
    int MessageBox(QWidget*, const QString& text, const QString&, unsigned type) override {
        texts.push_back(text);
        return (type & 0xF) == twl::kMbYesNo ? twl::kIdYes : twl::kIdOk;
    }
    int RunModal(QDialog&) override { return twl::kIdCancel; }
    bool Saw(const QString& prefix) const {
        for (const QString& t : texts)
            if (t.startsWith(prefix))
                return true;
        return false;
    }
    std::vector<QString> texts;

private:
    twl::Prompter* previous_;
};

// Keeps the files it was asked to play.
class RecordingPlayer : public twl::audio::SoundPlayer {
public:
    explicit RecordingPlayer(std::vector<std::string>& played) : played_(played) {}
    bool PlayFile(const std::string& path, twl::audio::PlayMode) override {
        played_.push_back(path);
        return true;
    }
    void Stop() override {}
    bool IsPlaying() const override { return false; }

private:
    std::vector<std::string>& played_;
};

// The settings page as far as the cell broadcast settings go.
class SettingsStandIn final : public twl::SkinDialog, public CbsInfoApi {
public:
    explicit SettingsStandIn(QWidget* parent) : twl::SkinDialog(twl::kDlgSettingsPage, parent) {}
    void OnCbsInfo(CResponse* reply) override {
        ++replies;
        reply->Release();
    }
    static inline int replies = 0;
};

class MessageProgramTest : public ::testing::Test, public ProgramOnSimulator {
protected:
    MessageProgramTest() : ProgramOnSimulator("TWL_MSG_PROGRAM_TEST_DEVICE") {}
    void SetUp() override {
        EmsLibInit();  // the message bodies hold EMS objects (a second call only answers that it is done)
        ASSERT_TRUE(StartSimulator());
        // One message waits on the SIM: the download lists it before any new one.
        ASSERT_GT(sim->receiveText("+4915550199", "stored before"), 0);
        StoreBeforeStart();
        oldPlayer = twl::audio::SetProgramSoundPlayer(std::make_unique<RecordingPlayer>(played));
        ClearPageFactories();
        RegisterMessagePages();
        SettingsStandIn::replies = 0;
        RegisterPageFactory(twl::kDlgSettingsPage,
                            [](twl::CTwlDoc&, QWidget* parent) -> twl::SkinDialog* { return new SettingsStandIn(parent); });
        StartProgram();
        page = dynamic_cast<msg::SmsPage*>(twl::GetPageByDialogId(twl::kDlgMessagePage));
        ASSERT_NE(page, nullptr);
        // The modem's message service is configured and the first download ends.
        ASSERT_TRUE(Pump([&] {
            return Logged("AT+CNMI", "AT+CPMS") && page->SmsServiceReady() && !page->Downloading() &&
                   page->BusyCount() == 0;
        })) << "state " << doc->GetAgent().State();
        ASSERT_EQ(Inbox()->GetItemCount(), expectedDownload);
    }
    // What a test puts in the modem's memories before the program starts.
    virtual void StoreBeforeStart() {}
    void TearDown() override {
        Stop();
        ClearPageFactories();
        twl::audio::SetProgramSoundPlayer(std::move(oldPlayer));
    }
    // The simulator got a command starting with first, and later one with then.
    bool Logged(const std::string& first, const std::string& then) const {
        bool seen = false;
        for (const std::string& line : sim->commandLog()) {
            if (!seen)
                seen = line.rfind(first, 0) == 0;
            else if (line.rfind(then, 0) == 0)
                return true;
        }
        return false;
    }
    FolderStore* Inbox() const { return page->Tree()->BuiltIn()[msg::kHandsetInbox]; }

    Boxes boxes;
    std::vector<std::string> played;
    std::unique_ptr<twl::audio::SoundPlayer> oldPlayer;
    msg::SmsPage* page = nullptr;
    int expectedDownload = 1;
};

using msgtest::Texts;

// 25 messages on the SIM and 25 in the modem wait when the program starts.
class MessageProgramFiftyTest : public MessageProgramTest {
protected:
    void StoreBeforeStart() override {
        expectedDownload = 50;
        sim->withState([](modemsim::ModemState& st) {
            st.sms.messages.clear();
            for (int i = 0; i < 25; ++i) {
                st.sms.messages[1 + i * 2] = {i % 2, msgtest::DeliverPdu(QStringLiteral("sim %1").arg(i)), 0};
                st.sms.messages[51 + i] = {1, msgtest::DeliverPdu(QStringLiteral("me %1").arg(i)), 0};
            }
            for (auto& [index, record] : st.sms.messages)
                record.tpduLength = modemsim::tpduLength(*modemsim::hexDecode(record.pdu));
            return 0;
        });
    }
};

// The message page works behind the shown page without taking its status
// text; shown, it writes its own count.
TEST_F(MessageProgramTest, StatusTextIsThePageOnlyWhileItIsShown) {
    ASSERT_FALSE(page->isVisible());
    frame->SetStatusText(QStringLiteral("Ready"));
    ASSERT_GT(sim->receiveText("+4915550100", "behind the page"), 0);
    ASSERT_TRUE(Pump([&] { return Inbox()->GetItemCount() == 2; }));
    EXPECT_EQ(frame->Core().Pane(PANE_MESSAGE).text, QStringLiteral("Ready"));
    frame->OnCommand(32774);  // the Message page
    ASSERT_TRUE(Pump([&] { return page->isVisible(); }));
    page->SelectFolder(Inbox());
    EXPECT_EQ(frame->Core().Pane(PANE_MESSAGE).text, QStringLiteral("2 message(s)"));
}

TEST_F(MessageProgramTest, NewMessageShowsInTheInboxAndTheTrayCountsIt) {
    page->SelectFolder(page->Tree()->BuiltIn()[msg::kPcInbox]);
    const int before = Inbox()->GetItemCount();
    EXPECT_EQ(frame->Core().Tray().unreadMsgs, 0);
    ASSERT_GT(sim->receiveText("+4915550100", "see you at eight"), 0);
    ASSERT_TRUE(Pump([&] { return Inbox()->GetItemCount() == before + 1; })) << "filed into the handset inbox";
    EXPECT_EQ(page->CurrentFolder(), Inbox()) << "the inbox comes up";
    bool listed = false;
    for (int i = 0; i < page->List()->topLevelItemCount(); ++i)
        listed = listed || page->List()->topLevelItem(i)->text(4) == QStringLiteral("see you at eight");
    EXPECT_TRUE(listed);
    EXPECT_EQ(page->UnreadCount(), 1);
    EXPECT_EQ(frame->Core().Tray().unreadMsgs, 1);
    EXPECT_EQ(frame->Tray().Shown(), 535);
    EXPECT_TRUE(frame->Core().TrayTip().startsWith(QStringLiteral("Unread msg: 1")));
    EXPECT_EQ(frame->Core().Pane(PANE_SMS).icon, 0) << "the modem's memories are far from full";
    frame->OnCommand(32774);  // the Message page
    page->List()->setCurrentItem(page->List()->topLevelItem(page->List()->topLevelItemCount() - 1));
    QApplication::processEvents();
    auto* body = page->findChild<QTextEdit*>(QStringLiteral("ctl_1077"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->toPlainText(), QStringLiteral("see you at eight")) << "the preview shows the message";
    if (const char* shot = std::getenv("TWL_MESSAGE_PROGRAM_SHOT")) {
        frame->grab().save(QString::fromLocal8Bit(shot));
    }
}

// The user is on another page: two messages arrive; the tray counts them,
// the alert sounds and the storage pane is checked, with the page not shown.
TEST_F(MessageProgramTest, NewMessagesAreAnnouncedWhileThePageIsNotShown) {
    twl::WritePrivateProfileString(QStringLiteral("Ring"), QStringLiteral("2"), QStringLiteral("newmsg.wav"),
                                   GetConfigPath());
    ASSERT_FALSE(page->isVisible());
    const int before = Inbox()->GetItemCount();
    played.clear();
    ASSERT_GT(sim->receiveText("+4915550100", "one"), 0);
    ASSERT_TRUE(Pump([&] { return Inbox()->GetItemCount() == before + 1; }));
    ASSERT_GT(sim->receiveText("+4915550101", "two"), 0);
    ASSERT_TRUE(Pump([&] { return Inbox()->GetItemCount() == before + 2; }));
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(page->UnreadCount(), 2);
    EXPECT_EQ(frame->Core().Tray().unreadMsgs, 2);
    EXPECT_EQ(frame->Tray().Shown(), 535);
    EXPECT_TRUE(frame->Core().TrayTip().startsWith(QStringLiteral("Unread msg: 2")));
    ASSERT_EQ(played.size(), 2u) << "the new-message sound, once a message";
    EXPECT_TRUE(QString::fromStdString(played[0]).endsWith(QStringLiteral("newmsg.wav")));
}

// A two-part message delivered to the SIM is one row, also after the next
// download.
TEST_F(MessageProgramTest, TwoPartMessageDeliveredToTheSimIsOneRow) {
    QString text;
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("Line %1 ok. ").arg(i, 2, 10, QLatin1Char('0'));
    text.truncate(300);
    page->SelectFolder(Inbox());
    const int before = Inbox()->GetItemCount();
    for (int part : {1, 2}) {
        const uint8_t concat[] = {0, 3, 0xC7, 2, static_cast<uint8_t>(part)};
        ASSERT_GT(sim->receiveSms(msgtest::DeliverPdu(text.mid((part - 1) * 153, 153), concat, QStringLiteral("+15550004"))),
                  0);
    }
    ASSERT_TRUE(Pump([&] { return Inbox()->GetItemCount() == before + 1 && page->BusyCount() == 0; }));
    QApplication::processEvents();
    EXPECT_EQ(page->List()->topLevelItemCount(), before + 1);
    const std::vector<QString> texts = Texts(*Inbox());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 1) << "the two parts make one message";
}

// Part 1 arrives, a download runs (as when the SIM becomes ready again), then
// part 2 arrives: the row the download showed incomplete becomes the whole
// message, and no second row appears.
TEST_F(MessageProgramTest, APartArrivingAfterADownloadCompletesItsRow) {
    QString text;
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("Line %1 ok. ").arg(i, 2, 10, QLatin1Char('0'));
    text.truncate(300);
    auto part = [&text](int n) {
        const uint8_t concat[] = {0, 3, 0xC7, 2, static_cast<uint8_t>(n)};
        return msgtest::DeliverPdu(text.mid((n - 1) * 153, 153), concat, QStringLiteral("+15550004"));
    };
    page->SelectFolder(Inbox());
    const int before = Inbox()->GetItemCount();
    ASSERT_GT(sim->receiveSms(part(1)), 0);
    ASSERT_TRUE(Pump([&] { return page->Core().Receiver()->Staging().GetItemCount() == 1; }));
    ASSERT_TRUE(page->Core().StartDownload());
    ASSERT_TRUE(Pump([&] { return !page->Downloading() && page->BusyCount() == 0; }));
    ASSERT_EQ(Inbox()->GetItemCount(), before + 1) << "the download shows part 1";

    ASSERT_GT(sim->receiveSms(part(2)), 0);
    ASSERT_TRUE(Pump([&] {
        const std::vector<QString> texts = Texts(*Inbox());
        return std::count(texts.begin(), texts.end(), text) == 1;
    }));
    QApplication::processEvents();
    EXPECT_EQ(Inbox()->GetItemCount(), before + 1);
    EXPECT_EQ(page->List()->topLevelItemCount(), before + 1);
}

TEST_F(MessageProgramTest, NewMessageShownAtOnceInTheEmptyInboxIsReadAndNotCounted) {
    page->SelectFolder(Inbox());
    twl::ListSelectOnly(page->List(), 0);
    page->Delete();
    ASSERT_TRUE(Pump([&] { return Inbox()->GetItemCount() == 0 && page->BusyCount() == 0; }));
    ASSERT_GT(sim->receiveText("+4915550100", "first in line"), 0);
    ASSERT_TRUE(Pump([&] { return Inbox()->GetItemCount() == 1; }));
    ASSERT_EQ(page->List()->topLevelItemCount(), 1);
    const auto* shown = static_cast<const SMSMessage*>(page->List()->RecordOfRow(0));
    EXPECT_EQ(shown->GetStatus(), 2) << "previewed, so read";
    EXPECT_EQ(page->UnreadCount(), 0);
    EXPECT_EQ(frame->Core().Tray().unreadMsgs, 0);
    EXPECT_EQ(frame->Tray().Shown(), 128);
}

TEST_F(MessageProgramTest, DeletedHandsetMessageIsErasedAndRestoredThroughTheModem) {
    AppOptions options;
    options.memory = QStringLiteral("ME");
    options.Save(kOptionMemory);
    FolderStore* trash = page->Tree()->BuiltIn()[msg::kTrashFolder];
    page->SelectFolder(Inbox());
    twl::ListSelectOnly(page->List(), 0);
    const size_t from = sim->commandCount();
    page->Delete();
    ASSERT_TRUE(Pump([&] { return trash->GetItemCount() == 1 && page->BusyCount() == 0; }));
    EXPECT_TRUE(sim->waitForCommand("AT+CMGD", 0, from)) << "erased from the SIM";
    EXPECT_EQ(Inbox()->GetItemCount(), 0);
    EXPECT_EQ(page->List()->topLevelItemCount(), 0);

    page->SelectFolder(trash);
    twl::ListSelectOnly(page->List(), 0);
    page->Restore();
    ASSERT_TRUE(Pump([&] { return Inbox()->GetItemCount() == 1 && page->BusyCount() == 0; }));
    EXPECT_EQ(trash->GetItemCount(), 0);
    EXPECT_TRUE(sim->waitForCommand("AT+CMGW", 0, from)) << "written back to the modem";
    Inbox()->ForEachItemLocked<SMSMessage>([](SMSMessage* m) {
        QString text;
        m->GetTextW(text);
        EXPECT_EQ(text, QStringLiteral("stored before"));
        EXPECT_NE(m->GetStorage(), QStringLiteral("PC"));
        EXPECT_FALSE(m->GetIndexList().empty());
    });
}

TEST_F(MessageProgramTest, CellBroadcastAndEtwsWarningAreShown) {
    // A single-page broadcast on channel 50.
    ASSERT_TRUE(sim->cellBroadcast(msgtest::CbPagePdu(1, 1, QStringLiteral("road closed")), true));
    ASSERT_TRUE(Pump([&] { return boxes.Saw(QStringLiteral("New Broadcast message arrived.")); }));
    page->SelectFolder(&doc->CbStore());
    ASSERT_EQ(page->List()->topLevelItemCount(), 1);
    EXPECT_EQ(page->List()->topLevelItem(0)->text(0), QStringLiteral("(50)"));
    EXPECT_TRUE(page->List()->topLevelItem(0)->text(3).startsWith(QStringLiteral("road closed")));

    // An earthquake warning asking for the alert and a popup.
    sim->withState([](modemsim::ModemState& st) {
        st.cb.etws = 1;
        return 0;
    });
    const size_t from = sim->commandCount();
    ASSERT_TRUE(sim->etwsWarning(0x0180, 4352, 0x3000, "26201"));
    ASSERT_TRUE(Pump([&] { return boxes.Saw(QStringLiteral("Earthquake.  NET=")); }));
    ASSERT_EQ(played.size(), 1u);
    EXPECT_TRUE(QString::fromStdString(played[0]).endsWith(QStringLiteral("Tones/notify.wav")));
    // The program ships the alert and seeds it into the user's directory.
    for (const char* flag : {"-t", "-D"}) {
        const twl::testing::ToolRun info = twl::testing::RunTool({"soxi", flag, played[0]});
        ASSERT_EQ(info.exitCode, 0) << "sox reads " << played[0];
        if (flag[1] == 't')
            EXPECT_EQ(info.out, "wav\n");
        else
            EXPECT_GT(std::stod(info.out), 0.2) << "an alert one can hear";
    }
    EXPECT_TRUE(sim->waitForCommand("AT+CSCB", 10000, from)) << "the warning's channel is checked";
    EXPECT_TRUE(Pump([&] { return SettingsStandIn::replies == 1; }, 10000)) << "the settings page gets the reply";

    // The same warning again shows nothing; a tsunami warning after it
    // (another serial number) is shown, so the repeat has been handled.
    const size_t boxesBefore = boxes.texts.size();
    ASSERT_TRUE(sim->etwsWarning(0x0180, 4352, 0x3000, "26201"));
    ASSERT_TRUE(sim->etwsWarning(0x0380, 4352, 0x3010, "26201"));
    ASSERT_TRUE(Pump([&] { return boxes.Saw(QStringLiteral("Tsunami.  NET=")); }));
    EXPECT_EQ(boxes.texts.size(), boxesBefore + 1);
    EXPECT_EQ(played.size(), 2u);
    EXPECT_EQ(doc->EtwsStore().GetItemCount(), 2);
}

TEST_F(MessageProgramFiftyTest, DownloadsEveryMessageOfSimAndModem) {
    const std::vector<QString> texts = Texts(*Inbox());
    ASSERT_EQ(texts.size(), 50u);
    for (int i : {0, 13, 24}) {
        EXPECT_EQ(std::count(texts.begin(), texts.end(), QStringLiteral("sim %1").arg(i)), 1) << i;
        EXPECT_EQ(std::count(texts.begin(), texts.end(), QStringLiteral("me %1").arg(i)), 1) << i;
    }
    page->SelectFolder(Inbox());
    EXPECT_EQ(page->List()->topLevelItemCount(), 50);
}

TEST_F(MessageProgramTest, ThreePartMessageArrivingThreeOneTwoShowsAsOne) {
    QString whole;
    const std::vector<QString> slices = msgtest::ThreePartText(whole);
    ASSERT_EQ(slices.size(), 3u);
    const int before = Inbox()->GetItemCount();
    for (int part : {3, 1, 2}) {
        const uint8_t concat[] = {0, 3, 0x5B, 3, static_cast<uint8_t>(part)};
        ASSERT_GT(sim->receiveSms(msgtest::DeliverPdu(slices[part - 1], concat)), 0);
    }
    ASSERT_TRUE(Pump([&] {
        const std::vector<QString> texts = Texts(*Inbox());
        return std::count(texts.begin(), texts.end(), whole) == 1;
    })) << "the three parts join";
    EXPECT_EQ(Inbox()->GetItemCount(), before + 1) << "no part is left on its own";
    page->SelectFolder(Inbox());
    int rows = 0;
    for (int i = 0; i < page->List()->topLevelItemCount(); ++i)
        rows += page->List()->topLevelItem(i)->text(4).startsWith(QStringLiteral("word00")) ? 1 : 0;
    EXPECT_EQ(rows, 1);
}

}  // namespace
