// The message cores with the real agent against the modem simulator:
// download, new messages joined whatever their order, sending checked by
// python3-gammu, an EMS message stored and read back, and cell broadcast and
// ETWS reports.

#include "message_sim_fixture.h"

#include "app/core/record_funcs.h"
#include "app/core/tests/qstring_print.h"
#include "ems_test_util.h"
#include "modem/data/gsm_alphabet.h"
#include "modem/data/pdu_stream.h"
#include "modem/data/sms_pdu.h"
#include "pages/message/cb_join.h"
#include "pages/message/editor_core.h"
#include "pages/message/ems_mirror.h"
#include "sms_gammu.h"
#include "cb_page_pdu.h"
#include "message_texts.h"

#include <QJsonObject>

#include <map>

namespace {

using msgtest::MessageSimTest;
using agent_test::Posted;
using msgtest::kUrc;

using msgtest::Texts;

TEST_F(MessageSimTest, DownloadsFiftyMessagesFromSimAndModem) {
    sim->withState([](modemsim::ModemState& st) {
        for (int i = 0; i < 25; ++i) {
            st.sms.messages[1 + i * 2] = {i % 2, msgtest::DeliverPdu(QStringLiteral("sim %1").arg(i)), 0};
            st.sms.messages[51 + i] = {1, msgtest::DeliverPdu(QStringLiteral("me %1").arg(i)), 0};
        }
        for (auto& [index, record] : st.sms.messages)
            record.tpduLength = modemsim::tpduLength(*modemsim::hexDecode(record.pdu));
        return 0;
    });
    FolderStore inbox, outbox;
    NamedIntMap marks;
    msg::ReadChain chain(*requests, inbox, outbox, marks);
    ASSERT_TRUE(chain.Prepare());
    for (int i = 0; i < 3; ++i) {
        const auto r = Next();
        ASSERT_TRUE(r);
        ASSERT_EQ(r->id, msg::kReqCount);
        if (r->cookie != 2)
            chain.OnCount(r->result == 0, r->values);
    }
    chain.Start();
    while (!chain.Finished()) {
        const auto r = Next();
        ASSERT_TRUE(r) << "stalled after " << chain.Stored();
        if (r->id == msg::kReqCount) {
            chain.OnRecount(r->result == 0, r->values);
            continue;
        }
        ASSERT_EQ(r->id, msg::kReqRead);
        chain.OnReadReply(r->ok != 0);
    }
    EXPECT_EQ(inbox.GetItemCount(), 50);
    EXPECT_EQ(outbox.GetItemCount(), 0);
    EXPECT_EQ(marks.pairs.size(), 50u);
    const std::vector<QString> texts = Texts(inbox);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), QStringLiteral("me 24")), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), QStringLiteral("sim 0")), 1);
}

// The modem marks a message read as it reads it out. A download's read of
// an unread message whose answer never reaches the download (lost with the
// port, or too late) leaves it unread for the next download; a message read
// before, and one whose answer came, keep what the modem said.
TEST_F(MessageSimTest, AMessageWhoseDownloadReadWentUnansweredIsStillUnread) {
    const QString readBefore = QStringLiteral("read before"), lost = QStringLiteral("its answer lost"),
                  unread = QStringLiteral("unread");
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "answered too late" : "the download ended with the read out");
        HoldOnly({{1, {1, readBefore}}, {2, {0, lost}}, {4, {0, unread}}});
        NamedIntMap marks;
        FolderStore outbox;
        {
            FolderStore inbox;
            msg::ReadChain first(*requests, inbox, outbox, marks);
            // Every answer reaches the download but that of location 2's read.
            ReadBack(first, {}, [&](const msg::SmsReply& r) {
                const std::vector<std::string> sent = sim->commandLog();
                if (sent.empty() || sent.back() != "AT+CMGR=2")
                    first.OnReadReply(r.ok != 0);
                else if (!late)
                    return false;
                else
                    first.OnReadReply(false, false);
                return true;
            });
        }
        FolderStore inbox;
        msg::ReadChain second(*requests, inbox, outbox, marks);
        ReadBack(second);
        EXPECT_EQ(StatusByText(inbox), (std::map<QString, int>{{readBefore, 2}, {lost, 1}, {unread, 1}}));
        EXPECT_EQ(marks.pairs, (std::map<int32_t, int32_t>{{1, 1}, {2, 0}, {4, 0}})) << "no mark where nothing is stored";
    }
}

