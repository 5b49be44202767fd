/*
 * Pairs the name of a window message with its number, its delivery and the kind of payload its
 * lParam carries, and moves payloads through the message queue without losing or doubling their
 * owner. PostPrivate reads an entry's payload kind and picks the route. An SMSMessage travels as a
 * raw pointer: PostOwnedSms and SendOwnedSms let go of it on the way out, and TakeOwnedSms wraps
 * it again on the other side.
 */
#include "app/core/private_messages.h"

#include "modem/data/sms_message.h"

namespace {

using D = Delivery;
using P = Payload;

// Looked up by name because numbers repeat: WM_AGENT_CLOSED and WM_EDITOR_SEND_NEW are both 1031,
// yet one carries a counted object and the other an owned SMSMessage.
constexpr PrivateMessage kMessages[] = {
    {"WM_BAR_COMMAND", WM_BAR_COMMAND, D::Sent, P::Value},
    {"WM_IDLE_REFRESH", WM_IDLE_REFRESH, D::Sent, P::Value},
    {"WM_AGENT_CLOSED", WM_AGENT_CLOSED, D::Posted, P::RefCounted},
    {"WM_EDITOR_SEND_EXISTING", WM_EDITOR_SEND_EXISTING, D::Posted, P::OwnedSms},
    {"WM_EDITOR_SEND_NEW", WM_EDITOR_SEND_NEW, D::Posted, P::OwnedSms},
    {"WM_EDITOR_SAVE_NEW", WM_EDITOR_SAVE_NEW, D::Posted, P::OwnedSms},
    {"WM_EDITOR_SAVE_EXISTING", WM_EDITOR_SAVE_EXISTING, D::Posted, P::OwnedSms},
    {"WM_OP_STORED", WM_OP_STORED, D::Sent, P::OwnedSms},
    {"WM_OP_REPLACED", WM_OP_REPLACED, D::Posted, P::OwnedSms},
    {"WM_EMS_EDIT_CHANGED", WM_EMS_EDIT_CHANGED, D::Sent, P::Value},
    {"WM_CLOSE_POPUP", WM_CLOSE_POPUP, D::Posted, P::Value},
    {"WM_PHONEBOOK_READY", WM_PHONEBOOK_READY, D::Posted, P::Value},
    {"WM_CONTACTS_CHANGED", WM_CONTACTS_CHANGED, D::Posted, P::Value},
    {"WM_LIST_BUSY_BEGIN", WM_LIST_BUSY_BEGIN, D::Sent, P::Value},
    {"WM_LIST_BUSY_END", WM_LIST_BUSY_END, D::Sent, P::Value},
    {"WM_BUTTON_HOVER", WM_BUTTON_HOVER, D::Either, P::Value},
    {"WM_TRAY_CALLBACK", WM_TRAY_CALLBACK, D::Posted, P::Value},
    {"WM_PAGE_IDLE_STATE", WM_PAGE_IDLE_STATE, D::Sent, P::Value},
    {"WM_CONTACTS_EDITED", WM_CONTACTS_EDITED, D::Posted, P::Value},
    {"WM_WAIT_CONN_DOWN", WM_WAIT_CONN_DOWN, D::Posted, P::Value},
    {"WM_SMS_WRITE_FAILED", WM_SMS_WRITE_FAILED, D::Posted, P::Value},
    {"WM_CBS_INFO", WM_CBS_INFO, D::Posted, P::RefCounted},
    {"WM_SUBPANEL_NOTIFY", WM_SUBPANEL_NOTIFY, D::Sent, P::Value},
    {"WM_DTMF_CONFIRM", WM_DTMF_CONFIRM, D::Sent, P::Value},
    {"WM_COMMAND", WM_COMMAND, D::Sent, P::Value},
    {"WM_NCACTIVATE", WM_NCACTIVATE, D::Posted, P::Value},
    // Reports carry a value of their own kind (report 0 and 1 values on
    // WM_AGENT_REPLY_A are plain), replies a reference-counted response.
    {"WM_AGENT_REPLY_A", WM_AGENT_REPLY_A, D::Posted, P::Value},
    {"WM_AGENT_URC", WM_AGENT_URC, D::Posted, P::RefCounted},
    {"WM_AGENT_REPLY", WM_AGENT_REPLY, D::Posted, P::RefCounted},
    {"WM_AGENT_REPLY_SS", WM_AGENT_REPLY_SS, D::Posted, P::RefCounted},
    {"WM_WIFI_PAGE_STATE", WM_WIFI_PAGE_STATE, D::Posted, P::Value},
    {"WM_CONN_STATE_PPP", WM_CONN_STATE_PPP, D::Posted, P::Value},
    {"WM_CONN_STATE_NDIS", WM_CONN_STATE_NDIS, D::Posted, P::Value},
    {"WM_NET_TYPE", WM_NET_TYPE, D::Posted, P::Value},
    {"WM_SUSPEND_DONE", WM_SUSPEND_DONE, D::Posted, P::RefCounted},
    {"WM_CONNPAGE_CONN_STATE", WM_CONNPAGE_CONN_STATE, D::Posted, P::Value},
    {"WM_SETIP_RESULT", WM_SETIP_RESULT, D::Posted, P::Value},
    {"WM_CONNSHEET_PPP_STATE", WM_CONNSHEET_PPP_STATE, D::Posted, P::Value},
};

// The clean-up that PostOwnedSms hands over with each post. The returned unique_ptr is a temporary
// nobody keeps, so it frees the object; an lParam of 0 frees nothing.
void DeleteSms(twl::UINT, twl::WPARAM, twl::LPARAM lParam) {
    TakeOwnedSms(lParam);  // deleted at the end of this statement
}

}  // namespace

