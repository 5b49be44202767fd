// The message page inside the program against the modem simulator, driven
// as a user drives it: texts of every alphabet typed, received, forwarded
// and sent, as the network and the folders get them; a long message cut from
// the SIM into a PC folder and deleted from the SIM, part by part; sent
// messages kept; the modem or the SIM going during a send, a download and a
// delete.

#include "message_program_fixture.h"

#include "modem/link/base_services.h"
#include "pages/message/ems_rich_edit.h"
#include "pages/message/message_commands.h"
#include "pages/message/message_dialogs.h"
#include "pages/message/message_page_core.h"
#include "pages/message/progress_dialogs.h"
#include "pages/message/sms_list.h"
#include "pages/message/sms_folders.h"
#include "pages/message/sms_texts.h"
#include "pages/message/sms_tree.h"
#include "sms_gammu.h"

#include <QJsonObject>
#include <QLineEdit>
#include <QTreeWidget>

#include <algorithm>

namespace {

using msgtest::CountOf;
using msgtest::Pump;
using msgtest::Texts;

constexpr int kShowMessagePage = 32774;

class UserFlowsTest : public msgtest::MessageProgramTest {
protected:
    void SetUp() override {
        msgtest::MessageProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        frame->OnCommand(kShowMessagePage);
        ASSERT_TRUE(Pump([&] { return page->isVisible(); }));
    }
    FolderStore* Folder(int k) const { return page->Tree()->BuiltIn()[k]; }
    bool Idle() { return page->BusyCount() == 0 && !page->OperationRunning() && !page->Downloading(); }
    // The SIM's occupied locations.
    std::vector<int> SimLocations() const {
        return sim->withState([](modemsim::ModemState& st) {
            std::vector<int> at;
            for (const auto& [index, record] : st.sms.messages)
                at.push_back(index);
            return at;
        });
    }
    std::vector<std::string> Sent() const {
        return sim->withState([](modemsim::ModemState& st) { return st.sms.sent; });
    }
    SMSMessage* Find(const FolderStore& folder, const QString& text) const {
        SMSMessage* found = nullptr;
        folder.ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
            QString t;
            m->GetTextW(t);
            if (!found && t == text)
                found = m;
        });
        return found;
    }
    void Select(FolderStore* folder, const SMSMessage* record) {
        page->SelectFolder(folder);
        msg::SmsMessageList* list = page->List();
        list->clearSelection();
        const int row = list->RowOf(record);
        ASSERT_GE(row, 0);
        list->topLevelItem(row)->setSelected(true);
    }
    // Types the text in a new message to the number and sends it; true once
    // the sending dialog has ended.
    bool SendTyped(const QString& to, const QString& text) {
        if (!page->SendMessageTo(to))
            return false;
        page->Editor()->Body()->setPlainText(text);
        page->Editor()->Send();
        if (!page->Sending())
            return false;
        if (!Pump([&] { return page->Sending()->Chain().Finished(); }))
            return false;
        static_cast<QDialog*>(page->Sending())->reject();
        return Pump([&] { return page->Sending() == nullptr && Idle(); });
    }
    // Sends the typed text to one number; the network receives it as typed
    // (python3-gammu decodes the PDUs the modem sent), in this many parts.
    void ExpectSentAsTyped(const QString& text, int parts) {
        const size_t before = Sent().size();
        ASSERT_TRUE(SendTyped(QStringLiteral("+4915550170"), text));
        const std::vector<std::string> all = Sent();
        ASSERT_EQ(all.size(), before + parts);
        const std::vector<std::string> pdus(all.begin() + static_cast<long>(before), all.end());
        QJsonArray decoded;
        if (smsgammu::DecodeWithGammu(pdus, decoded) == smsgammu::GammuRun::kNotInstalled)
            GTEST_SKIP() << "python3-gammu is not installed";
        ASSERT_EQ(decoded.size(), parts);
        EXPECT_EQ(smsgammu::GammuText(decoded, 0, parts), text);
    }
};