// A read answered too late, then a message arrives while the download runs:
// the count grows, and the download reads again what it has not found, the
// late read's location among them. The modem marked that message read as it
// answered the read that came too late; nobody saw it, so it is unread.
TEST_F(MessageSimTest, ALateReadsMessageReadAgainByTheSameDownloadIsUnread) {
    const QString lost = QStringLiteral("its answer late"), came = QStringLiteral("came meanwhile");
    HoldOnly({{1, {1, QStringLiteral("read before")}}, {2, {0, lost}}, {4, {0, QStringLiteral("unread")}}});
    NamedIntMap marks;
    FolderStore inbox, outbox;
    msg::ReadChain chain(*requests, inbox, outbox, marks);
    bool late = false;
    ReadBack(chain, {}, [&](const msg::SmsReply& r) {
        const std::vector<std::string> sent = sim->commandLog();
        if (!late && !sent.empty() && sent.back() == "AT+CMGR=2") {
            late = true;
            chain.OnReadReply(false, false);
            HoldOnly({{1, {1, QStringLiteral("read before")}}, {2, {1, lost}}, {3, {0, came}},
                      {4, {0, QStringLiteral("unread")}}});
        } else {
            chain.OnReadReply(r.ok != 0);
        }
        return true;
    });
    ASSERT_TRUE(late);
    std::map<QString, int> status = StatusByText(inbox);
    ASSERT_EQ(status.size(), 4u) << "the download read the late read's location again";
    EXPECT_EQ(status[lost], 1) << "nobody saw it";
    EXPECT_EQ(status[came], 1);
    EXPECT_EQ(marks.pairs.at(msg::ReadMarkKey(QStringLiteral("SM"), 2)), 0);
}

// The modem's own memory keeps its read marks when the SIM changes; with
// another modem plugged in (another SIM in it) the marks say nothing of what
// that modem holds. A message in the modem's memory the modem reports unread
// was never read out: it is listed unread whatever mark its location kept,
// and a mark of the program's own (unread) holds over the modem's read.
TEST_F(MessageSimTest, AnotherModemsUnreadMessageIsUnreadWhateverMarkItsLocationKept) {
    const QString keptRead = QStringLiteral("kept read"), keptUnread = QStringLiteral("kept unread"),
                  unmarked = QStringLiteral("unmarked");
    HoldOnly({{51, {0, keptRead}}, {52, {1, keptUnread}}, {53, {1, unmarked}}});
    NamedIntMap marks;
    marks.name = QStringLiteral("262010000000001");
    marks.pairs = {{msg::ReadMarkKey(QStringLiteral("ME"), 51), 1}, {msg::ReadMarkKey(QStringLiteral("ME"), 52), 0}};
    ASSERT_TRUE(msg::AdoptSim(marks, QStringLiteral("262010000000002")));
    FolderStore inbox, outbox;
    msg::ReadChain chain(*requests, inbox, outbox, marks);
    ReadBack(chain);
    EXPECT_EQ(StatusByText(inbox), (std::map<QString, int>{{keptRead, 1}, {keptUnread, 1}, {unmarked, 2}}));
    EXPECT_EQ(marks.pairs.at(msg::ReadMarkKey(QStringLiteral("ME"), 51)), 0) << "the stale mark is replaced";
}

