// Message send, read, store, erase and replace against the modem simulator,
// through a real Connection. The PDUs the simulator received are decoded
// with our decoder and, once, with python3-gammu.

#include "modem/data/sms_message.h"

#include "modem/data/gsm_alphabet.h"
#include "modem/data/sms_pdu.h"
#include "modem/data/sms_record.h"
#include "modem/link/connection.h"
#include "platform/paths.h"

#include "ems_test_util.h"
#include "sms_gammu.h"
#include "tools/modemsim/simulator.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

namespace {

using modemsim::ModemState;
using modemsim::SmsRecord;

// The unit may be longer than one UTF-16 code unit, so the result has n times its length; n = 0
// gives an empty string.
QString Repeat(const QString& unit, int n) {
    QString out;
    for (int i = 0; i < n; ++i)
        out += unit;
    return out;
}

// The wide text wins when there is one. The narrow bytes are taken as Latin-1 with their size
// given, so a zero byte does not end the text.
QString TextOf(const SmsFields& f) {
    return !f.wideText.isEmpty() ? f.wideText : QString::fromLatin1(f.narrowText.data(), static_cast<qsizetype>(f.narrowText.size()));
}

// Every message built by the helpers goes to this number, and DecodeSent and the python3-gammu
// checks compare against it.
const QString kPeer = QStringLiteral("+4915550199");

// Each test gets its own simulator, connection and empty program directory, so stored messages,
// rules and config.ini do not carry over from one test to the next. Within a test they do: a loop
// over cases has to clear what the previous case left behind.
class SmsMessageE2e : public testing::Test {
protected:
    void SetUp() override {
        // No config.ini: the [SMSSetting] keys take their defaults.
        ASSERT_TRUE(home_.isValid());
        // The variable is set before the reset, so that the directory is next looked up under the
        // temporary home.
        setenv("TWL_HOME", QFile::encodeName(home_.path()).constData(), 1);
        twl::ResetProgramDirForTests();
        emstest::EnsureLibrary();
        modemsim::Options options;
        options.voiceTone = false;
        sim = std::make_unique<modemsim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        // Registration status 1 is what LearnAccessTechnology later expects to read back.
        sim->setRegistration(1);
        ASSERT_TRUE(conn.Conn_Init(sim->controlPortPath().c_str(), nullptr, 1));
        ASSERT_EQ(conn.SetDCEEcho(false), 0);
        ASSERT_EQ(conn.SetErrorFormat(1), 0);
    }
    // The connection closes first because it uses the simulator's port. googletest runs this even
    // when an ASSERT in SetUp gave up early, so sim may still be null, which reset accepts.
    void TearDown() override {
        conn.Conn_DeInit();
        sim.reset();
        unsetenv("TWL_HOME");
        twl::ResetProgramDirForTests();
    }

    // The status is left as a new SMSMessage has it, kSmsNew, and no storage location is set;
    // tests that need another status set it afterwards.
    static SMSMessage Outgoing(const QString& text, int coding) {
        SMSMessage m;
        m.SetNumber(kPeer);
        m.SetCoding(coding);
        if (coding == 8)
            m.SetTextW(text, 1);
        else
            m.fields().wideText = text;  // coding-0 text, whatever Latin-1 can hold
        return m;
    }
    // The text lives only in the EMS object. release() hands that object over to the message, so
    // it must not be freed or used through ems afterwards.
    static SMSMessage WithEms(const QString& text) {
        SMSMessage m;
        m.SetNumber(kPeer);
        EmsDataPtr ems = MakeEmsData(0);
        EXPECT_TRUE(ems);
        EXPECT_EQ(emstest::Add(ems.get(), text), 0);
        m.AttachEms(ems.release());
        return m;
    }

    // Returns a copy taken inside withState, so it stays valid while the simulator goes on. The
    // list grows over the whole test unless it is cleared, which is why loops clear it for each
    // case.
    std::vector<std::string> Sent() {
        return sim->withState([](ModemState& st) { return st.sms.sent; });
    }
    // A copy as well, keyed by location number. SIM and modem share one numbering, with the SIM's
    // locations first.
    std::map<int, SmsRecord> Stored() {
        return sim->withState([](ModemState& st) { return st.sms.messages; });
    }
    // Locations 1 to sim_ belong to the SIM and the next me to the modem: with (2, 10) the SIM has
    // 1 and 2, the modem 3 to 12. The tests derive the indexes they expect from this. Messages
    // already stored are left alone.
    void SetCapacities(int sim_, int me) {
        sim->withState([&](ModemState& st) {
            st.sms.simCapacity = sim_;
            st.sms.meCapacity = me;
        });
    }
    // Puts count messages into the locations from `first` on, as if received.
    void Prefill(int first, int count) {
        // The service-centre field takes the first 8 octets of this PDU; the 28 given with it
        // below is the number of octets that follow. Change both together.
        const std::string pdu = "07912160550501F0040B912160550521F30000521052010300000AE8329BFD4697D9EC37";
        sim->withState([&](ModemState& st) {
            for (int i = first; i < first + count; ++i)
                st.sms.messages[i] = SmsRecord{1, pdu, 28};
        });
    }
    // rfind with position 0 matches only at the start of the line, so a prefix found further on
    // does not count. A longer prefix such as "AT+CMGD=4" narrows the count to one location.
    size_t CommandsStarting(const std::string& prefix) {
        size_t n = 0;
        for (const std::string& line : sim->commandLog())
            n += line.rfind(prefix, 0) == 0;
        return n;
    }
    // The registration query leaves the access technology with the engine.
    void LearnAccessTechnology() {
        // An ASSERT here ends only this helper, not the calling test, which then goes on and fails
        // at its own check of the access technology.
        ASSERT_EQ(conn.SetRegistrationReport(2, 0), 0);
        int stat = -1;
        ASSERT_EQ(conn.GetNetworkStatus(stat), 0);
        EXPECT_EQ(stat, 1);
    }