// What a user types reaches the network as typed: plain ASCII and the GSM
// extension characters in the GSM alphabet, any character above 127 in
// UCS-2 (also where the GSM alphabet holds it), characters outside the basic
// plane kept whole at a part's cut, each in as many parts as its length
// needs.
TEST_F(UserFlowsTest, TypedTextsOfEveryAlphabetReachTheNetworkAsTyped) {
    const QString euro160 = QString(159, QLatin1Char('a')) + QStringLiteral("\u20AC");  // UCS-2: three parts
    QString cyrillic;
    for (int i = 0; i < 15; ++i)
        cyrillic += QStringLiteral("Привет мир ");  // 165 UCS-2 units: three parts of 67
    QString emojiAtCut = QString(66, QLatin1Char('x')) + QStringLiteral("\U0001F600") + QStringLiteral(" ok");
    const struct {
        const char* label;
        QString text;
        int parts;
    } cases[] = {
        {"plain ASCII", QStringLiteral("See you at 8, ok? (bring 2 $)"), 1},
        {"ASCII the GSM alphabet holds in its extension table",
         QStringLiteral("Path C:\\tmp [a] {b} x|y ~z 2^3"), 1},
        {"characters above 127 the GSM alphabet holds", QStringLiteral("Grüße aus Köln, 5 Äpfel für 3 ¥"), 1},
        {"160 characters, one of them above 127", euro160, 3},
        {"not in the GSM alphabet", QStringLiteral("Sale – 20% off “today”"), 1},
        {"Cyrillic over three parts", cyrillic, 3},
        {"a character outside the basic plane at the cut", emojiAtCut, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ExpectSentAsTyped(c.text, c.parts);
        if (HasFatalFailure() || IsSkipped())
            return;
    }
}

// Characters of plain ASCII that the GSM alphabet lacks (the grave accent,
// a tab pasted from elsewhere) make the message UCS-2, as one above 127
// does; in the GSM alphabet each would reach the recipient as the section
// sign ("quote §this§").
TEST_F(UserFlowsTest, AsciiTheGsmAlphabetLacksReachesTheNetworkAsTyped) {
    for (const QString& text : {QStringLiteral("quote `this`"), QStringLiteral("Name:\tTom")}) {
        SCOPED_TRACE(text.toStdString());
        ExpectSentAsTyped(text, 1);
        if (HasFatalFailure() || IsSkipped())
            return;
    }
}

// A message of three parts on the SIM, cut and pasted into the PC Inbox: the
// SIM keeps none of its parts, the PC Inbox the whole text, also after a
// restart. Another one deleted from the handset Inbox leaves none either.
TEST_F(UserFlowsTest, ALongMessageLeavesTheSimPartByPartWhenMovedOrDeleted) {
    QString text;
    msgtest::ThreePartText(text);
    ASSERT_EQ(sim->receiveLongText("+4915550180", text.toStdString()).size(), 3u);
    ASSERT_TRUE(Pump([&] { return CountOf(*Inbox(), text) == 1 && Idle(); }));
    ASSERT_EQ(SimLocations().size(), 4u) << "the one stored before and three parts";

    SMSMessage* moved = Find(*Inbox(), text);
    ASSERT_NO_FATAL_FAILURE(Select(Inbox(), moved));
    page->RunCommand(msg::kCmdCut);
    page->SelectFolder(Folder(msg::kPcInbox));
    page->RunCommand(msg::kCmdPaste);
    ASSERT_TRUE(Pump([&] { return Idle() && CountOf(*Folder(msg::kPcInbox), text) == 1; }));
    EXPECT_EQ(CountOf(*Inbox(), text), 0);
    EXPECT_EQ(SimLocations().size(), 1u) << "every part erased from the SIM";

    // Another long one, deleted.
    QString second = text;
    second.replace(QStringLiteral("pad"), QStringLiteral("two"));
    ASSERT_EQ(sim->receiveLongText("+4915550181", second.toStdString()).size(), 3u);
    ASSERT_TRUE(Pump([&] { return CountOf(*Inbox(), second) == 1 && Idle(); }));
    ASSERT_NO_FATAL_FAILURE(Select(Inbox(), Find(*Inbox(), second)));
    page->Delete();
    ASSERT_TRUE(Pump([&] { return Idle() && CountOf(*Inbox(), second) == 0; }));
    EXPECT_EQ(SimLocations().size(), 1u) << "every part erased from the SIM";
    EXPECT_EQ(CountOf(*Folder(msg::kTrashFolder), second), 1);

    doc->OnCloseDocument();
    ASSERT_NO_FATAL_FAILURE(StartAgain());
    ASSERT_TRUE(Pump([&] { return page->SmsServiceReady() && Idle() && Inbox()->GetItemCount() == 1; }))
        << Inbox()->GetItemCount() << " messages in the Inbox";
    EXPECT_EQ(CountOf(*Folder(msg::kPcInbox), text), 1) << "the whole text kept on the PC";
    EXPECT_EQ(CountOf(*Folder(msg::kTrashFolder), second), 1);
}

// A read message of two parts leaves the SIM (deleted, or cut into a PC
// folder); new messages stored later at its locations are unread, as the
// new-message report files them and as a download lists them again.
struct ReadMarksCase {
    bool downloaded;  // read on the modem before the program started, else received and shown
    bool reported;    // the new messages are reported, else only a download finds them
};

class ReadMarksTest : public UserFlowsTest, public ::testing::WithParamInterface<ReadMarksCase> {
protected:
    const QString text = QString(150, QLatin1Char('r')) + QString(40, QLatin1Char('s'));
    void StoreBeforeStart() override {
        if (!GetParam().downloaded)
            return;
        // The message's two parts, read already, at SIM 1 and 2; another
        // one in the modem's memory is listed first, so the Inbox the page
        // brings up shows (and reads) that one, not a new one.
        expectedDownload = 2;
        sim->withState([this](modemsim::ModemState& st) {
            st.sms.messages.clear();
            const std::string kept = msgtest::DeliverPdu(QStringLiteral("kept"));
            st.sms.messages[st.sms.simCapacity + 1] = {1, kept, modemsim::tpduLength(*modemsim::hexDecode(kept))};
            for (int n = 1; n <= 2; ++n) {
                const uint8_t concat[] = {0, 3, 0x5A, 2, static_cast<uint8_t>(n)};
                const std::string pdu = msgtest::DeliverPdu(text.mid((n - 1) * 153, 153), concat,
                                                            QStringLiteral("+4915550182"));
                st.sms.messages[n] = {1, pdu, modemsim::tpduLength(*modemsim::hexDecode(pdu))};
            }
            return 0;
        });
    }
    void LeaveAndRefill(const std::function<void(SMSMessage*)>& takeAway) {
        std::vector<int> at{1, 2};
        if (!GetParam().downloaded) {
            at = sim->receiveLongText("+4915550182", text.toStdString());
            ASSERT_EQ(at.size(), 2u);
        }
        ASSERT_TRUE(Pump([&] { return CountOf(*Inbox(), text) == 1 && Idle(); }));
        SMSMessage* read = Find(*Inbox(), text);
        twl::ListSelectOnly(page->List(), page->List()->RowOf(read));
        ASSERT_TRUE(Pump([&] { return read->GetStatus() == 2; })) << "shown, so read";

        ASSERT_NO_FATAL_FAILURE(takeAway(read));
        ASSERT_TRUE(Pump([&] { return Idle() && CountOf(*Inbox(), text) == 0; }));
        const std::vector<int> left = SimLocations();
        ASSERT_EQ(std::count(left.begin(), left.end(), at[0]) + std::count(left.begin(), left.end(), at[1]), 0)
            << "both parts erased from the SIM";

        // Filing new messages and ending a download bring up the Inbox with its
        // first row shown, so read: that row is never a new message here.
        page->SelectFolder(Folder(msg::kPcOutbox));
        const QString first = QStringLiteral("first fresh"), second = QStringLiteral("second fresh");
        if (GetParam().reported) {
            ASSERT_EQ(sim->receiveText("+4915550183", first.toStdString()), at[0]);
            ASSERT_TRUE(Pump([&] { return CountOf(*Inbox(), first) == 1 && Idle(); }));
            ASSERT_EQ(sim->receiveText("+4915550184", second.toStdString()), at[1]);
            ASSERT_TRUE(Pump([&] { return CountOf(*Inbox(), second) == 1 && Idle(); }));
            EXPECT_EQ(Find(*Inbox(), first)->GetStatus(), 1) << "filed from the report";
            EXPECT_EQ(Find(*Inbox(), second)->GetStatus(), 1) << "filed from the report";
        } else {
            // Stored with no report: only a download finds them.
            const int mode =
                sim->withState([](modemsim::ModemState& st) { return std::exchange(st.settings.cnmi[1], 0); });
            ASSERT_EQ(sim->receiveText("+4915550183", first.toStdString()), at[0]);
            ASSERT_EQ(sim->receiveText("+4915550184", second.toStdString()), at[1]);
            sim->withState([mode](modemsim::ModemState& st) { st.settings.cnmi[1] = mode; });
        }

        ASSERT_TRUE(page->Core().StartDownload());
        ASSERT_TRUE(Pump([&] { return Idle() && CountOf(*Inbox(), first) == 1 && CountOf(*Inbox(), second) == 1; }));
        EXPECT_EQ(Find(*Inbox(), first)->GetStatus(), 1) << "listed by the download";
        EXPECT_EQ(Find(*Inbox(), second)->GetStatus(), 1) << "listed by the download";
    }
};

TEST_P(ReadMarksTest, NewMessagesAtADeletedReadMessagesLocationsAreUnread) {
    LeaveAndRefill([&](SMSMessage*) { page->Delete(); });
}

TEST_P(ReadMarksTest, NewMessagesAtTheLocationsOfAReadMessageCutIntoAPcFolderAreUnread) {
    LeaveAndRefill([&](SMSMessage* read) {
        ASSERT_NO_FATAL_FAILURE(Select(Inbox(), read));
        page->RunCommand(msg::kCmdCut);
        page->SelectFolder(Folder(msg::kPcInbox));
        page->RunCommand(msg::kCmdPaste);
    });
}

INSTANTIATE_TEST_SUITE_P(NewMessages, ReadMarksTest,
                         ::testing::Values(ReadMarksCase{false, true}, ReadMarksCase{false, false},
                                           ReadMarksCase{true, true}, ReadMarksCase{true, false}),
                         [](const ::testing::TestParamInfo<ReadMarksCase>& info) {
                             return std::string(info.param.downloaded ? "Downloaded" : "Received") +
                                    (info.param.reported ? "Reported" : "Unreported");
                         });

// Received texts with every kind of character the GSM alphabet holds (the
// at sign is its code 0, the Greek capitals have no Latin-1 character, the
// extension table's characters take an escape) are listed as sent, kept so
// when moved into a PC folder, and read back so after a restart.
TEST_F(UserFlowsTest, ReceivedTextsOfTheWholeGsmAlphabetAreKeptAsSent) {
    const QString texts[] = {
        QStringLiteral("mail a@b.org, pay $5 or £3 or ¥4 or ¤"),
        QStringLiteral("ΔΦΓΛΩΠΨΣΘΞ and _"),
        QStringLiteral("[x] {y} ~z ^w \\v |u €t"),
        QStringLiteral("@ first and last @"),
        QStringLiteral("ÄÖÑÜ§¿äöñüà èéùìòÇØøÅåÆæßÉ¡"),
    };
    FolderStore* personal = Folder(msg::kPcInbox);
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        ASSERT_GT(sim->receiveText("+4915550150", text.toStdString()), 0);
        ASSERT_TRUE(Pump([&] { return Idle() && Inbox()->GetItemCount() == 2; })) << Texts(*Inbox()).back().toStdString();
        EXPECT_EQ(CountOf(*Inbox(), text), 1) << Texts(*Inbox()).back().toStdString();
        SMSMessage* received = nullptr;
        Inbox()->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
            if (m->GetNumber() == QStringLiteral("+4915550150"))
                received = m;
        });
        ASSERT_NE(received, nullptr);
        ASSERT_NO_FATAL_FAILURE(Select(Inbox(), received));
        page->RunCommand(msg::kCmdCut);
        page->SelectFolder(personal);
        page->RunCommand(msg::kCmdPaste);
        ASSERT_TRUE(Pump([&] { return Idle() && Inbox()->GetItemCount() == 1; }));
    }
    std::vector<QString> kept = Texts(*personal);
    EXPECT_EQ(kept, std::vector<QString>(std::begin(texts), std::end(texts)));
    doc->OnCloseDocument();
    ASSERT_NO_FATAL_FAILURE(StartAgain());
    ASSERT_TRUE(Pump([&] { return page->SmsServiceReady() && Idle() && Inbox()->GetItemCount() == 1; }));
    kept = Texts(*Folder(msg::kPcInbox));
    EXPECT_EQ(kept, std::vector<QString>(std::begin(texts), std::end(texts)));
}