TEST_F(MessageSimTest, ThreePartMessageArrivingThreeOneTwoIsOneMessage) {
    QString text;
    const std::vector<QString> slices = msgtest::ThreePartText(text);
    ASSERT_EQ(slices.size(), 3u);
    FolderStore inbox;
    NamedIntMap marks;
    ConfigureSms();
    msg::NewMessageReceiver receiver(*requests, inbox, marks);
    int filed = 0;
    size_t seen = 0;
    for (int part : {3, 1, 2}) {
        const uint8_t concat[] = {0, 3, 0x5A, 3, static_cast<uint8_t>(part)};
        ASSERT_GT(sim->receiveSms(msgtest::DeliverPdu(slices[part - 1], concat)), 0);
        ASSERT_TRUE(Pump([&] { return Reports<CMsgInd>(URC_CMTI).size() > seen; }));
        const CMsgInd ind = Reports<CMsgInd>(URC_CMTI)[seen++];
        receiver.OnReport(ind.storage, ind.index, ind.third);
        const auto r = Next();
        ASSERT_TRUE(r);
        filed += receiver.OnReadReply(r->ok != 0);
        EXPECT_EQ(filed, 1) << "the last part shows what there is; the others join it, nothing new";
    }
    ASSERT_EQ(Texts(inbox), std::vector<QString>{text});
}

// A report's location read-marked before: a message filed there (the report
// repeated) keeps the user's mark; a mark with nothing filed there was left
// by a message erased while the program was not told (killed during the
// erase), and the new message is unread from its report on, so an exit with
// its read still out keeps it unread.
TEST_F(MessageSimTest, AReportedLocationKeepsAReadMarkOnlyForAMessageFiledThere) {
    struct Case {
        const char* name;
        bool filedFirst;
        int markAfterReport;
    };
    ConfigureSms();
    size_t seen = 0;
    for (const Case& c : {Case{"a mark left by an erased message", false, 0},
                          Case{"the report repeated for a message filed", true, 1}}) {
        SCOPED_TRACE(c.name);
        FolderStore inbox;
        NamedIntMap marks;
        msg::NewMessageReceiver receiver(*requests, inbox, marks);
        ASSERT_GT(sim->receiveSms(msgtest::DeliverPdu(QString::fromUtf8(c.name), nullptr, QStringLiteral("+15550004"))), 0);
        ASSERT_TRUE(Pump([&] { return Reports<CMsgInd>(URC_CMTI).size() > seen; }));
        const CMsgInd ind = Reports<CMsgInd>(URC_CMTI)[seen++];
        const int32_t key = msg::ReadMarkKey(ind.storage, ind.index);
        if (c.filedFirst) {
            SMSMessage* filed = NewSmsRecord();
            ASSERT_TRUE(filed);
            filed->SetStorage(ind.storage);
            filed->fields().storageIndexes = {ind.index};
            inbox.AddItem(filed);
        }
        marks.pairs[key] = 1;  // read by the user, or kept from the erased one
        receiver.OnReport(ind.storage, ind.index, ind.third);
        EXPECT_EQ(marks.pairs[key], c.markAfterReport);
    }
}

TEST_F(MessageSimTest, TwoPartMessageDeliveredToTheSimIsOneMessageAlsoAfterADownload) {
    const QString text = LongText();
    std::vector<QString> slices;
    ASSERT_TRUE(SmsSplitText(text, 0, slices));
    ASSERT_EQ(slices.size(), 2u);
    FolderStore inbox;
    NamedIntMap marks;
    ConfigureSms();
    msg::NewMessageReceiver receiver(*requests, inbox, marks);
    int filed = 0;
    size_t seen = 0;
    for (int part : {1, 2}) {
        const uint8_t concat[] = {0, 3, 0xC7, 2, static_cast<uint8_t>(part)};
        ASSERT_GT(sim->receiveSms(msgtest::DeliverPdu(slices[part - 1], concat, QStringLiteral("+15550004"))), 0);
        ASSERT_TRUE(Pump([&] { return Reports<CMsgInd>(URC_CMTI).size() > seen; }));
        const CMsgInd ind = Reports<CMsgInd>(URC_CMTI)[seen++];
        EXPECT_EQ(ind.storage, QStringLiteral("SM"));
        receiver.OnReport(ind.storage, ind.index, ind.third);
        const auto r = Next();
        ASSERT_TRUE(r);
        filed += receiver.OnReadReply(r->ok != 0);
    }
    EXPECT_EQ(filed, 1);
    EXPECT_EQ(Texts(inbox), std::vector<QString>{text});
    ASSERT_EQ(inbox.GetItemCount(), 1);
    QString number;
    inbox.ForEachItemLocked<SMSMessage>([&number](SMSMessage* m) { number = m->GetNumber(); });
    EXPECT_EQ(number, QStringLiteral("+15550004"));

    // The next start downloads the SIM: still one message.
    FolderStore downloaded, outbox;
    NamedIntMap newMarks;
    msg::ReadChain read(*requests, downloaded, outbox, newMarks);
    ReadBack(read);
    EXPECT_EQ(Texts(downloaded), std::vector<QString>{text});
}

