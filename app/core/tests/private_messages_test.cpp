/*
 * Checks the table of private window messages and the helpers that post or send them with a
 * payload in the lParam. The first test compares names, numbers and payload kinds with a fixed
 * list. The others run a message window on a hand-driven loop whose handler logs what arrives and
 * takes over or releases the payload. Posted messages wait for RunPending, while sent ones reach
 * the handler before the call returns. Payload ownership is followed through delivery, a window
 * destroyed with messages still queued, and a window already gone.
 */
#include "app/core/private_messages.h"

#include "modem/data/sms_message.h"
#include "platform/msg_loop.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

TEST(PrivateMessages, EveryMessageHasItsNumber) {
    // name -> number, as the list of messages gives them.
    const std::map<std::string, twl::UINT> expected = {
        {"WM_BAR_COMMAND", 1026},         {"WM_IDLE_REFRESH", 1027},      {"WM_AGENT_CLOSED", 1031},
        {"WM_EDITOR_SEND_EXISTING", 1030}, {"WM_EDITOR_SEND_NEW", 1031},  {"WM_EDITOR_SAVE_NEW", 1032},
        {"WM_EDITOR_SAVE_EXISTING", 1033}, {"WM_OP_STORED", 1036},        {"WM_OP_REPLACED", 1037},
        {"WM_EMS_EDIT_CHANGED", 1050},    {"WM_CLOSE_POPUP", 1129},       {"WM_PHONEBOOK_READY", 1150},
        {"WM_CONTACTS_CHANGED", 1152},    {"WM_LIST_BUSY_BEGIN", 1155},   {"WM_LIST_BUSY_END", 1156},
        {"WM_BUTTON_HOVER", 1161},        {"WM_TRAY_CALLBACK", 1164},     {"WM_PAGE_IDLE_STATE", 1168},
        {"WM_CONTACTS_EDITED", 1169},     {"WM_WAIT_CONN_DOWN", 1171},    {"WM_SMS_WRITE_FAILED", 1172},
        {"WM_CBS_INFO", 1173},            {"WM_SUBPANEL_NOTIFY", 1224},   {"WM_DTMF_CONFIRM", 301},
        {"WM_COMMAND", 273},              {"WM_NCACTIVATE", 134},         {"WM_AGENT_REPLY_A", 1124},
        {"WM_AGENT_URC", 1125},           {"WM_AGENT_REPLY", 1126},       {"WM_AGENT_REPLY_SS", 1127},
        {"WM_WIFI_PAGE_STATE", 4745},     {"WM_CONN_STATE_PPP", 7300},    {"WM_CONN_STATE_NDIS", 7301},
        {"WM_NET_TYPE", 7304},            {"WM_SUSPEND_DONE", 7305},      {"WM_CONNPAGE_CONN_STATE", 7752},
        {"WM_SETIP_RESULT", 7753},        {"WM_CONNSHEET_PPP_STATE", 8751},
    };
    // Together with the lookups below, equal sizes mean that a message added to the table must be
    // added to this list too.
    EXPECT_EQ(PrivateMessages().size(), expected.size());
    for (const auto& [name, number] : expected) {
        const PrivateMessage* m = FindPrivateMessage(name);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_EQ(m->number, number) << name;
    }
    EXPECT_EQ(FindPrivateMessage("WM_NOTHING"), nullptr);
    EXPECT_EQ(FindPrivateMessage("WM_EDITOR_SEND_NEW")->payload, Payload::OwnedSms);
    EXPECT_EQ(FindPrivateMessage("WM_AGENT_CLOSED")->payload, Payload::RefCounted)
        << "one number, two meanings, each with its own payload";
}

// A reference-counted payload that records its end.
struct Counted : CRefCounted {
    // The counter belongs to the test and must outlive the object, so the end can still be read
    // once the object is gone.
    explicit Counted(int* ended) : ended_(ended) {}
    ~Counted() override { ++*ended_; }
    int* ended_;
};

