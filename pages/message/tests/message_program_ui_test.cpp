// The message page inside the program, offscreen, against the modem
// simulator: a new message reaches the inbox and the tray's unread count; a
// cell broadcast and an ETWS warning are shown, the warning sounds the alert
// and its channel's settings reach the settings page.

#include "message_program_fixture.h"

#include "app/frame_messages.h"
#include "tools/modemsim/families.h"
#include "tools/modemsim/modem_core.h"

namespace {

using msgtest::Boxes;
using msgtest::MessageProgramTest;
using msgtest::Pump;
using msgtest::SettingsStandIn;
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
    EXPECT_EQ(frame->Core().Tray().unreadMsgs, 1) << "the unread message the download found";
    ASSERT_GT(sim->receiveText("+4915550100", "see you at eight"), 0);
    ASSERT_TRUE(Pump([&] { return Inbox()->GetItemCount() == before + 1; })) << "filed into the handset inbox";
    EXPECT_EQ(page->CurrentFolder(), Inbox()) << "the inbox comes up";
    bool listed = false;
    for (int i = 0; i < page->List()->topLevelItemCount(); ++i)
        listed = listed || page->List()->topLevelItem(i)->text(4) == QStringLiteral("see you at eight");
    EXPECT_TRUE(listed);
    EXPECT_EQ(page->UnreadCount(), 2);
    EXPECT_EQ(frame->Core().Tray().unreadMsgs, 2);
    EXPECT_EQ(frame->Tray().Shown(), 535);
    EXPECT_TRUE(frame->Core().TrayTip().startsWith(QStringLiteral("Unread msg: 2")));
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
    const int unread = page->UnreadCount();
    played.clear();
    ASSERT_GT(sim->receiveText("+4915550100", "one"), 0);
    ASSERT_TRUE(Pump([&] { return Inbox()->GetItemCount() == before + 1; }));
    ASSERT_GT(sim->receiveText("+4915550101", "two"), 0);
    ASSERT_TRUE(Pump([&] { return Inbox()->GetItemCount() == before + 2; }));
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(page->UnreadCount(), unread + 2);
    EXPECT_EQ(frame->Core().Tray().unreadMsgs, unread + 2);
    EXPECT_EQ(frame->Tray().Shown(), 535);
    EXPECT_TRUE(frame->Core().TrayTip().startsWith(QStringLiteral("Unread msg: %1").arg(unread + 2)));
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

// A new message in the empty inbox of the hidden page: listed, not chosen
// for the user, so unread and counted; the user who comes to the page and
// chooses it reads it.
TEST_F(MessageProgramTest, NewMessageInTheEmptyInboxStaysUnreadUntilTheUserChoosesIt) {
    page->SelectFolder(Inbox());
    twl::ListSelectOnly(page->List(), 0);
    page->Delete();
    ASSERT_TRUE(Pump([&] { return Inbox()->GetItemCount() == 0 && page->BusyCount() == 0; }));
    const int unread = page->UnreadCount();
    ASSERT_GT(sim->receiveText("+4915550100", "first in line"), 0);
    ASSERT_TRUE(Pump([&] { return Inbox()->GetItemCount() == 1; }));
    ASSERT_EQ(page->List()->topLevelItemCount(), 1);
    const auto* shown = static_cast<const SMSMessage*>(page->List()->RecordOfRow(0));
    EXPECT_EQ(shown->GetStatus(), 1) << "nobody saw it";
    EXPECT_EQ(page->UnreadCount(), unread + 1);
    EXPECT_EQ(frame->Core().Tray().unreadMsgs, unread + 1);
    EXPECT_EQ(frame->Tray().Shown(), 535);

    frame->OnCommand(32774);  // the Message page
    ASSERT_TRUE(Pump([&] { return page->isVisible(); }));
    EXPECT_EQ(shown->GetStatus(), 1) << "the page shows no message the user did not choose";
    twl::ListSelectOnly(page->List(), 0);
    EXPECT_EQ(shown->GetStatus(), 2) << "chosen, on the screen: read";
    EXPECT_EQ(page->UnreadCount(), unread);
    EXPECT_EQ(frame->Core().Tray().unreadMsgs, unread);
}

// The inbox sorted newest first: each new message comes into row 0. On the
// screen, the message the user chose stays chosen, and the new one stays
// unread and counted until the user chooses it. A message previewed while
// the page is hidden is read once the page is on the screen.
TEST_F(MessageProgramTest, OnlyAMessageTheUserHasOnTheScreenIsRead) {
    frame->OnCommand(32774);  // the Message page
    ASSERT_TRUE(Pump([&] { return page->isVisible(); }));
    page->SelectFolder(Inbox());
    page->List()->SortByColumn(3, false);  // Time, newest first
    twl::ListSelectOnly(page->List(), 0);
    SMSMessage* chosen = page->List()->CurrentMessage();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->GetStatus(), 2) << "chosen on the screen: read";
    const int unread = page->UnreadCount();