// A received message forwarded as it stands, and one forwarded after the
// user added a word: the network receives the text as the editor shows it.
// (No tilde in these texts: they go out in UCS-2, where python3-gammu reads
// a tilde as its own escape and drops the text's last character.)
TEST_F(UserFlowsTest, AForwardedMessageReachesTheNetworkAsShown) {
    const struct {
        QString received, added;
    } cases[] = {
        {QStringLiteral("ΔΦΓ and [x] {y} |z €"), QString()},
        {QStringLiteral("ΔΦΓ and [x] {y} |z €"), QStringLiteral(" ok")},
        {QStringLiteral("a@b.org ¿Qué?"), QStringLiteral(" Ωmega")},
        {QStringLiteral("Привет"), QStringLiteral(" and hi")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.received.toStdString() + "+" + c.added.toStdString());
        const int before = Inbox()->GetItemCount();
        ASSERT_GT(sim->receiveText("+4915550151", c.received.toStdString()), 0);
        ASSERT_TRUE(Pump([&] { return Idle() && Inbox()->GetItemCount() == before + 1; }));
        SMSMessage* received = Find(*Inbox(), c.received);
        ASSERT_NE(received, nullptr) << Texts(*Inbox()).back().toStdString();
        page->ForwardMessage(received);
        ASSERT_NE(page->Editor(), nullptr);
        EXPECT_EQ(page->Editor()->Body()->toPlainText(), c.received);
        page->Editor()->Recipients()->setText(QStringLiteral("+4915550171"));
        if (!c.added.isEmpty()) {
            page->Editor()->Body()->moveCursor(QTextCursor::End);
            page->Editor()->Body()->insertPlainText(c.added);  // as an input method types it
        }
        const size_t sent = Sent().size();
        page->Editor()->Send();
        ASSERT_NE(page->Sending(), nullptr);
        ASSERT_TRUE(Pump([&] { return page->Sending()->Chain().Finished(); }));
        static_cast<QDialog*>(page->Sending())->reject();
        ASSERT_TRUE(Pump([&] { return page->Sending() == nullptr && Idle(); }));
        const std::vector<std::string> all = Sent();
        ASSERT_EQ(all.size(), sent + 1);
        QJsonArray decoded;
        if (smsgammu::DecodeWithGammu({all.back()}, decoded) == smsgammu::GammuRun::kNotInstalled)
            GTEST_SKIP() << "python3-gammu is not installed";
        EXPECT_EQ(smsgammu::GammuText(decoded, 0, 1), c.received + c.added);
    }
}