    // Members are destroyed in reverse order, so the connection goes before the simulator and the
    // directory last, the order TearDown follows too.
    QTemporaryDir home_;
    std::unique_ptr<modemsim::Simulator> sim;
    Connection conn;
};

// Our decoder on the PDUs sent: each part's header and the joined text.
struct SentMessage {
    // One entry per PDU, in the order sent; a PDU without a header adds an empty string, so the
    // size is also the number of parts.
    std::vector<std::string> headers;
    QString text;
};

// The checks are EXPECTs because ASSERT can only be used in a function that returns void. A PDU
// that fails to decode is reported and the loop goes on, so the caller's text comparison may fail
// as well.
SentMessage DecodeSent(const std::vector<std::string>& pdus) {
    SentMessage out;
    for (const std::string& pdu : pdus) {
        SmsFields f;
        EXPECT_TRUE(DecodeSmsPdu(f, pdu)) << pdu;
        EXPECT_EQ(f.mti, 1);
        EXPECT_EQ(f.peer.Digits(), "+4915550199");
        out.headers.push_back(f.userDataHeader);
        out.text += TextOf(f);
    }
    return out;
}

// Each case is sent, decoded and compared with what was typed. A single 7-bit PDU holds 160
// septets and one with a concatenation header 153; for UCS2 the figures are 70 and 67 UTF-16
// units.
TEST_F(SmsMessageE2e, SendSplitsTextIntoPartsSharingOneReference) {
    struct Case {
        const char* label;
        QString text;
        int coding;
        size_t parts;
    };
    const QString han = QString::fromUtf8("\xE4\xB8\xAD");
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    // "[" and the euro sign cost an escape plus a character: 80 * 2 + 1 = 161 septets and 81 * 2 =
    // 162, both just too long for one PDU. 1530 is exactly 10 * 153. In the last case 66
    // characters precede a pair of two units, so a plain cut after 67 units would fall between its
    // halves.
    const Case cases[] = {
        {"160 GSM characters", Repeat("a", 160), 0, 1},
        {"161 GSM characters", Repeat("b", 161), 0, 2},
        {"1530 GSM characters", Repeat("c", 1530), 0, 10},
        {"extension characters count twice", Repeat("[", 80) + "x", 0, 2},
        {"euro signs outside Latin-1", Repeat(QString::fromUtf8("\xE2\x82\xAC"), 81), 0, 2},
        {"70 UCS2 characters", Repeat(han, 70), 8, 1},
        {"71 UCS2 characters", Repeat(han, 71), 8, 2},
        {"surrogate pair at the slice boundary", Repeat(han, 66) + smile + Repeat(han, 5), 8, 2},
    };
    // Starting from 0 means the first long message must not use reference 0 either. Only
    // neighbouring long messages are compared; the single-PDU cases in between leave the value
    // alone.
    uint8_t lastReference = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        sim->withState([](ModemState& st) { st.sms.sent.clear(); });
        SMSMessage m = Outgoing(c.text, c.coding);
        int err = -1;
        ASSERT_TRUE(m.send(&conn, err));
        EXPECT_EQ(err, 0);
        EXPECT_EQ(m.GetStatus(), kSmsSent);
        const std::vector<std::string> pdus = Sent();
        ASSERT_EQ(pdus.size(), c.parts);
        const SentMessage sent = DecodeSent(pdus);
        EXPECT_EQ(sent.text, c.text);
        if (c.parts == 1) {
            EXPECT_EQ(sent.headers[0], "") << "a single PDU carries no header";
            continue;
        }
        // The reference is the third octet of a five-octet header. With any other header size 0 is
        // used, and the comparison of the whole header below then reports the mismatch.
        const uint8_t reference = static_cast<uint8_t>(sent.headers[0].size() == 5 ? sent.headers[0][2] : 0);
        EXPECT_NE(reference, lastReference) << "a new reference for each long message";
        lastReference = reference;
        for (size_t i = 0; i < c.parts; ++i) {
            // Element 0 with 3 octets of data: reference, number of parts, and part number counted
            // from 1. The second part of two is 00 03 ref 02 02. The string is built with its
            // length because the first octet is zero.
            const char element[] = {0, 3, static_cast<char>(reference), static_cast<char>(c.parts),
                                    static_cast<char>(i + 1)};
            EXPECT_EQ(sent.headers[i], std::string(element, 5)) << "part " << i + 1;
        }
    }
}