    sim->letTimePass(60);
    ASSERT_GT(sim->receiveText("+4915550100", "newest"), 0);
    ASSERT_TRUE(Pump([&] { return Inbox()->GetItemCount() == 2; }));
    QApplication::processEvents();
    EXPECT_EQ(page->List()->CurrentMessage(), chosen) << "the user's choice stays";
    EXPECT_EQ(page->List()->SelectedCount(), 1);
    const auto* newest = static_cast<const SMSMessage*>(page->List()->RecordOfRow(0));
    ASSERT_NE(newest, chosen) << "sorted newest first";
    EXPECT_EQ(newest->GetStatus(), 1) << "nobody chose it";
    EXPECT_EQ(page->UnreadCount(), unread + 1);
    EXPECT_EQ(frame->Tray().Shown(), 535);

    // The page hidden, the user's folder is chosen anew: its first row,
    // previewed, is read only once the page is on the screen again.
    frame->OnCommand(ID_PAGE_SETTINGS);
    ASSERT_TRUE(Pump([&] { return !page->isVisible(); }));
    page->SelectFolder(page->Tree()->BuiltIn()[msg::kPcInbox]);
    page->SelectFolder(Inbox());
    ASSERT_EQ(page->List()->CurrentMessage(), newest);
    EXPECT_EQ(newest->GetStatus(), 1) << "previewed behind another page";
    EXPECT_EQ(page->UnreadCount(), unread + 1);
    frame->OnCommand(32774);
    ASSERT_TRUE(Pump([&] { return page->isVisible(); }));
    EXPECT_EQ(newest->GetStatus(), 2) << "on the screen now";
    EXPECT_EQ(page->UnreadCount(), unread);
}