// With "Save Sent Message" chosen in the settings, a message sent to two
// recipients is kept once in "Sent Message", with its text and both
// recipients, also after a restart; the PC "Outbox" keeps nothing.
TEST_F(UserFlowsTest, ASentMessageIsKeptInSentMessageWhenTheUserChoseSo) {
    ASSERT_TRUE(WriteConfigInt(QStringLiteral("SMSSetting"), QStringLiteral("SaveSentMsg"), 1));
    const QString text = QStringLiteral("kept after sending, Grüße");
    ASSERT_TRUE(SendTyped(QStringLiteral("+4915550161;+4915550162"), text));
    EXPECT_EQ(Sent().size(), 2u);
    const auto keptOnce = [&] {
        EXPECT_EQ(Folder(msg::kSentFolder)->GetItemCount(), 1);
        EXPECT_EQ(CountOf(*Folder(msg::kSentFolder), text), 1);
        if (const SMSMessage* kept = Find(*Folder(msg::kSentFolder), text)) {
            EXPECT_EQ(kept->GetNumber(), QStringLiteral("+4915550161;+4915550162"));
        }
        EXPECT_EQ(Folder(msg::kPcOutbox)->GetItemCount(), 0);
    };
    keptOnce();
    doc->OnCloseDocument();
    ASSERT_NO_FATAL_FAILURE(StartAgain());
    ASSERT_TRUE(Pump([&] { return page->SmsServiceReady() && Idle() && Inbox()->GetItemCount() == 1; }));
    keptOnce();
}