// The 200 characters make two parts, so the test shows that the settings reach the later PDU and
// not just the first.
TEST_F(SmsMessageE2e, EveryPduReadsTheSmsSettingKeys) {
    QFile ini(home_.filePath(QStringLiteral("config.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[SMSSetting]\r\nSMSC=+491710760000\r\nDeliveryReport=1\r\nValidTime=2\r\n");
    // Closing writes the buffered text out; the send below must find the whole file.
    ini.close();
    SMSMessage m = Outgoing(Repeat("s", 200), 0);
    int err = -1;
    ASSERT_TRUE(m.send(&conn, err));
    const std::vector<std::string> pdus = Sent();
    ASSERT_EQ(pdus.size(), 2u);
    for (const std::string& pdu : pdus) {
        SmsFields f;
        ASSERT_TRUE(DecodeSmsPdu(f, pdu));
        EXPECT_EQ(f.smsc.Digits(), "+491710760000");
        EXPECT_EQ(f.srr, 1);
        EXPECT_EQ(f.vp, 143);
    }
}

TEST_F(SmsMessageE2e, TooLongTextIsRefusedBeforeAnythingIsSent) {
    // Each text is the shortest that needs an eleventh part. 1531 is one more than 10 * 153 and
    // 671 one more than 10 * 67. The 761 brackets come to only 1522 septets, but an escape pair is
    // not split, so a part holds 76 of them and ten parts hold 760.
    const std::pair<QString, int> cases[] = {{Repeat("a", 1531), 0}, {Repeat("[", 761), 0}, {Repeat("x", 671), 8}};
    for (const auto& [text, coding] : cases) {
        SCOPED_TRACE(text.size());
        // SetUp has already sent commands, so without this the count of 0 below could not hold.
        sim->clearCommandLog();
        SMSMessage m = Outgoing(text, coding);
        int err = -1;
        EXPECT_FALSE(m.send(&conn, err));
        EXPECT_EQ(err, 100);
        EXPECT_FALSE(m.write(&conn, QStringLiteral("SM"), err));
        EXPECT_EQ(err, 100);
        EXPECT_EQ(m.GetStatus(), kSmsNew);
        EXPECT_EQ(sim->commandCount(), 0u) << "nothing reached the modem";
    }
}

TEST_F(SmsMessageE2e, GammuDecodesEveryPartAndJoinsTheText) {
    // The first text fills 153 + 153 + 93 septets, three parts. The second has 66 + 2 + 3 = 71
    // units, one more than a single PDU takes, with the pair across the 67-unit cut. Together they
    // give the five PDUs expected below.
    const QString gsm = Repeat(QStringLiteral("The quick brown fox. "), 19);  // 399 characters: 3 parts
    const QString ucs2 = Repeat(QString::fromUtf8("\xD0\x96"), 66) + QString::fromUtf8("\xF0\x9F\x98\x80") + "end";
    for (const auto& [text, coding] : {std::pair{gsm, 0}, std::pair{ucs2, 8}}) {
        SMSMessage m = Outgoing(text, coding);
        int err = -1;
        ASSERT_TRUE(m.send(&conn, err));
    }
    const std::vector<std::string> pdus = Sent();
    ASSERT_EQ(pdus.size(), 5u);
    QJsonArray decoded;
    // The skip comes after the sends, so these are checked even where the decoder is missing.
    if (smsgammu::DecodeWithGammu(pdus, decoded) == smsgammu::GammuRun::kNotInstalled)
        GTEST_SKIP() << "python3-gammu is not installed";

    ASSERT_EQ(decoded.size(), 5);
    struct Group {
        int first, count;
        QString text;
        const char* coding;
    };
    // first and count pick a message's parts out of the one decoded list: entries 0 to 2 are the
    // 7-bit text, 3 and 4 the UCS2 text.
    for (const Group& g : {Group{0, 3, gsm, "Default_No_Compression"}, Group{3, 2, ucs2, "Unicode_No_Compression"}}) {
        SCOPED_TRACE(g.coding);
        QString joined;
        // The reference itself is not predicted: that of the first part is taken, and the others
        // must repeat it.
        const int reference = decoded[g.first].toObject()["ref"].toInt();
        for (int i = 0; i < g.count; ++i) {
            const QJsonObject part = decoded[g.first + i].toObject();
            EXPECT_EQ(part["coding"].toString().toStdString(), g.coding);
            EXPECT_EQ(part["number"].toString(), kPeer);
            EXPECT_EQ(part["ref"].toInt(), reference);
            EXPECT_EQ(part["parts"].toInt(), g.count);
            EXPECT_EQ(part["part"].toInt(), i + 1);
            joined += part["text"].toString();
        }
        EXPECT_EQ(joined, g.text);
    }
}

// A character outside the BMP across each part boundary of a long message
// made in the editor (an EMS object): python3-gammu reads every part whole
// and the joined text as it was typed.
TEST_F(SmsMessageE2e, ASurrogatePairAtEveryPartBoundaryIsSentWholeAsGammuReadsIt) {
    // For each k from 1 to 9 one message places the pair across the end of part k. All nine are
    // sent first and decoded in a single python3-gammu run, 54 PDUs in total.
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    std::vector<QString> texts;
    std::vector<int> firstPdu;
    for (int k = 1; k <= 9; ++k) {
        // One character and 67k - 2 more put the pair's first half at the last unit of part k. For
        // k = 1 that is 1 + 65 = 66 units before the pair, so part 1 has to stop at 66 and leave
        // the 67th unit empty. The remaining 2 + 10 units fill part k + 1.
        texts.push_back(QString::fromUtf8("\xC3\xA9") + Repeat(QStringLiteral("x"), 67 * k - 2) + smile +
                        Repeat(QStringLiteral("y"), 10));
        SMSMessage m;
        m.SetNumber(kPeer);
        EmsDataPtr ems = MakeEmsData(8);
        ASSERT_TRUE(ems);
        ASSERT_EQ(emstest::Add(ems.get(), texts.back()), 0);
        m.AttachEms(ems.release());
        // Taken before the send: the PDUs of all messages pile up in one list, and this is where
        // the parts of message k begin.
        firstPdu.push_back(static_cast<int>(Sent().size()));
        int err = -1;
        ASSERT_TRUE(m.send(&conn, err)) << err;
        ASSERT_EQ(Sent().size(), size_t(firstPdu.back() + k + 1)) << "part " << k << " and the rest";
    }
    const std::vector<std::string> pdus = Sent();
    QJsonArray decoded;
    if (smsgammu::DecodeWithGammu(pdus, decoded) == smsgammu::GammuRun::kNotInstalled)
        GTEST_SKIP() << "python3-gammu is not installed";
    ASSERT_EQ(decoded.size(), static_cast<qsizetype>(pdus.size()));
    for (int k = 1; k <= 9; ++k) {
        SCOPED_TRACE(testing::Message() << "the pair across the end of part " << k);
        const int first = firstPdu[size_t(k) - 1];
        // The upper bound is inclusive because message k has k + 1 parts.
        for (int i = first; i <= first + k; ++i) {
            const QString part = decoded[i].toObject()["text"].toString();
            EXPECT_FALSE(part.contains(QChar(0xFFFD))) << "part " << i - first + 1 << " decodes without a replacement";
            // The test for an empty part must come first, since front and back need at least one
            // character. A leading low or a trailing high surrogate would be half of a split pair.
            EXPECT_FALSE(part.isEmpty() || part.front().isLowSurrogate() || part.back().isHighSurrogate());
        }
        EXPECT_TRUE(decoded[first + k - 1].toObject()["text"].toString().endsWith(QStringLiteral("x")));
        EXPECT_TRUE(decoded[first + k].toObject()["text"].toString().startsWith(smile));
        EXPECT_EQ(smsgammu::GammuText(decoded, first, k + 1), texts[size_t(k) - 1]);
    }
}

TEST_F(SmsMessageE2e, GreekTextSurvivesSendStoreRecordAndResend) {
    // Ten Greek capitals that the GSM default alphabet has and Latin-1 has not, so the message can
    // go out as 7-bit text but must not pass through narrow text on its way.
    const QString greek = QString::fromUtf8("\xCE\x94\xCE\xA6\xCE\x93\xCE\x9B\xCE\xA9\xCE\xA0\xCE\xA8\xCE\xA3\xCE\x98\xCE\x9E");
    // Part 2 starts with a Greek capital, and the euro sign's escape pair
    // does not fit part 2: it opens part 3.
    const QString text = Repeat("a", 153) + greek.left(1) + "[" + Repeat(greek.mid(7, 1), 149) +
                         QString::fromUtf8("\xE2\x82\xAC") + greek;
    // In septets, part 1 is 153 letters. Part 2 is 1 + 2 + 149 = 152, and the one septet left
    // cannot take the euro sign's pair. Part 3 is 2 + 10 = 12. Without the rule that keeps pairs
    // whole, the euro sign's escape would end part 2.
    SMSMessage m = Outgoing(text, 0);
    int err = -1;
    ASSERT_TRUE(m.send(&conn, err));
    ASSERT_EQ(Sent().size(), 3u);

    // Stored into the modem, read back part by part and joined.
    ASSERT_TRUE(m.write(&conn, QStringLiteral("SM"), err)) << err;
    ASSERT_EQ(m.GetIndexList().size(), 3u);
    std::vector<std::string> stored;
    // The first part read becomes the message and the others are appended in the order of the
    // index list, which is the order of the parts.
    SMSMessage joined;
    for (size_t i = 0; i < 3; ++i) {
        const int index = m.GetIndexList()[i];
        stored.push_back(Stored().at(index).pdu);
        SMSMessage part;
        ASSERT_TRUE(part.read(&conn, m.GetStorage(), index, err)) << err;
        if (i == 0)
            joined = part;
        else
            ASSERT_TRUE(joined.AppendPart(part));
    }
    EXPECT_EQ(TextOf(joined.fields()), text);
    ASSERT_TRUE(joined.DecodeSegments());

    // Through the data file's record and sent again.
    std::ostringstream out;
    WriteSmsRecord(out, joined.fields());
    std::istringstream in(out.str());
    SMSMessage reloaded;
    ReadSmsRecord(in, reloaded.fields());
    ASSERT_TRUE(in);
    QString reloadedText;
    reloaded.GetTextW(reloadedText);
    EXPECT_EQ(reloadedText, text);
    // Drops the three PDUs of the first send, so that the count below covers the resend alone.
    sim->withState([](ModemState& st) { st.sms.sent.clear(); });
    EXPECT_FALSE(reloaded.fields().ems) << "a load makes no object";
    ASSERT_TRUE(reloaded.send(&conn, err)) << err;
    const std::vector<std::string> resent = Sent();
    ASSERT_EQ(resent.size(), 3u);
    EXPECT_EQ(DecodeSent(resent).text, text);
    // The object made for the send is released after it; the stored
    // segments stay the content.
    EXPECT_FALSE(reloaded.fields().ems);
    // The check for no object comes before this call because GetEmsData has to provide one from
    // the stored segments.
    ASSERT_NE(reloaded.GetEmsData(), nullptr);
    EXPECT_EQ(emstest::Text(reloaded.GetEmsData()), text);

    // One decoder run covers both sets: entries 0 to 2 are the stored parts, 3 to 5 the resent
    // ones.
    std::vector<std::string> all = stored;
    all.insert(all.end(), resent.begin(), resent.end());
    QJsonArray decoded;
    if (smsgammu::DecodeWithGammu(all, decoded) == smsgammu::GammuRun::kNotInstalled)
        GTEST_SKIP() << "python3-gammu is not installed";
    ASSERT_EQ(decoded.size(), 6);
    EXPECT_EQ(smsgammu::GammuText(decoded, 0, 3), text) << "the stored parts";
    EXPECT_EQ(smsgammu::GammuText(decoded, 3, 3), text) << "the parts sent from the record";
}

TEST_F(SmsMessageE2e, SmsSettingsAreReadOncePerMessage) {
    // The settings change while the first part waits for its answer: every
    // part of the message still carries the settings it started with.
    QFile ini(home_.filePath(QStringLiteral("config.ini")));
    // Called from this thread and from the changer thread, but not at the same time: the first
    // write is over before the thread starts, and join comes before the next case. The shared
    // QFile relies on that.
    auto writeIni = [&ini](const char* validTime) {
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QByteArray("[SMSSetting]\r\nValidTime=") + validTime + "\r\n");
        ini.close();
    };
    struct Case { const char* label; const char* command; bool store; };
    for (const Case& c : {Case{"send", "AT+CMGS", false}, Case{"store", "AT+CMGW", true}}) {
        SCOPED_TRACE(c.label);
        writeIni("2");
        sim->clearCommandLog();
        sim->delayNext(c.command, 400);
        // The thread waits until the first part's command has reached the simulator, then rewrites
        // the file within the 400 ms for which the answer is held back. Parts 2 and 3 are
        // therefore built or sent with the new file in place.
        std::thread changer([&] {
            if (sim->waitForCommand(c.command, 5000))
                writeIni("4");
        });
        // 400 characters make three parts (153 + 153 + 94), so two of them follow the change.
        SMSMessage m = Outgoing(Repeat("s", 400), 0);
        int err = -1;
        const bool ok = c.store ? m.write(&conn, QStringLiteral("ME"), err) : m.send(&conn, err);
        // The join has to come before any ASSERT: leaving the loop with a thread that is still
        // joinable would terminate the whole program.
        changer.join();
        ASSERT_TRUE(ok) << err;
        std::vector<std::string> pdus;
        // Stored PDUs are looked up by the message's own index list, since the storage still holds
        // what an earlier case wrote.
        if (c.store) {
            for (const int index : m.GetIndexList())
                pdus.push_back(Stored().at(index).pdu);
        } else {
            pdus = Sent();
        }
        ASSERT_EQ(pdus.size(), 3u);
        for (const std::string& pdu : pdus) {
            SmsFields f;
            ASSERT_TRUE(DecodeSmsPdu(f, pdu));
            EXPECT_EQ(f.vp, 143) << "six hours, not three days";
        }
        sim->withState([](ModemState& st) { st.sms.sent.clear(); });
    }
}

TEST_F(SmsMessageE2e, SuccessfulSendTakesStatusAndAccessTechnologyFromCmgs) {
    // Without this query the engine would not know the access technology that the send is expected
    // to copy into the message.
    LearnAccessTechnology();
    SMSMessage m = Outgoing(Repeat("z", 400), 0);
    int err = -1;
    ASSERT_TRUE(m.send(&conn, err));
    EXPECT_EQ(err, 0);
    EXPECT_EQ(Sent().size(), 3u);
    EXPECT_EQ(m.GetStatus(), kSmsSent);
    EXPECT_EQ(m.GetAccessTechnology(), 7);
    EXPECT_EQ(m.GetRatText(), QStringLiteral("4G"));
}

TEST_F(SmsMessageE2e, RefusedMiddlePartFailsWithItsNumberAndKeepsTheStatus) {
    modemsim::Rule refuseSecond;
    refuseSecond.match = "AT+CMGS";
    // skip = 1 lets the first part's command through and refuses the second. Of the three parts
    // one is sent, one refused and one not tried, hence one PDU but two AT+CMGS commands.
    refuseSecond.skip = 1;
    refuseSecond.replace = "\r\n+CMS ERROR: 500\r\n";
    sim->addRule(refuseSecond);
    SMSMessage m = Outgoing(Repeat("z", 400), 0);
    // A status other than the default kSmsNew shows that a failed send leaves it alone instead of
    // resetting it.
    m.SetStatus(kSmsStoredUnsent);
    int err = -1;
    EXPECT_FALSE(m.send(&conn, err));
    EXPECT_EQ(err, 500);
    EXPECT_EQ(m.GetStatus(), kSmsStoredUnsent);
    EXPECT_EQ(Sent().size(), 1u) << "the first part went out, the third was never tried";
    EXPECT_EQ(CommandsStarting("AT+CMGS"), 2u);
}

TEST_F(SmsMessageE2e, SendWithoutCmgsLineIsAFailure) {
    struct Case {
        const char* label;
        std::vector<std::string> reply;
        int err;
    };
    // Success needs the +CMGS line; a bare OK does not count. Answers that carry no error number
    // come back as 100, while a +CMS ERROR hands its own number to the caller.
    const Case cases[] = {
        {"OK alone", {"OK"}, 100},
        {"ERROR", {"ERROR"}, 100},
        {"some other line", {"+CMGW: 3", "OK"}, 100},
        {"+CMS ERROR", {"+CMS ERROR: 331"}, 331},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        sim->setReply("AT+CMGS", c.reply, 1);
        SMSMessage m = Outgoing(QStringLiteral("short"), 0);
        int err = -1;
        EXPECT_FALSE(m.send(&conn, err));
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(m.GetStatus(), kSmsNew);
    }
}

TEST_F(SmsMessageE2e, TimeOutReachesTheCallerAs32512) {
    // The modem never answers the command line with its prompt.
    sim->withholdNext("AT+CMGS");
    SMSMessage m = Outgoing(QStringLiteral("short"), 0);
    int err = -1;
    EXPECT_FALSE(m.send(&conn, err));
    // A time-out has its own value, distinct from the 100 of an unusable answer, so a caller can
    // tell the two apart.
    EXPECT_EQ(err, 32512);
    EXPECT_EQ(m.GetStatus(), kSmsNew);
}

// The status decides how a message is stored: a received one as a DELIVER with stat 1, a new one
// as a SUBMIT with stat 2. The modem has no state for "new", so that one reads back as
// kSmsStoredUnsent.
TEST_F(SmsMessageE2e, StoreReadBackEraseAcrossSimAndModem) {
    // A SIM with one location sends the second message into the modem: the first takes location 1,
    // the next gets 2, the modem's first.
    SetCapacities(1, 10);
    struct Case {
        const char* label;
        int status;
        int stat;       // AT+CMGW stat
        int firstOctet; // TP-MTI of the stored TPDU
        QString storage;
        int statusBack;
    };
    const Case cases[] = {
        {"received read: DELIVER stat 1 into the SIM", kSmsReceivedRead, 1, 0, "SM", kSmsReceivedRead},
        {"new: SUBMIT stat 2 into the modem", kSmsNew, 2, 1, "ME", kSmsStoredUnsent},
    };
    std::vector<SMSMessage> written;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SMSMessage m = Outgoing(QStringLiteral("Stored {text}"), 0);
        m.SetStatus(c.status);
        m.SetUserTag(5);
        int err = -1;
        ASSERT_TRUE(m.write(&conn, QStringLiteral("PC"), err));
        EXPECT_EQ(err, 0);
        EXPECT_EQ(m.GetStorage(), c.storage);
        ASSERT_EQ(m.GetIndexList().size(), 1u);
        const int index = m.GetIndexList()[0];
        const SmsRecord rec = Stored().at(index);
        EXPECT_EQ(rec.stat, c.stat);
        SmsFields stored;
        ASSERT_TRUE(DecodeSmsPdu(stored, rec.pdu));
        EXPECT_EQ(stored.mti, c.firstOctet);
        EXPECT_EQ(stored.smsc.Digits(), "") << "the modem's own service centre";

        SMSMessage back;
        ASSERT_TRUE(back.read(&conn, c.storage, index, err));
        EXPECT_EQ(err, 0);
        EXPECT_EQ(TextOf(back.fields()), QStringLiteral("Stored {text}"));
        EXPECT_EQ(back.GetNumber(), kPeer);
        EXPECT_EQ(back.GetCoding(), 0);
        EXPECT_EQ(back.GetStatus(), c.statusBack);
        EXPECT_EQ(back.GetStorage(), c.storage);
        EXPECT_EQ(back.GetIndexList(), std::vector<int>{index});
        EXPECT_EQ(back.fields().mti, c.firstOctet);
        EXPECT_EQ(back.fields().segments.size(), 1u) << "one segment until DecodeSegments";
        // The copy keeps the index list for the erase after the loop. Erasing here instead would
        // free the SIM location, and the second case would land in the SIM.
        written.push_back(m);
    }
    for (SMSMessage& m : written) {
        int err = -1;
        ASSERT_TRUE(m.EraseMsg(&conn, err));
        EXPECT_EQ(err, 0);
        EXPECT_TRUE(m.GetIndexList().empty());
    }
    EXPECT_TRUE(Stored().empty());

    sim->clearCommandLog();
    int err = -1;
    // Erasing with an empty index list succeeds without a command, yet err is 100. Callers must go
    // by the return value here, not by err.
    EXPECT_TRUE(written[0].EraseMsg(&conn, err)) << "no stored parts: nothing to do";
    EXPECT_EQ(err, 100);
    EXPECT_EQ(sim->commandCount(), 0u);
}