// How the two parts of a message from +15550004 reach the SIM around
// downloads: '1' and '2' are a part's "+CMTI" report, read at once; 'D' is a
// download of the memories as the page runs it, during which the parts of
// the lower-case letters that follow arrive ('a' part 1, 'b' part 2).
struct TwoPartArrival {
    const char* name;
    const char* steps;
    friend void PrintTo(const TwoPartArrival& a, std::ostream* os) { *os << a.steps; }
};

class TwoPartArrivalTest : public MessageSimTest, public ::testing::WithParamInterface<TwoPartArrival> {};

TEST_P(TwoPartArrivalTest, IsOneMessageInTheInboxAndAfterTheNextDownload) {
    const QString text = LongText();
    std::vector<QString> slices;
    ASSERT_TRUE(SmsSplitText(text, 0, slices));
    ASSERT_EQ(slices.size(), 2u);
    FolderStore inbox, outbox;
    NamedIntMap marks;
    ConfigureSms();
    msg::NewMessageReceiver receiver(*requests, inbox, marks);
    size_t seen = 0;
    // The part reaches the SIM and its report the receiver.
    auto deliver = [&](int part) {
        const uint8_t concat[] = {0, 3, 0xC7, 2, static_cast<uint8_t>(part)};
        ASSERT_GT(sim->receiveSms(msgtest::DeliverPdu(slices[part - 1], concat, QStringLiteral("+15550004"))), 0);
        ASSERT_TRUE(Pump([&] { return Reports<CMsgInd>(URC_CMTI).size() > seen; }));
        const CMsgInd ind = Reports<CMsgInd>(URC_CMTI)[seen++];
        EXPECT_EQ(ind.storage, QStringLiteral("SM"));
        receiver.OnReport(ind.storage, ind.index, ind.third);
    };
    // The receiver's reads are answered.
    auto settle = [&] {
        while (receiver.Reading()) {
            const auto r = Next();
            ASSERT_TRUE(r);
            receiver.OnReadReply(r->ok != 0);
        }
    };
    const std::string steps = GetParam().steps;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i] == 'D') {
            std::vector<int> during;
            while (i + 1 < steps.size() && (steps[i + 1] == 'a' || steps[i + 1] == 'b'))
                during.push_back(steps[++i] - 'a' + 1);
            inbox.Clear(true);
            outbox.Clear(true);
            receiver.BeginDownload();
            msg::ReadChain read(*requests, inbox, outbox, marks);
            ReadBack(read, [&] {
                for (int part : during)
                    deliver(part);
                during.clear();
            });
            for (int part : during)
                deliver(part);
            receiver.EndDownload(read.Incomplete());
        } else {
            deliver(steps[i] - '0');
        }
        settle();
    }
    EXPECT_EQ(Texts(inbox), std::vector<QString>{text});
    inbox.ForEachItemLocked<SMSMessage>([](SMSMessage* m) {
        EXPECT_EQ(m->GetNumber(), QStringLiteral("+15550004"));
        EXPECT_EQ(m->GetIndexList().size(), 2u);
    });
    EXPECT_EQ(receiver.Staging().GetItemCount(), 0) << "no part left waiting";

    // The next start downloads the SIM: still one message.
    FolderStore downloaded, sent;
    NamedIntMap newMarks;
    msg::ReadChain read(*requests, downloaded, sent, newMarks);
    ReadBack(read);
    EXPECT_EQ(Texts(downloaded), std::vector<QString>{text});
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, TwoPartArrivalTest,
    ::testing::Values(TwoPartArrival{"InOrder", "12"}, TwoPartArrival{"Reversed", "21"},
                      TwoPartArrival{"DownloadBetweenFirstAndSecond", "1D2"},
                      TwoPartArrival{"DownloadBetweenSecondAndFirst", "2D1"},
                      TwoPartArrival{"DownloadAfterBoth", "12D"}, TwoPartArrival{"DownloadBeforeBoth", "D12"},
                      TwoPartArrival{"FirstDuringADownload", "Da2"}, TwoPartArrival{"SecondDuringADownload", "1Db"},
                      TwoPartArrival{"BothDuringADownload", "Dab"}),
    [](const ::testing::TestParamInfo<TwoPartArrival>& info) { return std::string(info.param.name); });