// The unread count (the badge, the tray) is of the handset Inbox's unread
// messages: one that leaves it unread, cut to the PC or deleted, counts no
// more, one restored into it unread counts again, and reading a message in
// a PC folder leaves the count alone.
TEST_F(MessageProgramTest, TheUnreadCountIsOfTheHandsetInboxsUnreadMessages) {
    FolderStore* pcInbox = page->Tree()->BuiltIn()[msg::kPcInbox];
    FolderStore* trash = page->Tree()->BuiltIn()[msg::kTrashFolder];
    const auto rowOf = [&](const QString& text) {
        for (int row = 0; row < page->List()->topLevelItemCount(); ++row)
            if (page->List()->topLevelItem(row)->text(4) == text)
                return row;
        return -1;
    };
    // The page hidden, nothing the user does below reads a message.
    const auto moveOut = [&](const QString& text, FolderStore* from, const std::function<void()>& act) {
        page->SelectFolder(from);
        const int row = rowOf(text);
        ASSERT_GE(row, 0) << text.toStdString();
        twl::ListSelectOnly(page->List(), row);
        act();
        ASSERT_TRUE(Pump([&] { return msgtest::CountOf(*from, text) == 0 && page->BusyCount() == 0; }));
    };
    const auto counted = [&](int n) {
        EXPECT_EQ(page->UnreadCount(), n);
        EXPECT_EQ(frame->Core().Tray().unreadMsgs, n);
    };
    ASSERT_FALSE(page->isVisible());
    ASSERT_GT(sim->receiveText("+4915550100", "came second"), 0);
    ASSERT_TRUE(Pump([&] { return Inbox()->GetItemCount() == 2; }));
    counted(2);

    moveOut(QStringLiteral("stored before"), Inbox(), [&] {
        page->RunCommand(msg::kCmdCut);
        page->SelectFolder(pcInbox);
        page->RunCommand(msg::kCmdPaste);
    });
    EXPECT_EQ(msgtest::CountOf(*pcInbox, QStringLiteral("stored before")), 1);
    counted(1);
    moveOut(QStringLiteral("came second"), Inbox(), [&] { page->Delete(); });
    ASSERT_EQ(trash->GetItemCount(), 1);
    counted(0);
    EXPECT_NE(frame->Tray().Shown(), 535) << "no unread message";
    moveOut(QStringLiteral("came second"), trash, [&] { page->Restore(); });
    ASSERT_EQ(Inbox()->GetItemCount(), 1);
    counted(1);

    // On the screen: the unread message in the PC Inbox is read there, and
    // the count stays that of the handset Inbox.
    ShowPage();
    page->SelectFolder(pcInbox);
    twl::ListSelectOnly(page->List(), rowOf(QStringLiteral("stored before")));
    EXPECT_EQ(page->List()->CurrentMessage()->GetStatus(), 2) << "read in the PC Inbox";
    counted(1);
    page->SelectFolder(Inbox());
    twl::ListSelectOnly(page->List(), rowOf(QStringLiteral("came second")));
    EXPECT_EQ(page->List()->CurrentMessage()->GetStatus(), 2);
    counted(0);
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

// The phone panel of the Main page, as far as its unread badge goes.
class BadgePanel final : public twl::SkinDialog, public LcdWindowPanelApi {
public:
    explicit BadgePanel(QWidget* parent) : twl::SkinDialog(twl::kDlgPhonePanel, parent) {}
    int DialNumber(const QString&, const QString&) override { return 0; }
    void ShowNewMessageCount(int count) override { badge = count; }
    void ShowMissedCallCount(int) override {}
    void StartFrameAlert(int) override {}
    void SaveCallsToHistory() override {}
    static inline int badge = -1;
};

// A new message stored in the first second of the start: just before the
// modem takes AT+CNMI (no report comes for it), or with it (its report right
// after the answer, as the download is about to start).
class MessageAtStartTest : public MessageProgramTest, public ::testing::WithParamInterface<bool> {
protected:
    void StoreBeforeStart() override {
        expectedDownload = 2;
        const std::string pdu = msgtest::DeliverPdu(QStringLiteral("in the first second"));
        modemsim::Rule rule;
        rule.match = "AT+CNMI=2,1,2,1,1";
        rule.exact = true;
        rule.before = [pdu](modemsim::ModemCore& core) { modemsim::events::receiveSms(core, pdu); };
        if (GetParam())
            rule.reports.emplace_back(1, "+CMTI: \"SM\",2");
        sim->addRule(std::move(rule));
    }
    void RegisterPages() override {
        BadgePanel::badge = -1;
        RegisterPageFactory(twl::kDlgPhonePanel,
                            [](twl::CTwlDoc&, QWidget* parent) -> twl::SkinDialog* { return new BadgePanel(parent); });
    }
};

// Every unread message the download finds counts: the one stored before the
// start and the one stored as it started.
TEST_P(MessageAtStartTest, EveryUnreadMessageTheStartFindsIsCounted) {
    ASSERT_TRUE(Pump([&] { return !page->Core().Receiver()->Reading() && page->UnreadCount() >= 2; }))
        << "unread " << page->UnreadCount();
    int unread = 0;
    Inbox()->ForEachItemLocked<SMSMessage>([&unread](SMSMessage* m) { unread += m->GetStatus() == 1 ? 1 : 0; });
    EXPECT_EQ(unread, 2);
    EXPECT_EQ(page->UnreadCount(), 2);
    EXPECT_EQ(BadgePanel::badge, 2) << "the Main page's badge";
    EXPECT_EQ(frame->Core().Tray().unreadMsgs, 2);
    EXPECT_EQ(frame->Tray().Shown(), 535) << "the tray's sign";
    EXPECT_TRUE(frame->Core().TrayTip().startsWith(QStringLiteral("Unread msg: 2")));
}

INSTANTIATE_TEST_SUITE_P(BeforeAndWithTheIndicationSetting, MessageAtStartTest, ::testing::Bool());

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
