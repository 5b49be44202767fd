// The message page inside the program against the modem simulator, on what
// the network repeats and what outlives the page: a part delivered twice, a
// broadcast repeated, a restart of the program, and the page going while a
// request of its download is in flight.

#include "message_program_fixture.h"

#include "modem/agent/tests/agent_test_util.h"

#include <QTreeWidget>

namespace {

using msgtest::CountOf;
using msgtest::kBroadcastBox;
using msgtest::Pump;
using msgtest::Texts;



// 300 characters in two parts of coding 0, different for each seed.
QString TwoPartText(const QString& seed) {
    QString text;
    for (int i = 0; text.size() < 300; ++i)
        text += QStringLiteral("%1 line %2. ").arg(seed).arg(i, 2, 10, QLatin1Char('0'));
    text.truncate(300);
    return text;
}

std::string PartPdu(const QString& text, int part, uint8_t reference, const QString& from) {
    std::vector<QString> slices;
    EXPECT_TRUE(SmsSplitText(text, 0, slices));
    const uint8_t concat[] = {0, 3, reference, static_cast<uint8_t>(slices.size()), static_cast<uint8_t>(part)};
    return msgtest::DeliverPdu(slices[static_cast<size_t>(part) - 1], concat, from);
}

class RepeatsTest : public msgtest::MessageProgramTest {
protected:
    // The inbox's rows as the list shows them, each its five column texts.
    std::vector<QStringList> InboxRows() {
        page->SelectFolder(Inbox());
        std::vector<QStringList> rows;
        for (int i = 0; i < page->List()->topLevelItemCount(); ++i) {
            QStringList row;
            for (int c = 0; c < 5; ++c)
                row << page->List()->topLevelItem(i)->text(c);
            rows.push_back(row);
        }
        return rows;
    }
    // The program ends as at exit (the data file saved) and starts again on
    // the same modem and program directory, and downloads its messages.
    void Restart(int expected) {
        doc->OnCloseDocument();
        ASSERT_NO_FATAL_FAILURE(StartAgain());
        ASSERT_TRUE(Pump([&] {
            return page->SmsServiceReady() && !page->Downloading() && page->BusyCount() == 0 &&
                   Inbox()->GetItemCount() == expected;
        }));
    }
};

// A part the network delivers twice is one part, live and after a restart:
// delivered again while the rest is awaited, into the modem's memory, or
// after its message was filed whole. Its message shows once, the copy's
// location goes with it, and the copy never joins the sender's next message
// with the same reference (whose parts come 2, 1).
TEST_F(RepeatsTest, APartDeliveredTwiceIsOnePartLiveAndAfterARestart) {
    const struct {
        QString seed;
        QString from;
        bool otherMemory;
        bool afterFiling;
    } cases[] = {
        {QStringLiteral("again"), QStringLiteral("+15550005"), false, false},
        {QStringLiteral("modem"), QStringLiteral("+15550007"), true, false},
        {QStringLiteral("late"), QStringLiteral("+15550008"), false, true},
    };
    const int before = Inbox()->GetItemCount();
    std::vector<QString> texts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed.toStdString());
        const QString text = TwoPartText(c.seed);
        texts.push_back(text);
        // A network's second delivery is the same PDU, its time stamp too.
        const std::string first = PartPdu(text, 1, 0x2A, c.from);
        ASSERT_GT(sim->receiveSms(first), 0);
        if (c.afterFiling) {
            ASSERT_GT(sim->receiveSms(PartPdu(text, 2, 0x2A, c.from)), 0);
            ASSERT_TRUE(Pump([&] { return CountOf(*Inbox(), text) == 1; }));
        }
        if (c.otherMemory) {
            sim->withState([&](modemsim::ModemState& st) {
                st.sms.messages[60] = {0, first, modemsim::tpduLength(*modemsim::hexDecode(first))};
                return 0;
            });
            sim->inject("+CMTI: \"ME\",60");
        } else {
            ASSERT_GT(sim->receiveSms(first), 0);
        }
        if (!c.afterFiling) {
            ASSERT_GT(sim->receiveSms(PartPdu(text, 2, 0x2A, c.from)), 0);
        }
        // Reports are read in order: once this one is filed, the copy was read.
        const QString mark = QStringLiteral("after ") + c.seed;
        ASSERT_GT(sim->receiveSms(msgtest::DeliverPdu(mark)), 0);
        ASSERT_TRUE(Pump([&] { return CountOf(*Inbox(), mark) == 1; }));
        EXPECT_EQ(CountOf(*Inbox(), text), 1);
        EXPECT_EQ(page->Core().Receiver()->Staging().GetItemCount(), 0) << "no part is left waiting";
        Inbox()->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
            QString t;
            m->GetTextW(t);
            if (t == text) {
                EXPECT_EQ(m->GetIndexList().size(), 3u) << "the copy's location goes with the message";
            }
        });
        const QString later = TwoPartText(QStringLiteral("new ") + c.seed);
        texts.push_back(later);
        for (int part : {2, 1})
            ASSERT_GT(sim->receiveSms(PartPdu(later, part, 0x2A, c.from)), 0);
        ASSERT_TRUE(Pump([&] { return CountOf(*Inbox(), later) == 1; })) << "the later message is whole";
    }
    ASSERT_EQ(Inbox()->GetItemCount(), before + 9) << "three messages with a copied part, three later, three marks";
    const std::vector<QStringList> rows = InboxRows();

    Restart(before + 9);
    for (const QString& text : texts)
        EXPECT_EQ(CountOf(*Inbox(), text), 1) << "no copy of a part is listed on its own";
    EXPECT_EQ(InboxRows(), rows);
}

