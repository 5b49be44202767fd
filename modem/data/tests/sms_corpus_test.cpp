// Our codec against the SMS corpus: every PDU (ours and python3-gammu's)
// decodes to its row's fields, our writer still builds our rows byte for
// byte, and the parts of each message join to its text and EMS elements.
// sms_corpus_check.py checks the same corpus with gammu.

#include "sms_corpus_util.h"

#include "ems_test_util.h"
#include "modem/data/gsm_alphabet.h"
#include "modem/data/sms_pdu.h"
#include "modem/data/sms_record.h"
#include "sms_gammu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>

namespace {

using corpus::Group;
using corpus::Row;

// Reads the corpus once for the whole suite and shares it through static pointers; the tests only
// read it. A group holds neighbouring rows with the same id and has at least one row, so the tests
// take rows.front() without a check.
class SmsCorpus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without TWL_SOURCE_DIR the path is relative to the working directory, which then has to
        // be the source root.
        const char* src = getenv("TWL_SOURCE_DIR");
        const std::string path = std::string(src ? src : ".") + "/modem/data/tests/fixtures/sms_corpus.tsv";
        groups_ = new std::vector<Group>;
        error_ = new std::string;
        corpus::ReadCorpus(path, *groups_, *error_);
    }
    static void TearDownTestSuite() {
        delete groups_;
        delete error_;
    }
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running. Without it an unreadable
        // corpus would give empty loops, and tests made only of such loops would pass.
        ASSERT_TRUE(error_->empty()) << *error_;
        emstest::EnsureLibrary();
    }

    static std::vector<Group>* groups_;
    static std::string* error_;
};

std::vector<Group>* SmsCorpus::groups_ = nullptr;
std::string* SmsCorpus::error_ = nullptr;

// Coding 8 gives the wide text even when it is empty. Other codings use it only if it is filled,
// and otherwise the narrow bytes are read as Latin-1.
QString TextOf(const SmsFields& m) {
    if (m.coding == 8 || !m.wideText.isEmpty())
        return m.wideText;
    return QString::fromLatin1(m.narrowText.data(), static_cast<qsizetype>(m.narrowText.size()));
}

TEST_F(SmsCorpus, HoldsRowsOfBothEncodersForEveryCase) {
    std::set<std::string> origins, alnum;
    int ems = 0, concatenated = 0;
    for (const Group& g : *groups_) {
        const Row& r = g.rows.front();
        origins.insert(r.origin);
        // A sender whose last character is not a digit is taken as alphanumeric and noted as
        // origin plus length, such as ours7. The cast is needed because isdigit is undefined for
        // negative values.
        if (r.layout == "DELIVER" && !r.number.empty() && !isdigit(static_cast<unsigned char>(r.number.back())))
            alnum.insert(r.origin + std::to_string(r.number.size()));
        ems += !r.ems.empty();
        concatenated += g.rows.size() > 1;
    }
    EXPECT_EQ(origins, (std::set<std::string>{"gammu", "ours"}));
    // Eleven characters is the longest alphanumeric sender an SMS address can hold, so each
    // possible length must be there from both encoders.
    for (int n = 1; n <= 11; ++n) {
        EXPECT_TRUE(alnum.count("ours" + std::to_string(n))) << n;
        EXPECT_TRUE(alnum.count("gammu" + std::to_string(n))) << n;
    }
    EXPECT_GE(ems, 12);
    EXPECT_GE(concatenated, 4);
}

TEST_F(SmsCorpus, EveryPduDecodesToItsFields) {
    for (const Group& g : *groups_) {
        for (const Row& r : g.rows) {
            SCOPED_TRACE(r.id + " " + r.pdu.substr(0, 40));
            SmsFields m;
            ASSERT_TRUE(DecodeSmsPdu(m, r.pdu));
            // The message type is 0 for DELIVER and 1 for SUBMIT.
            EXPECT_EQ(m.mti, r.layout == "DELIVER" ? 0 : 1);
            EXPECT_EQ(m.peer.digits, r.number);
            EXPECT_EQ(m.smsc.digits, r.smsc);
            EXPECT_EQ(m.coding, r.coding);
            EXPECT_EQ(corpus::ToHex(m.userDataHeader), corpus::ToHex(r.udh));
            EXPECT_EQ(TextOf(m), r.text);
            // A SUBMIT carries no service centre time stamp, so there is nothing to compare for
            // it.
            if (r.layout == "DELIVER") {
                EXPECT_EQ(corpus::FormatTime(m.timeStamp), r.time);
            }
        }
    }
}