class PrivateMessagesLoop : public ::testing::Test {
protected:
    void SetUp() override {
        hwnd_ = twl::CreateMessageWindow(loop_, [this](twl::HWND, twl::UINT msg, twl::WPARAM w, twl::LPARAM l) {
            received_.push_back(msg);
            // Branches go by number alone: WM_AGENT_CLOSED is also 1031, so posting it here would
            // have its counted payload taken as an SMS.
            if (msg == WM_EDITOR_SEND_NEW || msg == WM_OP_STORED) {
                // Ownership passes to this pointer, so the message is deleted when the branch
                // ends; only its number is kept.
                std::unique_ptr<SMSMessage> sms = TakeOwnedSms(l);
                texts_.push_back(sms ? sms->GetNumber().toStdString() : "(none)");
            } else if (msg == WM_CBS_INFO) {
                ReleaseLParam(l);
            }
            // Echoing wParam lets a sender tell that the handler ran: 4 comes back as 4.
            return static_cast<twl::LRESULT>(w);
        });
        ASSERT_NE(hwnd_, nullptr);
    }

    static std::unique_ptr<SMSMessage> Sms(const char* number) {
        auto sms = std::make_unique<SMSMessage>();
        sms->SetNumber(QString::fromLatin1(number));
        return sms;
    }

    twl::ManualLoop loop_;
    twl::HWND hwnd_ = nullptr;
    std::vector<twl::UINT> received_;
    std::vector<std::string> texts_;
};

TEST_F(PrivateMessagesLoop, OwnedMessagesReachTheReceiverOrAreDeleted) {
    EXPECT_TRUE(PostOwnedSms(hwnd_, WM_EDITOR_SEND_NEW, static_cast<twl::WPARAM>(-1), Sms("111")));
    EXPECT_EQ(SendOwnedSms(hwnd_, WM_OP_STORED, 4, Sms("222")), 4);
    loop_.RunPending();
    // "222" comes first although posted second, because the send ran the handler at once while
    // "111" was still queued.
    EXPECT_EQ(texts_, (std::vector<std::string>{"222", "111"}));

    // Queued, then the window goes: the drop deletes the message (the leak
    // checker of the sanitizer build sees any that is not).
    EXPECT_TRUE(PostOwnedSms(hwnd_, WM_EDITOR_SEND_NEW, 0, Sms("333")));
    twl::DestroyWindow(hwnd_);
    loop_.RunPending();
    // Posted or sent to a window that is gone.
    EXPECT_FALSE(PostOwnedSms(hwnd_, WM_EDITOR_SEND_NEW, 0, Sms("444")));
    EXPECT_EQ(SendOwnedSms(hwnd_, WM_OP_STORED, 4, Sms("555")), 0);
    // release() leaves the test without a pointer to delete, so the failed post itself has to
    // dispose of the message.
    EXPECT_FALSE(PostPrivate(hwnd_, *FindPrivateMessage("WM_EDITOR_SAVE_NEW"), 0,
                             reinterpret_cast<twl::LPARAM>(Sms("666").release())));
    EXPECT_EQ(texts_.size(), 2u);
}

TEST_F(PrivateMessagesLoop, ReferenceCountedPayloadsAreReleasedOnEveryPath) {
    int ended = 0;
    auto* info = new Counted(&ended);
    const PrivateMessage& cbsInfo = *FindPrivateMessage("WM_CBS_INFO");
    EXPECT_TRUE(PostPrivate(hwnd_, cbsInfo, 0, reinterpret_cast<twl::LPARAM>(info)));
    EXPECT_EQ(info->RefCount(), 2) << "one for the receiver";
    loop_.RunPending();
    EXPECT_EQ(info->RefCount(), 1) << "the receiver released its reference";

    EXPECT_TRUE(PostPrivate(hwnd_, cbsInfo, 0, reinterpret_cast<twl::LPARAM>(info)));
    twl::DestroyWindow(hwnd_);  // dropped before delivery
    // No RunPending comes between, so destroying the window must itself give back the queued
    // reference, taking the count from 2 to 1.
    EXPECT_EQ(info->RefCount(), 1);
    EXPECT_FALSE(PostPrivate(hwnd_, cbsInfo, 0, reinterpret_cast<twl::LPARAM>(info)));
    EXPECT_EQ(info->RefCount(), 1);
    // Drops the reference held since construction, the last one, so the destructor raises ended to
    // 1.
    info->Release();
    EXPECT_EQ(ended, 1);
}

TEST_F(PrivateMessagesLoop, PlainValuesPassAsTheyAre) {
    EXPECT_TRUE(PostPrivate(hwnd_, *FindPrivateMessage("WM_WAIT_CONN_DOWN"), 2, 0));
    loop_.RunPending();
    EXPECT_EQ(received_, std::vector<twl::UINT>{WM_WAIT_CONN_DOWN});
}

}  // namespace