// A broadcast repeated by the network is listed and announced once: a
// single page, and a message of three pages.
TEST_F(RepeatsTest, ARepeatedBroadcastIsListedAndAnnouncedOnce) {
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(sim->cellBroadcast(msgtest::CbPagePdu(1, 1, QStringLiteral("road closed")), true));
        for (int page3 = 1; page3 <= 3; ++page3)
            ASSERT_TRUE(sim->cellBroadcast(msgtest::CbPagePdu(page3, 3, QStringLiteral("page %1").arg(page3)), true));
    }
    // Reports are handled in order: once this one is listed, the others were handled.
    ASSERT_TRUE(sim->cellBroadcast(msgtest::CbPagePdu(1, 1, QStringLiteral("bridge open")), true));
    ASSERT_TRUE(Pump([&] {
        bool listed = false;
        doc->CbStore().ForEachItemLocked<CbMessage>([&listed](CbMessage* m) {
            QString text;
            m->GetTextW(text);
            listed = listed || (m->complete && text.startsWith(QStringLiteral("bridge open")));
        });
        return listed;
    }));
    QApplication::processEvents();
    int announced = 0;
    for (const QString& t : boxes.texts)
        announced += t == kBroadcastBox ? 1 : 0;
    EXPECT_EQ(announced, 3) << "the single page, the three pages and the last one, once each";
    page->SelectFolder(&doc->CbStore());
    EXPECT_EQ(page->List()->topLevelItemCount(), 3);
}

// What the inbox lists survives a restart: the network each message came
// over, and the place of a joined message among the others, also when
// another message came between its parts.
TEST_F(RepeatsTest, TheInboxListsTheSameAfterARestart) {
    const QString joined = TwoPartText(QStringLiteral("long"));
    const QString around = TwoPartText(QStringLiteral("around"));
    ASSERT_GT(sim->receiveSms(msgtest::DeliverPdu(QStringLiteral("first single"))), 0);
    ASSERT_TRUE(Pump([&] { return CountOf(*Inbox(), QStringLiteral("first single")) == 1; }));
    for (int part : {1, 2})
        ASSERT_GT(sim->receiveSms(PartPdu(joined, part, 0x33, QStringLiteral("+15550006"))), 0);
    ASSERT_TRUE(Pump([&] { return CountOf(*Inbox(), joined) == 1; }));
    ASSERT_GT(sim->receiveSms(PartPdu(around, 1, 0x34, QStringLiteral("+15550006"))), 0);
    ASSERT_TRUE(Pump([&] { return page->Core().Receiver()->Staging().GetItemCount() == 1; }));
    ASSERT_GT(sim->receiveSms(msgtest::DeliverPdu(QStringLiteral("between"))), 0);
    ASSERT_TRUE(Pump([&] { return CountOf(*Inbox(), QStringLiteral("between")) == 1; }));
    ASSERT_GT(sim->receiveSms(PartPdu(around, 2, 0x34, QStringLiteral("+15550006"))), 0);
    ASSERT_TRUE(Pump([&] { return CountOf(*Inbox(), around) == 1; }));
    ASSERT_GT(sim->receiveSms(msgtest::DeliverPdu(QStringLiteral("last single"))), 0);
    ASSERT_TRUE(Pump([&] { return CountOf(*Inbox(), QStringLiteral("last single")) == 1; }));
    const std::vector<QStringList> before = InboxRows();
    ASSERT_EQ(before.size(), 6u);
    EXPECT_EQ(before[2][1], QStringLiteral("4G")) << "the network the modem was on when it came";
    EXPECT_EQ(before[3][4], around.left(before[3][4].size())) << "where its first part came";

    Restart(6);
    const std::vector<QStringList> after = InboxRows();
    EXPECT_EQ(after, before) << "the network, the order and every other column as before";
}

// The page goes while a read of its download waits for the modem (the pages
// may go before the modem session at exit): the read completes on what the
// request owns, and nothing the page freed is touched.
TEST_F(RepeatsTest, ThePageGoesWhileADownloadReadIsInFlight) {
    // The read of the SIM's message waits (the modem's memory is empty).
    const size_t from = sim->commandCount();
    sim->withholdNext("AT+CMGR=1");
    ASSERT_TRUE(page->Core().StartDownload());
    ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CMGR=1", 0, from); }));
    frame.reset();  // the pages go with the frame
    page = nullptr;
    sim->releaseWithheld();
    // The agent takes requests in order: the answer to one asked after the
    // read means the read is done.
    agent_test::Recorder rec(*loop);
    ASSERT_EQ(doc->GetAgent().QueryIMSI(rec.hwnd(), 3001, 44, 0), 0);
    ASSERT_TRUE(Pump([&] { return !rec.With(3001).empty(); }));
}

}  // namespace