TEST_F(MessageSimTest, LongMessageToTwoRecipientsDecodesWithGammu) {
    const QString text = LongText();
    SMSMessage message;
    message.SetNumber(QStringLiteral("+4915550101;+4915550102"));
    message.SetTextW(text, 0);
    msg::SendChain chain(*requests);
    ASSERT_TRUE(chain.Prepare({&message}));
    chain.Start();
    while (!chain.Finished()) {
        const auto r = Next();
        ASSERT_TRUE(r);
        ASSERT_EQ(r->id, msg::kReqSend);
        chain.OnReply(r->ok != 0);
    }
    EXPECT_EQ(chain.RowState(0), msg::SendChain::kSent);
    EXPECT_EQ(chain.RowState(1), msg::SendChain::kSent);
    EXPECT_EQ(message.GetSendResult(), 0);
    ExpectLongTextSentToBoth(text);
}

TEST_F(MessageSimTest, AForwardedLineFeedTextEditedAtItsEndIsSentAsShown) {
    // "Hi\nsee you at 5" forwarded, Backspace at the end, "6" typed.
    emstest::Message source;
    ASSERT_EQ(emstest::Add(source.get(), QStringLiteral("Hi\nsee you at 5")), 0);
    msg::EmsMirror body;
    body.Load(source.get());
    const int end = static_cast<int>(body.Text().size());
    body.Remove(end - 1, end);
    int inserted = 0;
    ASSERT_EQ(body.Insert(end - 1, QStringLiteral("6"), inserted), 0);
    ASSERT_EQ(body.Text(), QStringLiteral("Hi\nsee you at 6"));
    std::unique_ptr<SMSMessage> message = msg::BuildEditorMessage(nullptr, QStringLiteral("+4915550101"), body);
    ASSERT_TRUE(message);
    msg::SendChain chain(*requests);
    ASSERT_TRUE(chain.Prepare({message.get()}));
    chain.Start();
    while (!chain.Finished()) {
        const auto r = Next();
        ASSERT_TRUE(r);
        chain.OnReply(r->ok != 0);
    }
    ASSERT_EQ(chain.RowState(0), msg::SendChain::kSent);
    const std::vector<std::string> pdus = sim->withState([](modemsim::ModemState& st) { return st.sms.sent; });
    ASSERT_EQ(pdus.size(), 1u);
    QJsonArray decoded;
    if (smsgammu::DecodeWithGammu(pdus, decoded) == smsgammu::GammuRun::kNotInstalled)
        GTEST_SKIP() << "python3-gammu is not installed";
    EXPECT_EQ(smsgammu::GammuText(decoded, 0, 1), QStringLiteral("Hi\nsee you at 6"));
}