TEST_F(SmsCorpus, OurWriterStillBuildsOurRows) {
    for (const Group& g : *groups_) {
        const Row& first = g.rows.front();
        if (first.origin != "ours")
            continue;
        SCOPED_TRACE(first.id);
        if (first.ems.empty()) {
            for (const Row& r : g.rows) {
                std::string pdu;
                ASSERT_TRUE(corpus::BuildRowPdu(r, pdu));
                EXPECT_EQ(pdu, r.pdu);
            }
            continue;
        }
        // A message with elements cannot be rebuilt row by row, since the packer decides where the
        // text is cut. The rows' texts are joined, the message is packed once, and its parts are
        // compared in order.
        QString text;
        for (const Row& r : g.rows)
            text += r.text;
        std::string error;
        EmsDataPtr ems = corpus::BuildEms(first.coding, text, first.ems, error);
        ASSERT_TRUE(ems) << error;
        // The stored reference has to be used again or the bytes would differ. In a header 00 03
        // 2A 02 01 the leading 0 marks concatenation and index 2 gives 2A. Other headers give 0.
        const uint8_t reference = first.udh.size() >= 5 && first.udh[0] == 0 ? static_cast<uint8_t>(first.udh[2]) : 0;
        std::vector<std::string> pdus;
        ASSERT_TRUE(corpus::BuildEmsPdus(ems.get(), reference, first.number, pdus));
        ASSERT_EQ(pdus.size(), g.rows.size());
        for (size_t i = 0; i < pdus.size(); ++i)
            EXPECT_EQ(pdus[i], g.rows[i].pdu) << i;
    }
}

TEST_F(SmsCorpus, PartsJoinToTheMessageTextAndElements) {
    for (const Group& g : *groups_) {
        const Row& first = g.rows.front();
        // A single part without elements has nothing to join.
        if (g.rows.size() == 1 && first.ems.empty())
            continue;
        SCOPED_TRACE(first.id);
        SmsFields joined;
        QString text;
        for (const Row& r : g.rows) {
            SmsFields part;
            ASSERT_TRUE(DecodeSmsPdu(part, r.pdu));
            ASSERT_EQ(part.segments.size(), 1u);
            joined.coding = part.coding;
            joined.udhi = joined.udhi || part.udhi;
            joined.segments.push_back(part.segments.front());
            text += r.text;
        }
        // Decoding moves the content from the segments into ems, so the segment list must be empty
        // afterwards.
        ASSERT_TRUE(SmsDecodeSegments(joined));
        ASSERT_TRUE(joined.ems);
        EXPECT_TRUE(joined.segments.empty());
        EXPECT_EQ(emstest::Text(joined.ems.get()), text);
        EXPECT_EQ(corpus::DescribeEms(joined.ems.get()), first.ems);
        // And the rebuilt message packs into as many segments again.
        EXPECT_EQ(joined.ems->segmentCount, g.rows.size());
    }
}

// The range alone is not enough: a capital counts only if GsmTextNeedsWide holds for that one
// character by itself.
bool HoldsGreekCapital(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x0391 && c.unicode() <= 0x03A9 && GsmTextNeedsWide(QString(c)))
            return true;
    }
    return false;
}

// gammu's Greek messages, decoded by us, kept in a record, reloaded and
// rebuilt: we read the same text each time, and gammu reads it in the
// rebuilt PDUs.
TEST_F(SmsCorpus, GammusGreekTextSurvivesTheRecordAndGammuReadsItRebuilt) {
    std::vector<std::string> rebuilt;
    std::vector<QString> texts;
    for (const Group& g : *groups_) {
        for (const Row& r : g.rows) {
            if (r.origin != "gammu" || !HoldsGreekCapital(r.text))
                continue;
            SCOPED_TRACE(r.id);
            SmsFields m;
            ASSERT_TRUE(DecodeSmsPdu(m, r.pdu));
            std::stringstream record;
            WriteSmsRecord(record, m);
            SmsFields back;
            ReadSmsRecord(record, back);
            ASSERT_TRUE(record);
            EXPECT_EQ(TextOf(back), r.text);
            ASSERT_TRUE(back.EmsObject());
            EXPECT_EQ(emstest::Text(back.EmsObject()), r.text);
            std::string pdu;
            // The rebuilt PDU is a SUBMIT whatever the row's layout was, so only the text is
            // compared from here on.
            ASSERT_TRUE(BuildSubmitPdu(back, SmsSettings{}, pdu));
            SmsFields again;
            ASSERT_TRUE(DecodeSmsPdu(again, pdu));
            EXPECT_EQ(TextOf(again), r.text);
            // Both lists grow together, so index i means the same message in each when gammu's
            // answers are compared.
            rebuilt.push_back(pdu);
            texts.push_back(r.text);
        }
    }
    ASSERT_GE(rebuilt.size(), 14u) << "each capital alone, two mixed, and two parts of a long message";
    QJsonArray decoded;
    // Our own round trips are finished by now, so they are tested even where python3-gammu is not
    // installed.
    if (smsgammu::DecodeWithGammu(rebuilt, decoded) == smsgammu::GammuRun::kNotInstalled)
        GTEST_SKIP() << "python3-gammu is not installed";
    ASSERT_EQ(decoded.size(), static_cast<qsizetype>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(smsgammu::GammuText(decoded, static_cast<int>(i), 1), texts[i]) << i;
}

}  // namespace
