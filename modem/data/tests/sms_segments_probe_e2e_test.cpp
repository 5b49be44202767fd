// A stored EMS message (its segments its content, as the data file loads
// it) sent and stored against the modem simulator, through a real
// Connection: whatever the modem answers, the message keeps the very
// segments it was loaded with, and its record reads back to them.

#include "modem/data/sms_message.h"

#include "modem/data/sms_pdu.h"
#include "modem/data/sms_record.h"
#include "modem/link/connection.h"
#include "platform/paths.h"

#include "ems_test_util.h"
#include "tools/modemsim/simulator.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace segments_e2e_probe {

// Runs one multi-part EMS message through sending and storing, with both accepted and refused
// outcomes, and checks each time that its fields are untouched. The fixture starts a simulator and
// opens a Connection on its control port; each case then adjusts the simulator, builds a fresh
// message through Reloaded and performs one operation. All cases share that simulator and
// connection, so the loop clears the sent list and the rules after each pass.
QString Repeat(const QString& unit, int n) {
    QString out;
    for (int i = 0; i < n; ++i)
        out += unit;
    return out;
}

class StoredEmsE2e : public testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        // The variable has to be set before the reset, so that a program directory looked up
        // afterwards comes from the temporary home. The final 1 replaces a value already in the
        // environment.
        setenv("TWL_HOME", QFile::encodeName(home_.path()).constData(), 1);
        twl::ResetProgramDirForTests();
        emstest::EnsureLibrary();
        modemsim::Options options;
        options.voiceTone = false;
        sim = std::make_unique<modemsim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        sim->setRegistration(1);
        ASSERT_TRUE(conn.Conn_Init(sim->controlPortPath().c_str(), nullptr, 1));
        ASSERT_EQ(conn.SetDCEEcho(false), 0);
        ASSERT_EQ(conn.SetErrorFormat(1), 0);
    }
    // Runs even when an assertion in SetUp failed, so sim may still be null here, which reset()
    // accepts. The connection closes first, while the simulator behind its port still exists.
    void TearDown() override {
        conn.Conn_DeInit();
        sim.reset();
        unsetenv("TWL_HOME");
        twl::ResetProgramDirForTests();
    }
    void SetCapacities(int simCapacity, int meCapacity) {
        sim->withState([&](modemsim::ModemState& st) {
            st.sms.simCapacity = simCapacity;
            st.sms.meCapacity = meCapacity;
        });
    }
    std::vector<std::string> Sent() {
        return sim->withState([](modemsim::ModemState& st) { return st.sms.sent; });
    }
    QTemporaryDir home_;
    std::unique_ptr<modemsim::Simulator> sim;
    // Declared last, so it is destroyed before the simulator and the temporary directory.
    Connection conn;
};

// A message with an EMS object of the text, saved to its record and loaded
// back: its segments are its content.
void Reloaded(const QString& text, SMSMessage& back) {
    SMSMessage m;
    m.SetNumber(QStringLiteral("+4915550199"));
    EmsDataPtr ems = MakeEmsData(0);
    ASSERT_TRUE(ems);
    ASSERT_EQ(emstest::Add(ems.get(), text), 0);
    // release() hands the object over to the message, so the unique_ptr no longer deletes it.
    m.AttachEms(ems.release());
    std::ostringstream out;
    WriteSmsRecord(out, m.fields());
    std::istringstream in(out.str());
    ReadSmsRecord(in, back.fields());
    ASSERT_TRUE(in);
    ASSERT_TRUE(back.fields().segmentsHoldEms);
    // At least two segments are needed: the refusal at the second part and the SIM with room for
    // one both depend on it.
    ASSERT_GT(back.fields().segments.size(), 1u);
}

TEST_F(StoredEmsE2e, AStoredMessageKeepsItsSegmentsWhateverTheModemAnswers) {
    // 7 characters times 30 gives 210, more than the 160 that fit a single 7-bit SMS.
    const QString text = Repeat(QStringLiteral("stored "), 30);
    struct Case {
        const char* name;
        std::function<void(StoredEmsE2e&)> modem;
        std::function<bool(StoredEmsE2e&, SMSMessage&, int&)> operation;
        bool succeeds;
    };
    const Case cases[] = {
        {"sent", [](StoredEmsE2e&) {},
         [](StoredEmsE2e& t, SMSMessage& m, int& err) { return m.send(&t.conn, err); }, true},
        {"send refused at the second part",
         [](StoredEmsE2e& t) {
             modemsim::Rule refuse;
             refuse.match = "AT+CMGS";
             // Lets the first AT+CMGS through, so the error meets a message that is already partly
             // sent.
             refuse.skip = 1;
             refuse.replace = "\r\n+CMS ERROR: 38\r\n";
             t.sim->addRule(refuse);
         },
         [](StoredEmsE2e& t, SMSMessage& m, int& err) { return m.send(&t.conn, err); }, false},
        {"stored into the modem", [](StoredEmsE2e& t) { t.SetCapacities(2, 10); },
         [](StoredEmsE2e& t, SMSMessage& m, int& err) { return m.write(&t.conn, QStringLiteral("ME"), err); },
         true},
        {"stored into a full SIM", [](StoredEmsE2e& t) { t.SetCapacities(1, 0); },
         [](StoredEmsE2e& t, SMSMessage& m, int& err) { return m.write(&t.conn, QStringLiteral("SM"), err); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SMSMessage m;
        Reloaded(text, m);
        // A failed ASSERT inside Reloaded returns only from that helper, so the test has to stop
        // itself here.
        if (HasFatalFailure())
            return;
        // Copied before the operation, as the reference for both the live message and its saved
        // record.
        const SmsSegments loaded = m.fields().segments;
        const uint8_t udhi = m.fields().udhi;
        c.modem(*this);
        int err = -1;
        EXPECT_EQ(c.operation(*this, m, err), c.succeeds) << err;
        if (c.succeeds) {
            // Every part reached the modem: sent, or stored at a location each.
            const size_t parts = std::string(c.name) == "sent" ? Sent().size() : m.GetIndexList().size();
            EXPECT_EQ(parts, loaded.size());
        }

        EXPECT_EQ(m.fields().segments, loaded) << "the stored content changed";
        EXPECT_EQ(m.fields().udhi, udhi);
        EXPECT_TRUE(m.fields().segmentsHoldEms);
        // No EMS object is held in the fields, yet GetEmsData still gives the full text, so the
        // segments remain the content.
        EXPECT_FALSE(m.fields().ems);
        ASSERT_NE(m.GetEmsData(), nullptr);
        EXPECT_EQ(emstest::Text(m.GetEmsData()), text);

        std::ostringstream out;
        WriteSmsRecord(out, m.fields());
        std::istringstream in(out.str());
        SMSMessage back;
        ReadSmsRecord(in, back.fields());
        ASSERT_TRUE(in);
        EXPECT_EQ(back.fields().segments, loaded) << "the saved content changed";
        // Parts left over, such as the one accepted before the refusal, would otherwise count
        // towards a later case's Sent().
        sim->withState([](modemsim::ModemState& st) { st.sms.sent.clear(); });
        sim->clearRules();
    }
}

}  // namespace segments_e2e_probe