// The modem goes while a long message is being sent, or is gone when the
// user sends: the sending dialog ends saying the message failed, and the
// message waits whole in the PC "Outbox"; nothing hangs.
TEST_F(UserFlowsTest, AMessageSentAsTheModemGoesWaitsWholeInTheOutbox) {
    QString text;
    msgtest::ThreePartText(text);
    const struct {
        const char* label;
        bool goneBefore;
    } cases[] = {{"the modem goes during the send", false}, {"the modem is gone at the send", true}};
    int kept = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString typed = text + QString::fromLatin1(c.label);
        const size_t from = sim->commandCount();
        if (c.goneBefore) {
            sim->hangUp();
            frame->OnDeviceChange(0x8004);
            ASSERT_TRUE(Pump([&] { return !page->SmsServiceReady(); }));
        } else {
            sim->withholdNext("AT+CMGS");
        }
        ASSERT_TRUE(page->SendMessageTo(QStringLiteral("+4915550190")));
        page->Editor()->Body()->setPlainText(typed);
        page->Editor()->Send();
        if (!c.goneBefore) {
            ASSERT_NE(page->Sending(), nullptr);
            ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CMGS", 0, from); }));
            sim->hangUp();
            frame->OnDeviceChange(0x8004);
        }
        if (page->Sending()) {
            ASSERT_TRUE(Pump([&] { return page->Sending()->Chain().Finished(); }));
            auto* rows = page->Sending()->findChild<QTreeWidget*>(QStringLiteral("ctl_1558"));
            ASSERT_EQ(rows->topLevelItemCount(), 1);
            EXPECT_EQ(rows->topLevelItem(0)->text(1), QStringLiteral("Failed"));
            static_cast<QDialog*>(page->Sending())->reject();
        }
        ASSERT_TRUE(Pump([&] { return page->Sending() == nullptr && page->BusyCount() == 0; }));
        EXPECT_EQ(CountOf(*Folder(msg::kPcOutbox), typed) + CountOf(*Folder(msg::kDraftFolder), typed), 1)
            << "kept whole; boxes: " << (boxes.texts.empty() ? std::string() : boxes.texts.back().toStdString());
        kept += CountOf(*Folder(msg::kPcOutbox), typed);
        if (page->Editor() && page->Editor()->isVisible()) {
            page->Editor()->Body()->clear();
            static_cast<QDialog*>(page->Editor())->reject();
        }
        std::string error;
        ASSERT_TRUE(sim->plugIn(&error)) << error;
        frame->OnDeviceChange(0x8000);
        ASSERT_TRUE(Pump([&] { return page->SmsServiceReady() && Idle(); }, 60000));
    }
    EXPECT_EQ(Folder(msg::kPcOutbox)->GetItemCount(), kept);
}