TEST_F(MessageSimTest, EmsMessageWithPictureAndMelodyIsStoredAndReadBack) {
    EmsDataPtr ems = PictureAndMelody("Look and listen");
    ASSERT_TRUE(ems);
    ASSERT_EQ(emstest::Objects(ems.get()).size(), 2u);

    auto message = std::make_unique<SMSMessage>();
    message->SetNumber(QStringLiteral("+4915550199"));
    message->AttachEms(ems.release());
    FolderStore outbox;
    NamedIntMap marks;
    msgtest::StoreOwner owner;
    msg::OperationChain chain(*requests, owner, marks, nullptr, &outbox);
    ASSERT_TRUE(chain.Store(&outbox, std::move(message), QStringLiteral("SM")));
    const auto w = Next();
    ASSERT_TRUE(w);
    chain.OnWriteReply(w->ok != 0);
    ASSERT_TRUE(owner.ended);
    ASSERT_EQ(outbox.GetItemCount(), 1);
    SMSMessage* stored = nullptr;
    outbox.ForEachItemLocked<SMSMessage>([&stored](SMSMessage* m) { stored = m; });
    ASSERT_FALSE(stored->GetIndexList().empty());

    // Read back by a download of the SIM, as the program does after a restart.
    FolderStore inbox2, outbox2;
    msg::ReadChain read(*requests, inbox2, outbox2, marks);
    ReadBack(read);
    ASSERT_EQ(outbox2.GetItemCount(), 1);
    SMSMessage* back = nullptr;
    outbox2.ForEachItemLocked<SMSMessage>([&back](SMSMessage* m) { back = m; });
    ASSERT_NE(back->GetEmsData(), nullptr);
    EXPECT_EQ(emstest::Text(back->GetEmsData()), QStringLiteral("Look and listen"));
    ExpectPictureAndMelody(back->GetEmsData());
}

// A long text copied from the PC back into the SIM beside the message it
// was copied from and another long text of the same sender, sent just
// before it, whose last part never came (its parts shown with the gap, or
// still waiting for the rest). The codec's counter stands where its next
// reference is one of theirs (20 and 21 in a row: the waiting parts' 21 must
// be passed over too). Read again from the SIM, each is a message of its
// own with all its parts.
TEST_F(MessageSimTest, ALongTextStoredBackBesideTheSendersLongTextsStaysAMessageOfItsOwn) {
    const QString number = QStringLiteral("+4915550111");
    const QString gap = QStringLiteral("(.....)");
    const auto slicesOf = [](const char* word) {
        QString whole;
        for (int i = 0; i < 30; ++i)
            whole += QStringLiteral("%1%2 pad ").arg(QLatin1String(word)).arg(i, 2, 10, QLatin1Char('0'));
        std::vector<QString> slices;
        EXPECT_TRUE(SmsSplitText(whole, 0, slices));
        EXPECT_EQ(slices.size(), 3u);
        return slices;
    };
    const std::vector<QString> copied = slicesOf("word");  // reference 20
    const std::vector<QString> other = slicesOf("item");   // reference 21
    const QString copiedText = copied[0] + copied[1] + copied[2];
    const struct {
        const char* label;
        uint8_t next;     // the reference the counter draws next
        bool otherWhole;  // else its third part never came
        bool reported;    // the parts came as new messages, else a download found them
    } cases[] = {{"the copied message's reference", 20, true, false},
                 {"the other message's reference, shown with a gap", 21, false, false},
                 {"the copied message's reference, the other's parts waiting", 20, false, true}};
    ConfigureSms();
    size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        sim->withState([](modemsim::ModemState& st) { return st.sms.messages.clear(); });
        FolderStore inbox, outbox;
        FolderAttr attr = inbox.GetAttr();
        attr.b = 0x6F;
        inbox.SetAttr(attr);
        NamedIntMap marks;
        msg::NewMessageReceiver receiver(*requests, inbox, marks);
        const auto deliver = [&](const std::vector<QString>& slices, uint8_t reference, uint8_t parts) {
            for (uint8_t seq = 1; seq <= parts; ++seq) {
                const uint8_t concat[] = {0, 3, reference, 3, seq};
                ASSERT_GT(sim->receiveSms(msgtest::DeliverPdu(slices[seq - 1], concat, number)), 0);
                ASSERT_TRUE(Pump([&] { return Reports<CMsgInd>(URC_CMTI).size() > seen; }));
                const CMsgInd ind = Reports<CMsgInd>(URC_CMTI)[seen++];
                if (!c.reported)
                    continue;
                receiver.OnReport(ind.storage, ind.index, ind.third);
                const auto r = Next();
                ASSERT_TRUE(r);
                receiver.OnReadReply(r->ok != 0);
            }
        };
        deliver(other, 21, c.otherWhole ? 3 : 2);
        deliver(copied, 20, 3);
        const QString otherText = other[0] + other[1] + (c.otherWhole ? other[2] : gap);
        if (c.reported) {
            ASSERT_EQ(Texts(inbox), std::vector<QString>{copiedText});
            ASSERT_EQ(receiver.Staging().GetItemCount(), 2) << "the other's parts wait for the rest";
        } else {
            msg::ReadChain read(*requests, inbox, outbox, marks);
            ReadBack(read);
            ASSERT_EQ(Texts(inbox), (std::vector<QString>{otherText, copiedText}));
        }
        // The user's PC copy of the second text.
        SMSMessage pcCopy;
        inbox.ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
            QString t;
            m->GetTextW(t);
            if (t == copiedText)
                pcCopy = *m;
        });

        EmsSetConcatReferenceStore(c.next - 1, {});
        msgtest::StoreOwner owner;
        msg::OperationChain chain(*requests, owner, marks, &inbox, &outbox);
        chain.SetStaging(&receiver.Staging());
        ASSERT_TRUE(chain.CopyIn({&pcCopy}, &inbox, QStringLiteral("SM"), true));
        const auto w = Next();
        ASSERT_TRUE(w);
        chain.OnWriteReply(w->ok != 0);
        ASSERT_TRUE(owner.ended);

        // The SIM read again (taken out and put back): three messages, each
        // with its own parts.
        FolderStore again, againOutbox;
        NamedIntMap againMarks;
        msg::ReadChain reread(*requests, again, againOutbox, againMarks);
        ReadBack(reread);
        std::vector<QString> texts = Texts(again);
        std::sort(texts.begin(), texts.end());
        EXPECT_EQ(texts, (std::vector<QString>{otherText, copiedText, copiedText}));
        size_t locations = 0;
        again.ForEachItemLocked<SMSMessage>([&](SMSMessage* m) { locations += m->GetIndexList().size(); });
        EXPECT_EQ(locations, c.otherWhole ? 9u : 8u) << "every stored part in one row";
    }
}

