#pragma once
// The message tests' fixture against the modem simulator: the real agent on
// a manual loop, registered on the simulated network, with its message
// requests made through the page's adapter.

// The simulator first: Qt's headers define "emit" as a macro, which its
// member of that name must not meet.
#include "tools/modemsim/simulator.h"
#include "tools/modemsim/at_text.h"
#include "tools/modemsim/sms_pdu.h"

#include "ems_test_util.h"
#include "modem/agent/session/brenvik.h"
#include "modem/agent/tests/agent_test_util.h"
#include "modem/agent/urc_units.h"
#include "modem/data/ems_lib.h"
#include "modem/link/connection.h"
#include "pages/message/agent_requests.h"
#include "pages/message/new_message_receiver.h"
#include "pages/message/operation_chain.h"
#include "pages/message/read_chain.h"
#include "pages/message/send_chain.h"
#include "message_texts.h"
#include "sms_gammu.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>

namespace msgtest {

using agent_test::Posted;
using agent_test::Recorder;

inline constexpr twl::UINT kUrc = 3002;
inline const QString kPort = QStringLiteral("\\\\.\\COM2");

class MessageSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        emstest::EnsureLibrary();
        sim = std::make_unique<modemsim::Simulator>();
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        setenv("TWL_DEV_ROOT", sim->devRoot().c_str(), 1);
        agent = std::make_unique<CBrenvik>(loop, conn);
        agent->Initialize(QString(), 0, {}, {}, {}, {}, -1);
        for (const int id : {URC_SYSSTATE, URC_CMTI, URC_CBM, URC_ETWS})
            agent->RegisterURC(id, rec.hwnd(), kUrc);
        agent->Initialize(kPort, 0, {}, {}, QStringLiteral("IP"), QStringLiteral("internet"), 0);
        requests = std::make_unique<msg::AgentSmsRequests>(*agent, loop, [this](const msg::SmsReply& r) { replies.push_back(r); });
        ASSERT_TRUE(Pump([&] { return agent->State() > SYS_NETREADY; })) << "registered";
        ASSERT_TRUE(sim->waitForCommand("AT+CCWE=1", 10000)) << "start-up done";
    }
    void TearDown() override {
        requests.reset();
        agent.reset();
        loop.RunPending();
        rec.Clear();
        sim->stop();
        unsetenv("TWL_DEV_ROOT");
    }

    template <class Pred>
    bool Pump(Pred pred, int realMs = 20000) {
        return loop.RunUntil(pred, realMs);
    }
    // The message service set up as the page does when it is ready.
    void ConfigureSms() {
        const size_t from = sim->commandCount();
        ASSERT_EQ(agent->ConfigSMS(rec.hwnd(), 3001, 20, 0), 0);
        ASSERT_TRUE(sim->waitForCommand("AT+CNMI", 10000, from));
        ASSERT_TRUE(Pump([&] { return !rec.With(3001).empty(); }));
    }
    // The next reply, taken off the list.
    std::optional<msg::SmsReply> Next() {
        if (!Pump([&] { return !replies.empty(); }))
            return std::nullopt;
        msg::SmsReply r = replies.front();
        replies.erase(replies.begin());
        return r;
    }
    // Report values of one id, taken off the recorder.
    template <class T>
    std::vector<T> Reports(int id) {
        std::vector<T> out;
        for (const Posted& p : rec.With(kUrc))
            if (static_cast<int>(p.wParam) == id && p.lParam)
                out.push_back(p.As<CUrcType<T>>()->m_value);
        return out;
    }

    // 300 characters: two parts.
    static QString LongText() {
        QString text;
        for (int i = 0; i < 30; ++i)
            text += QStringLiteral("Line %1 ok. ").arg(i, 2, 10, QLatin1Char('0'));
        text.truncate(300);
        return text;
    }
    // The simulator received the text in two parts for +4915550101 and for
    // +4915550102, as python3-gammu decodes them.
    void ExpectLongTextSentToBoth(const QString& text) {
        const std::vector<std::string> pdus = sim->withState([](modemsim::ModemState& st) { return st.sms.sent; });
        ASSERT_EQ(pdus.size(), 4u) << "two parts per recipient";
        QJsonArray decoded;
        if (smsgammu::DecodeWithGammu(pdus, decoded) == smsgammu::GammuRun::kNotInstalled)
            GTEST_SKIP() << "python3-gammu is not installed";
        ASSERT_EQ(decoded.size(), 4);
        EXPECT_EQ(smsgammu::GammuText(decoded, 0, 2), text);
        EXPECT_EQ(smsgammu::GammuText(decoded, 2, 2), text);
        EXPECT_EQ(decoded[0].toObject()[QStringLiteral("number")].toString(), QStringLiteral("+4915550101"));
        EXPECT_EQ(decoded[2].toObject()[QStringLiteral("number")].toString(), QStringLiteral("+4915550102"));
    }
    // A 16 x 16 picture and a melody before the text, as one received segment.
    static EmsDataPtr PictureAndMelody(const char* text) {
        const std::string melody = "BEGIN:IMELODY\r\nMELODY:c2d2e2\r\nEND:IMELODY\r\n";
        std::string header;
        header += '\x11';
        header += char(33);
        header += '\x00';
        for (int i = 0; i < 32; ++i)
            header += char(i % 2 ? 0x0F : 0xF0);
        header += '\x0C';
        header += char(melody.size() + 1);
        header += '\x00';
        header += melody;
        EmsDataPtr ems = MakeEmsData(0);
        if (ems && emstest::Unpack(ems.get(), {char(header.size()) + header + text}, true) != kEmsOk)
            ems.reset();
        return ems;
    }
    // The EMS object holds a picture and a melody.
    static void ExpectPictureAndMelody(const EmsData* ems) {
        std::vector<int> types;
        for (const EmsObject* o : emstest::Objects(ems))
            types.push_back(o->type);
        EXPECT_NE(std::find(types.begin(), types.end(), kEmsPicture), types.end()) << "the picture survives";
        EXPECT_NE(std::find(types.begin(), types.end(), kEmsUserMelody), types.end()) << "the melody survives";
    }
    // The modem holds only these received messages: location -> (stat, text).
    void HoldOnly(const std::map<int, std::pair<int, QString>>& messages) {
        sim->withState([&](modemsim::ModemState& st) {
            st.sms.messages.clear();
            for (const auto& [index, message] : messages) {
                const std::string pdu = msgtest::DeliverPdu(message.second);
                st.sms.messages[index] = {message.first, pdu, modemsim::tpduLength(*modemsim::hexDecode(pdu))};
            }
            return 0;
        });
    }
    // Each listed message's status, by its text.
    static std::map<QString, int> StatusByText(FolderStore& folder) {
        std::map<QString, int> status;
        folder.ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
            QString text;
            m->GetTextW(text);
            status[text] = m->GetStatus();
        });
        return status;
    }
    // Downloads both memories through the chain; after each read reply.
    // answer, when given, hands each read's reply to the chain in its place
    // (false: the download goes no further).
    void ReadBack(msg::ReadChain& read, const std::function<void()>& afterRead = {},
                  const std::function<bool(const msg::SmsReply&)>& answer = {}) {
        ASSERT_TRUE(read.Prepare());
        for (int i = 0; i < 3; ++i) {
            const auto r = Next();
            ASSERT_TRUE(r);
            if (r->cookie != 2)
                read.OnCount(r->result == 0, r->values);
        }
        read.Start();
        while (!read.Finished()) {
            const auto r = Next();
            ASSERT_TRUE(r);
            if (r->id == msg::kReqCount) {
                read.OnRecount(r->result == 0, r->values);
                continue;
            }
            if (!answer)
                read.OnReadReply(r->ok != 0);
            else if (!answer(*r))
                return;
            if (afterRead)
                afterRead();
        }
    }

    twl::ManualLoop loop;
    Connection conn;
    Recorder rec{loop};
    std::unique_ptr<modemsim::Simulator> sim;
    std::unique_ptr<CBrenvik> agent;
    std::unique_ptr<msg::AgentSmsRequests> requests;
    std::vector<msg::SmsReply> replies;
};

// The list's side of a store: every failure is a test failure.
struct StoreOwner : msg::OperationOwner {
    bool SmsReady() override { return true; }
    int PcMessageCount() override { return 0; }
    void ShowError(const QString& t) override { ADD_FAILURE() << t.toStdString(); }
    void Added(FolderStore*, SMSMessage*) override {}
    void Removed(FolderStore*, SMSMessage*) override {}
    void Changed(SMSMessage*) override {}
    void KeepUnwritten(std::unique_ptr<SMSMessage>, const QString& t) override { ADD_FAILURE() << t.toStdString(); }
    void Ended() override { ended = true; }
    bool ended = false;
};

}  // namespace msgtest