// The SIM has 50 locations by default. With 49 taken the message gets index 50, the SIM's last,
// and reports "SM"; with 50 taken it gets 51 and reports "ME", although "SM" was asked for both
// times.
TEST_F(SmsMessageE2e, StorageNameFollowsTheIndexAgainstSimCapacity) {
    const std::pair<int, const char*> cases[] = {{49, "SM"}, {50, "ME"}};
    for (const auto& [filled, storage] : cases) {
        SCOPED_TRACE(filled);
        sim->withState([](ModemState& st) { st.sms.messages.clear(); });
        Prefill(1, filled);
        SMSMessage m = Outgoing(QStringLiteral("where"), 0);
        int err = -1;
        ASSERT_TRUE(m.write(&conn, QStringLiteral("SM"), err));
        EXPECT_EQ(m.GetIndexList(), std::vector<int>{filled + 1});
        EXPECT_EQ(m.GetStorage(), QString::fromLatin1(storage));
    }
}

// A failed read must leave the message as it was. All four attempts use the same object, and its
// text and empty index list are checked at the end.
TEST_F(SmsMessageE2e, ReadFailures) {
    SMSMessage m = Outgoing(QStringLiteral("keep"), 0);
    int err = -1;
    EXPECT_FALSE(m.read(&conn, QStringLiteral("SM"), 3, err)) << "an empty location";
    EXPECT_EQ(err, 100);
    EXPECT_FALSE(m.read(&conn, QStringLiteral("SM"), 60, err)) << "beyond the SIM";
    EXPECT_EQ(err, 321);
    EXPECT_FALSE(m.read(&conn, QStringLiteral("SM"), -1, err));
    EXPECT_EQ(err, 100);
    // The record claims 8 octets, but only one follows the service-centre field, so the failure
    // has to come from decoding the PDU and not from the modem's answer.
    sim->withState([](ModemState& st) { st.sms.messages[4] = SmsRecord{1, "07912160550501F004", 8}; });
    EXPECT_FALSE(m.read(&conn, QStringLiteral("SM"), 4, err)) << "a PDU cut short";
    EXPECT_EQ(err, 100);
    EXPECT_EQ(TextOf(m.fields()), QStringLiteral("keep"));
    EXPECT_TRUE(m.GetIndexList().empty());
}