TEST_F(MessageSimTest, CellBroadcastPagesJoinAndEtwsWarningIsShownOnce) {
    ConfigureSms();
    sim->withState([](modemsim::ModemState& st) {
        st.cb.etws = 1;
        return 0;
    });
    auto page = [](int n, const char* body) { return msgtest::CbPagePdu(n, 2, QString::fromLatin1(body)); };
    FolderStore cbStore;
    for (int n : {2, 1}) {
        ASSERT_TRUE(sim->cellBroadcast(page(n, n == 1 ? "first " : "second"), true));
        ASSERT_TRUE(Pump([&] { return Reports<CCbMsgInd>(URC_CBM).size() >= static_cast<size_t>(n == 2 ? 1 : 2); }));
        const CCbMsgInd ind = Reports<CCbMsgInd>(URC_CBM).back();
        auto* record = new CbMessage;
        record->SetPduLength(static_cast<uint8_t>(ind.first));
        ASSERT_TRUE(record->DecodePdu(ind.text));
        record->SetRat(ind.last);
        cbStore.AddItem(record);
        const auto r = msg::JoinBroadcastPages(cbStore);
        EXPECT_EQ(msg::FindBroadcastOf(cbStore, *record) != nullptr, n == 1);
    }
    ASSERT_EQ(cbStore.GetItemCount(), 1);

    FolderStore etwsStore;
    int shown = 0;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(sim->etwsWarning(0x0180, 4352, 0x3000, "26201"));
        ASSERT_TRUE(Pump([&] { return Reports<CEtwsMsgInd>(URC_ETWS).size() > static_cast<size_t>(i); }));
        const CEtwsMsgInd ind = Reports<CEtwsMsgInd>(URC_ETWS).back();
        EtwsMessage warning(ind.second, ind.text1, static_cast<uint16_t>(ind.third), ind.first, ind.text2);
        warning.SetRat(ind.last);
        if (msg::IsDuplicateWarning(etwsStore, warning))
            continue;
        etwsStore.AddItem(new EtwsMessage(warning));
        EXPECT_TRUE(msg::WarningText(warning).startsWith(QStringLiteral("Earthquake.  NET=")))
            << msg::WarningText(warning).toStdString();
        ++shown;
    }
    EXPECT_EQ(shown, 1);
}

}  // namespace
