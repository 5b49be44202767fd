#pragma once
// The message page inside the program against the modem simulator, set for
// steps through the modem's memories: "stored before" at 1, three received
// messages at 2 to 4 and two messages stored unsent at 5 and 6, with helpers
// that select rows and read what the SIM and the folders hold.

#include "message_program_fixture.h"

#include "app/exit_signals.h"

#include "pages/message/sms_list.h"
#include "pages/message/sms_texts.h"

#include <csignal>
#include <map>

namespace modem_steps {

using msgtest::CountOf;
using msgtest::Pump;

inline const QString kDeleteQuestion = QStringLiteral("Do you want to delete the message(s)?");

// A message stored unsent, as a SUBMIT PDU (hex) the simulator keeps.
inline std::string SubmitPdu(const QString& text) {
    SMSMessage m;
    m.SetNumber(QStringLiteral("+4915550177"));
    m.SetTextW(text, 0);
    std::string pdu;
    EXPECT_TRUE(BuildSubmitPdu(m.fields(), SmsSettings{}, pdu));
    return pdu;
}

inline modemsim::SmsRecord Stored(int stat, const std::string& pdu) {
    return {stat, pdu, modemsim::tpduLength(*modemsim::hexDecode(pdu))};
}

class MessageModemSteps : public msgtest::MessageProgramTest {
protected:
    MessageModemSteps() { expectedDownload = 4; }
    // "stored before" at 1, three received messages at 2 to 4, and two
    // messages stored unsent at 5 and 6 (the handset Outbox).
    void StoreBeforeStart() override {
        for (const char* text : {"one", "two", "three"})
            ASSERT_GT(sim->receiveText("+4915550123", text), 0);
        sim->withState([](modemsim::ModemState& st) {
            st.sms.messages[5] = Stored(2, SubmitPdu(QStringLiteral("unsent refused")));
            st.sms.messages[6] = Stored(2, SubmitPdu(QStringLiteral("unsent no room")));
            return 0;
        });
    }
    void SetUp() override {
        msgtest::MessageProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        ShowPage();
    }
    FolderStore* Folder(int k) const { return page->Tree()->BuiltIn()[k]; }
    bool Idle() const {
        return page->BusyCount() == 0 && !page->Downloading() && !page->OperationRunning() &&
               !page->Core().Receiver()->Reading();
    }
    static SMSMessage* Find(FolderStore* folder, const QString& text) {
        SMSMessage* found = nullptr;
        folder->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
            QString t;
            m->GetTextW(t);
            if (t == text)
                found = m;
        });
        return found;
    }
    // How often every built-in message folder lists the text.
    int Listed(const QString& text) const {
        int n = 0;
        for (int k = msg::kHandsetInbox; k <= msg::kTrashFolder; ++k)
            n += Folder(k) ? CountOf(*Folder(k), text) : 0;
        return n;
    }
    // The SIM's locations with the text each holds.
    std::map<int, QString> SimTexts() const {
        const auto pdus = sim->withState([](modemsim::ModemState& st) {
            std::map<int, std::string> out;
            for (const auto& [index, record] : st.sms.messages)
                out[index] = record.pdu;
            return out;
        });
        std::map<int, QString> out;
        for (const auto& [index, pdu] : pdus) {
            SMSMessage m;
            DecodeSmsPdu(m.fields(), pdu);
            QString t;
            m.GetTextW(t);
            out[index] = t;
        }
        return out;
    }
    int SimCount(const QString& text) const {
        int n = 0;
        for (const auto& [index, t] : SimTexts())
            n += t == text ? 1 : 0;
        return n;
    }
    // Shows the folder with the messages of these texts selected.
    void Select(FolderStore* folder, const std::vector<QString>& texts) {
        page->SelectFolder(folder);
        page->List()->clearSelection();
        bool first = true;
        for (const QString& text : texts) {
            SMSMessage* m = Find(folder, text);
            ASSERT_NE(m, nullptr) << text.toStdString();
            const int row = page->List()->RowOf(m);
            ASSERT_GE(row, 0);
            if (first)
                twl::ListSelectOnly(page->List(), row);
            else
                page->List()->topLevelItem(row)->setSelected(true);
            first = false;
        }
    }
    // SIGTERM while the modem's answer is held back; the answer comes once
    // the program has stopped waiting for it (or has ended).
    void SignalExit() {
        ExitSignals watch([this](int) { frame->RequestExit("SIGTERM"); });
        ASSERT_TRUE(watch.Installed());
        ::testing::internal::CaptureStderr();
        ::raise(SIGTERM);
        Pump([&] { return frame->Closed() || !page->OperationRunning(); }, 60000);
        sim->releaseWithheld();
        const bool closed = Pump([&] { return frame->Closed(); }, 120000);
        const std::string told = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(closed) << told;
    }
    // The SIM goes and comes back holding what set leaves in it; the
    // program has read it again.
    void SimOutAndIn(const std::function<void(modemsim::ModemState&)>& set) {
        sim->removeSim();
        ASSERT_TRUE(Pump([&] { return !page->SmsServiceReady() && Idle(); }));
        sim->withState([&](modemsim::ModemState& st) {
            set(st);
            return 0;
        });
        const size_t from = sim->commandCount();
        sim->insertSim();
        ASSERT_TRUE(Pump([&] {
            return sim->waitForCommand("AT+CMGR", 0, from) && page->SmsServiceReady() && Idle() &&
                   page->Reading() == nullptr;
        }, 60000));
    }
};

}  // namespace modem_steps