// The modem is unplugged while the user's download reads the SIM: the
// reading dialog goes, nothing waits for the modem, and once it is back the
// Inbox lists every message of the SIM once.
TEST_F(UserFlowsTest, AnUnplugDuringADownloadListsEveryMessageOnceAfterTheReplug) {
    page->SelectFolder(Inbox());
    for (int i = 0; i < 8; ++i)
        ASSERT_GT(sim->receiveText("+49155502" + std::to_string(10 + i), "stored " + std::to_string(i)), 0);
    ASSERT_TRUE(Pump([&] { return Idle() && Inbox()->GetItemCount() == 9; }));
    const size_t from = sim->commandCount();
    sim->withholdNext("AT+CMGR=4");
    ASSERT_TRUE(page->Core().StartDownload());
    ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CMGR=4", 0, from); }));
    ASSERT_NE(page->Reading(), nullptr) << "the reading dialog is open";
    sim->hangUp();
    frame->OnDeviceChange(0x8004);
    ASSERT_TRUE(Pump([&] { return page->Reading() == nullptr && !page->Downloading() && page->BusyCount() == 0; }))
        << "reading " << (page->Reading() != nullptr) << ", busy " << page->BusyCount();
    std::string error;
    ASSERT_TRUE(sim->plugIn(&error)) << error;
    frame->OnDeviceChange(0x8000);
    ASSERT_TRUE(Pump([&] { return page->SmsServiceReady() && Idle() && Inbox()->GetItemCount() == 9; }, 60000))
        << Inbox()->GetItemCount() << " messages";
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(CountOf(*Inbox(), QStringLiteral("stored %1").arg(i)), 1) << i;
    EXPECT_EQ(page->List()->topLevelItemCount(), 9);
}