std::span<const PrivateMessage> PrivateMessages() {
    return kMessages;
}

// Exact, case-sensitive match. The result points into the static table, so it stays valid and must
// not be freed.
const PrivateMessage* FindPrivateMessage(std::string_view name) {
    for (const PrivateMessage& m : kMessages)
        if (m.name == name)
            return &m;
    return nullptr;
}

// Call it once per delivered message: a second call on the same lParam would make a second owner
// and delete the object twice.
std::unique_ptr<SMSMessage> TakeOwnedSms(twl::LPARAM lParam) {
    return std::unique_ptr<SMSMessage>(reinterpret_cast<SMSMessage*>(lParam));
}

bool PostOwnedSms(twl::HWND hwnd, twl::UINT msg, twl::WPARAM wParam, std::unique_ptr<SMSMessage> sms) {
    // Only borrows the pointer; sms has to stay the owner until the post is known to have worked.
    const auto lParam = reinterpret_cast<twl::LPARAM>(sms.get());
    if (!twl::PostMessage(hwnd, msg, wParam, lParam, DeleteSms))
        return false;  // sms still owns it and deletes it here
    // A receiver on another thread may already have deleted the object, so nothing here may look
    // into it after the post.
    sms.release();     // the queue, then the receiver, owns it now
    return true;
}

twl::LRESULT SendOwnedSms(twl::HWND hwnd, twl::UINT msg, twl::WPARAM wParam, std::unique_ptr<SMSMessage> sms) {
    // Tested before release(): once the pointer is given up, nothing on this side would delete the
    // message for a window that is gone.
    if (!twl::IsWindow(hwnd))
        return 0;
    return twl::SendMessage(hwnd, msg, wParam, reinterpret_cast<twl::LPARAM>(sms.release()));
}

bool PostPrivate(twl::HWND hwnd, const PrivateMessage& msg, twl::WPARAM wParam, twl::LPARAM lParam) {
    switch (msg.payload) {
    case Payload::OwnedSms:
        // The caller's pointer is taken over before the post is tried, so the caller must not use
        // or delete it afterwards, even when false comes back.
        return PostOwnedSms(hwnd, msg.number, wParam, TakeOwnedSms(lParam));
    case Payload::RefCounted:
        return PostCounted(hwnd, msg.number, wParam, reinterpret_cast<CRefCounted*>(lParam));
    case Payload::Value:
        break;
    }
    // A plain value owns nothing, so it is posted without a clean-up function.
    return twl::PostMessage(hwnd, msg.number, wParam, lParam);
}