// Shows that the erase comes before the store. The old message is at 1 and its neighbour 2 is
// taken, so storing first would put the new text at 3 instead of back at 1.
TEST_F(SmsMessageE2e, ReplaceErasesTheOldPartsAndStoresAgain) {
    SMSMessage m = Outgoing(QStringLiteral("first"), 0);
    int err = -1;
    ASSERT_TRUE(m.write(&conn, QStringLiteral("SM"), err));
    const int oldIndex = m.GetIndexList().at(0);
    Prefill(oldIndex + 1, 1);  // the next write cannot take the next location
    m.fields().wideText = QStringLiteral("second");
    ASSERT_TRUE(m.ReplaceMsg(&conn, err));
    EXPECT_EQ(err, 0);
    ASSERT_EQ(m.GetIndexList().size(), 1u);
    EXPECT_EQ(m.GetIndexList()[0], oldIndex) << "the freed location is reused";
    SmsFields stored;
    ASSERT_TRUE(DecodeSmsPdu(stored, Stored().at(oldIndex).pdu));
    EXPECT_EQ(TextOf(stored), QStringLiteral("second"));
    EXPECT_EQ(Stored().size(), 2u);
}

// A replace that fails says which locations still hold the replaced
// message: those its erase did not reach, or none once the erase was done,
// even when a part of the new text stays in a freed location because its
// clean-up failed.
TEST_F(SmsMessageE2e, AFailedReplaceNamesOnlyLocationsThatHoldTheReplacedMessage) {
    // In the first case the 200 letters lie at 1 and 2; erasing 1 works and 2 is refused, so 2
    // still holds old text. In the third, the old message at 1 is erased and the first new part
    // takes its place. The second part is refused, and so is the second erase of 1. Location 1
    // then holds new text and must not be listed.
    const struct {
        const char* label;
        QString old;
        std::vector<std::pair<std::string, int>> failing;  // command, matching lines let through first
        std::vector<int> held;
    } cases[] = {
        {"the erase stops at the second part", Repeat("o", 200), {{"AT+CMGD=2", 0}}, {2}},
        {"the write is refused", QStringLiteral("old"), {{"AT+CMGW", 0}}, {}},
        {"the second part and its clean-up fail", QStringLiteral("old"), {{"AT+CMGW", 1}, {"AT+CMGD=1", 1}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        sim->withState([](ModemState& st) { st.sms.messages.clear(); });
        SMSMessage m = Outgoing(c.old, 0);
        int err = -1;
        ASSERT_TRUE(m.write(&conn, QStringLiteral("SM"), err));
        ASSERT_EQ(m.GetIndexList().front(), 1);
        // The rules are added after the first write, so the skip counts cover only the commands
        // that ReplaceMsg sends.
        for (const auto& [command, skip] : c.failing) {
            modemsim::Rule r;
            r.match = command;
            r.skip = skip;
            r.replace = "\r\n+CMS ERROR: 500\r\n";
            sim->addRule(r);
        }
        m.fields().wideText = Repeat("n", 200);  // two parts
        EXPECT_FALSE(m.ReplaceMsg(&conn, err));
        EXPECT_EQ(m.GetIndexList(), c.held);
        // Rules stay until they are removed and would otherwise refuse the first write of the next
        // case.
        sim->clearRules();
    }
}

// There are four locations in all and 1 and 2 are taken. Two parts go to 3 and 4, the third finds
// no room, and both are erased again, which gives the two AT+CMGD commands.
TEST_F(SmsMessageE2e, MultiPartStoreThatFillsTheStorageErasesItsParts) {
    SetCapacities(2, 2);
    Prefill(1, 2);
    SMSMessage m = Outgoing(Repeat("p", 400), 0);  // 3 parts, room for 2
    int err = -1;
    EXPECT_FALSE(m.write(&conn, QStringLiteral("SM"), err));
    EXPECT_EQ(err, kSmsMemoryFull);
    EXPECT_TRUE(m.GetIndexList().empty());
    EXPECT_EQ(Stored().size(), 2u) << "only the messages that were there before";
    EXPECT_EQ(CommandsStarting("AT+CMGD="), 2u);
}

// The same store as in the test above, but the erase of location 4 is refused. The message must go
// on listing 4, or nobody could find and erase the stray part later.
TEST_F(SmsMessageE2e, FailedCleanUpKeepsTheStoreErrorAndTheUnerasedParts) {
    SetCapacities(2, 2);
    Prefill(1, 2);
    sim->replyError("AT+CMGD=4", "+CMS ERROR: 321");
    SMSMessage m = Outgoing(Repeat("p", 400), 0);
    int err = -1;
    EXPECT_FALSE(m.write(&conn, QStringLiteral("SM"), err));
    EXPECT_EQ(err, kSmsMemoryFull) << "the clean-up's error does not hide the store's";
    EXPECT_EQ(m.GetIndexList(), std::vector<int>{4}) << "the part still stored";
    EXPECT_EQ(Stored().count(3), 0u);
    EXPECT_EQ(Stored().count(4), 1u);
}

// Two segments do not fit into the SIM's one free location, and the room is checked before the
// first write: no AT+CMGW is sent and nothing needs cleaning up. The modem's ten free locations do
// not help, because "SM" was asked for.
TEST_F(SmsMessageE2e, EmsMessageIntoFullSimFailsWithMemoryFull) {
    SetCapacities(2, 10);
    Prefill(1, 1);
    SMSMessage m = WithEms(Repeat("e", 200));  // 2 segments, 1 free location
    int err = -1;
    EXPECT_FALSE(m.write(&conn, QStringLiteral("SM"), err));
    EXPECT_EQ(err, kSmsMemoryFull);
    EXPECT_EQ(CommandsStarting("AT+CMGW"), 0u);
    EXPECT_TRUE(m.fields().segments.empty());
    EXPECT_NE(m.GetEmsData(), nullptr) << "the content stays with the message";
}

TEST_F(SmsMessageE2e, EmsMessageStoredIntoModemReadsBackWhole) {
    SetCapacities(2, 10);
    const QString text = Repeat(QStringLiteral("ems "), 50);
    SMSMessage m = WithEms(text);
    m.SetStatus(kSmsReceivedRead);
    int err = -1;
    ASSERT_TRUE(m.write(&conn, QStringLiteral("ME"), err));
    EXPECT_EQ(err, 0);
    EXPECT_EQ(m.GetStorage(), QStringLiteral("ME"));
    // The SIM owns 1 and 2, so the modem's first free locations are 3 and 4. The 200 characters
    // take two segments.
    EXPECT_EQ(m.GetIndexList(), (std::vector<int>{3, 4}));
    EXPECT_TRUE(m.fields().segments.empty());

    SMSMessage joined;
    ASSERT_TRUE(joined.read(&conn, QStringLiteral("ME"), 3, err));
    SMSMessage second;
    ASSERT_TRUE(second.read(&conn, QStringLiteral("ME"), 4, err));
    ASSERT_TRUE(joined.AppendPart(second));
    std::array<uint8_t, 4> info{};
    ASSERT_TRUE(joined.GetConcatInfo(info));
    EXPECT_EQ(info[2], 2);
    ASSERT_TRUE(joined.DecodeSegments());
    ASSERT_NE(joined.GetEmsData(), nullptr);
    EXPECT_EQ(emstest::Text(joined.GetEmsData()), text);

    // A full modem storage sends the parts to "MT", which spills into the SIM.
    Prefill(5, 7);  // one location of the modem left
    // With 3 to 11 taken only 12 is free in the modem, one too few for two segments. They go to 1
    // and 2, and the storage name follows the location, not the request.
    SMSMessage spill = WithEms(text);
    ASSERT_TRUE(spill.write(&conn, QStringLiteral("ME"), err));
    EXPECT_EQ(spill.GetIndexList(), (std::vector<int>{1, 2}));
    EXPECT_EQ(spill.GetStorage(), QStringLiteral("SM"));
}

TEST_F(SmsMessageE2e, EmsSendSendsEverySegmentAndKeepsTheObject) {
    LearnAccessTechnology();
    const QString text = Repeat(QStringLiteral("send "), 40);
    SMSMessage m = WithEms(text);
    int err = -1;
    ASSERT_TRUE(m.send(&conn, err));
    EXPECT_EQ(m.GetStatus(), kSmsSent);
    EXPECT_EQ(m.GetAccessTechnology(), 7);
    EXPECT_TRUE(m.fields().segments.empty());
    const SentMessage sent = DecodeSent(Sent());
    ASSERT_EQ(sent.headers.size(), 2u);
    EXPECT_EQ(sent.text, text);

    modemsim::Rule refuseSecond;
    refuseSecond.match = "AT+CMGS";
    refuseSecond.skip = 1;
    refuseSecond.replace = "\r\n+CMS ERROR: 38\r\n";
    // Added after the first message went out, so that the skip counts from the second message: its
    // first segment passes, its second is refused.
    sim->addRule(refuseSecond);
    SMSMessage again = WithEms(text);
    EXPECT_FALSE(again.send(&conn, err));
    EXPECT_EQ(err, 38);
    EXPECT_EQ(again.GetStatus(), kSmsNew) << "a message sent only in part is not sent";
}

// A stored EMS message, as the data file loads it (its segments are its
// content), sent and stored: whatever the modem answers, the message keeps
// the very segments it was loaded with, and its record reads back to them.
TEST_F(SmsMessageE2e, AStoredMessageKeepsItsSegmentsWhateverTheModemAnswers) {
    const QString text = Repeat(QStringLiteral("stored "), 30);
    // modem prepares the simulator, operation sends or stores the message, and succeeds is the
    // result expected of it. The checks after the operation are the same for success and failure.
    struct Case {
        const char* name;
        std::function<void()> modem;
        std::function<bool(SMSMessage&, int&)> operation;
        bool succeeds;
    };
    // The order matters, because stored messages are not cleared between cases and capacities stay
    // as set. The last case leaves one location in all for a message of at least two segments, so
    // it must fail.
    const Case cases[] = {
        {"sent", [] {}, [this](SMSMessage& m, int& err) { return m.send(&conn, err); }, true},
        {"send refused at the second part",
         [this] {
             modemsim::Rule refuse;
             refuse.match = "AT+CMGS";
             refuse.skip = 1;
             refuse.replace = "\r\n+CMS ERROR: 38\r\n";
             sim->addRule(refuse);
         },
         [this](SMSMessage& m, int& err) { return m.send(&conn, err); }, false},
        {"stored into the modem", [this] { SetCapacities(2, 10); },
         [this](SMSMessage& m, int& err) { return m.write(&conn, QStringLiteral("ME"), err); }, true},
        {"stored into a full SIM", [this] { SetCapacities(1, 0); },
         [this](SMSMessage& m, int& err) { return m.write(&conn, QStringLiteral("SM"), err); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SMSMessage m;
        {
            // The original lives only in this block. Everything m holds comes from the record, as
            // after loading a data file.
            SMSMessage made = WithEms(text);
            std::ostringstream out;
            WriteSmsRecord(out, made.fields());
            std::istringstream in(out.str());
            ReadSmsRecord(in, m.fields());
            ASSERT_TRUE(in);
        }
        ASSERT_TRUE(m.fields().segmentsHoldEms);
        // A copy taken before the operation; both the message and its saved record are compared
        // with it afterwards. The 210 characters need more than one segment, which the refusal at
        // the second part relies on.
        const SmsSegments loaded = m.fields().segments;
        ASSERT_GT(loaded.size(), 1u);
        const uint8_t udhi = m.fields().udhi;
        c.modem();
        int err = -1;
        EXPECT_EQ(c.operation(m, err), c.succeeds) << err;
        if (c.succeeds) {
            // Every part reached the modem: sent, or stored at a location each.
            const size_t parts = std::string(c.name) == "sent" ? Sent().size() : m.GetIndexList().size();
            EXPECT_EQ(parts, loaded.size());
        }

        EXPECT_EQ(m.fields().segments, loaded) << "the stored content changed";
        EXPECT_EQ(m.fields().udhi, udhi);
        EXPECT_TRUE(m.fields().segmentsHoldEms);
        // Checked before GetEmsData is called: the object used for the operation must be gone, and
        // the text that follows has to come from the segments.
        EXPECT_FALSE(m.fields().ems);
        ASSERT_NE(m.GetEmsData(), nullptr);
        EXPECT_EQ(emstest::Text(m.GetEmsData()), text);

        // Saved after GetEmsData has provided an object, so this also shows that looking at the
        // content does not alter what is written.
        std::ostringstream out;
        WriteSmsRecord(out, m.fields());
        std::istringstream in(out.str());
        SMSMessage back;
        ReadSmsRecord(in, back.fields());
        ASSERT_TRUE(in);
        EXPECT_EQ(back.fields().segments, loaded) << "the saved content changed";
        sim->withState([](ModemState& st) { st.sms.sent.clear(); });
        sim->clearRules();
    }
}

}  // namespace