// The SIM is taken out; the user deletes a message the Handset Inbox still
// lists. The modem cannot erase it: the user is told, and the message is
// neither lost nor listed twice once the SIM is back.
TEST_F(UserFlowsTest, ADeleteWhileTheSimIsOutLosesNothing) {
    SMSMessage* stored = Find(*Inbox(), QStringLiteral("stored before"));
    ASSERT_NE(stored, nullptr);
    sim->removeSim();
    ASSERT_TRUE(Pump([&] { return doc->GetAgent().State() <= SYS_NONETWORK; }, 30000)) << doc->GetAgent().State();
    const size_t shown = boxes.texts.size();
    if (Find(*Inbox(), QStringLiteral("stored before"))) {
        ASSERT_NO_FATAL_FAILURE(Select(Inbox(), Find(*Inbox(), QStringLiteral("stored before"))));
        page->Delete();
        ASSERT_TRUE(Pump([&] { return Idle(); }));
    }
    std::string said;
    for (size_t k = shown; k < boxes.texts.size(); ++k)
        said += boxes.texts[k].toStdString() + " | ";
    const int kept = CountOf(*Inbox(), QStringLiteral("stored before")) +
                     CountOf(*Folder(msg::kTrashFolder), QStringLiteral("stored before"));
    EXPECT_EQ(kept, 1) << "boxes: " << said;
    sim->insertSim();
    ASSERT_TRUE(Pump([&] { return doc->GetAgent().State() > SYS_NETREADY && page->SmsServiceReady() && Idle(); }, 60000));
    const bool onSim = SimLocations().size() == 1;
    EXPECT_EQ(CountOf(*Inbox(), QStringLiteral("stored before")), onSim ? 1 : 0) << "boxes: " << said;
    EXPECT_EQ(CountOf(*Inbox(), QStringLiteral("stored before")) +
                  CountOf(*Folder(msg::kTrashFolder), QStringLiteral("stored before")),
              1)
        << "boxes: " << said << (onSim ? "still on the SIM" : "erased from the SIM");
}

// The modem is unplugged while it erases the first part of a three-part
// message the user deleted: the modem erased it, its answer is lost and the
// other parts' erase never goes. The user is told the delete did not
// complete, the whole text stays listed (in the Trash Can), and once the
// modem is back the Inbox lists the parts the SIM still holds.
TEST_F(UserFlowsTest, ADeleteBrokenOffByAnUnplugSaysSoAndLosesNothing) {
    QString text;
    msgtest::ThreePartText(text);
    ASSERT_EQ(sim->receiveLongText("+4915550182", text.toStdString()).size(), 3u);
    ASSERT_TRUE(Pump([&] { return CountOf(*Inbox(), text) == 1 && Idle(); }));
    ASSERT_EQ(SimLocations().size(), 4u) << "the one stored before and three parts";
    ASSERT_NO_FATAL_FAILURE(Select(Inbox(), Find(*Inbox(), text)));
    const size_t shown = boxes.texts.size();
    const size_t from = sim->commandCount();
    sim->withholdNext("AT+CMGD");
    page->Delete();
    ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CMGD", 0, from); }));
    sim->hangUp();
    frame->OnDeviceChange(0x8004);
    ASSERT_TRUE(Pump([&] { return !page->SmsServiceReady() && Idle(); }));
    sim->clearRules();
    EXPECT_EQ(SimLocations().size(), 3u) << "the first part erased, two left";
    std::string said;
    for (size_t k = shown; k < boxes.texts.size(); ++k)
        said += boxes.texts[k].toStdString() + " | ";
    EXPECT_NE(said.find("Failed to move message(s)!"), std::string::npos) << "boxes: " << said;
    EXPECT_EQ(CountOf(*Folder(msg::kTrashFolder), text), 1) << "the whole text stays listed";

    std::string error;
    ASSERT_TRUE(sim->plugIn(&error)) << error;
    frame->OnDeviceChange(0x8000);
    ASSERT_TRUE(Pump([&] { return page->SmsServiceReady() && Idle() && Inbox()->GetItemCount() == 2; }, 60000))
        << Inbox()->GetItemCount() << " messages in the Inbox";
    std::vector<int> listed;
    Inbox()->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
        for (const int at : m->GetIndexList())
            listed.push_back(at);
    });
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, SimLocations()) << "the Inbox lists what the SIM holds";
    EXPECT_EQ(CountOf(*Folder(msg::kTrashFolder), text), 1);
}

}  // namespace
