#pragma once
// The program's own window messages between the shell, the pages, the agent
// and the connection manager, by number, over the platform's message windows.
//
// A number means something only to the window that receives it: 1031, 1124,
// 1126 and 1130 have several meanings, so receivers only test numbers meant
// for them. A message that hands over an SMSMessage hands over its ownership;
// one that carries a reference-counted object (a reply, a report value, the
// cell broadcast info) carries one reference that the receiver releases on
// every path. The posting helpers below give the payload back when the
// window is gone, or when the message is dropped before delivery.

#include "modem/agent/agent_types.h"  // WM_AGENT_URC, WM_AGENT_REPLY, MakeReplyWParam
#include "modem/agent/heap_object.h"  // PostCounted, ReleaseLParam
#include "platform/msg_window.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

class SMSMessage;

// ---- the shell and the pages ----
constexpr twl::UINT WM_BAR_COMMAND = 1026;           // sent: command id, screen x of the button
constexpr twl::UINT WM_IDLE_REFRESH = 1027;          // sent: 0, 0
constexpr twl::UINT WM_AGENT_CLOSED = 1031;          // posted to the exit wait dialog: (result << 16), response or 0
constexpr twl::UINT WM_EDITOR_SEND_EXISTING = 1030;  // posted: list index, owned SMSMessage
constexpr twl::UINT WM_EDITOR_SEND_NEW = 1031;       // posted: -1, owned SMSMessage (storage "PC")
constexpr twl::UINT WM_EDITOR_SAVE_NEW = 1032;       // posted: folder, owned SMSMessage
constexpr twl::UINT WM_EDITOR_SAVE_EXISTING = 1033;  // posted: list index, owned SMSMessage
constexpr twl::UINT WM_OP_STORED = 1036;             // sent: folder, owned SMSMessage or 0
constexpr twl::UINT WM_OP_REPLACED = 1037;           // posted: list index or -1, owned SMSMessage or 0
constexpr twl::UINT WM_EMS_EDIT_CHANGED = 1050;      // sent: 1, 0
constexpr twl::UINT WM_CLOSE_POPUP = 1129;           // posted: popup code or close code, 0
constexpr twl::UINT WM_PHONEBOOK_READY = 1150;       // posted: 0, ready value
constexpr twl::UINT WM_CONTACTS_CHANGED = 1152;      // posted: 0, 0
constexpr twl::UINT WM_LIST_BUSY_BEGIN = 1155;       // sent: 0, 0
constexpr twl::UINT WM_LIST_BUSY_END = 1156;         // sent: 0, 0
constexpr twl::UINT WM_BUTTON_HOVER = 1161;          // posted or sent: 0, 0
constexpr twl::UINT WM_TRAY_CALLBACK = 1164;         // posted: icon id 519, mouse message
constexpr twl::UINT WM_PAGE_IDLE_STATE = 1168;       // sent: 0 message / 1 phonebook page, 0 busy / 1 idle
constexpr twl::UINT WM_CONTACTS_EDITED = 1169;       // posted: 0, 1
constexpr twl::UINT WM_WAIT_CONN_DOWN = 1171;        // posted: 0 dial-up / 2 network interface, 0
constexpr twl::UINT WM_SMS_WRITE_FAILED = 1172;      // posted: 0, 0
constexpr twl::UINT WM_CBS_INFO = 1173;              // posted: 0, reference-counted GetCBSInfo reply
constexpr twl::UINT WM_SUBPANEL_NOTIFY = 1224;       // sent: code 1-10, sub-panel or data
constexpr twl::UINT WM_DTMF_CONFIRM = 301;           // sent: 1 yes / 0 no, 0
constexpr twl::UINT WM_COMMAND = 273;                // sent: page command 32771-32776, 0
constexpr twl::UINT WM_NCACTIVATE = 134;             // posted: 1, 0

// ---- chosen by windows for the agent and the connection manager ----
constexpr twl::UINT WM_AGENT_REPLY_A = 1124;        // reports 0 and 1, debug replies
// WM_AGENT_URC (1125) and WM_AGENT_REPLY (1126) come from the agent's header.
constexpr twl::UINT WM_AGENT_REPLY_SS = 1127;       // supplementary-service replies (ids 19-28)
constexpr twl::UINT WM_WIFI_PAGE_STATE = 4745;      // type mask 0x200
constexpr twl::UINT WM_CONN_STATE_PPP = 7300;       // dial-up type; code 1 state, 9 connected
constexpr twl::UINT WM_CONN_STATE_NDIS = 7301;      // network-interface type
constexpr twl::UINT WM_NET_TYPE = 7304;             // report 12
constexpr twl::UINT WM_SUSPEND_DONE = 7305;         // reply of CBrenvik::Suspend
constexpr twl::UINT WM_CONNPAGE_CONN_STATE = 7752;  // type mask 0xFFFFFFFF
constexpr twl::UINT WM_SETIP_RESULT = 7753;         // 0 success / 1 failure, 0
constexpr twl::UINT WM_CONNSHEET_PPP_STATE = 8751;  // type mask 0x100; code 32 only

// The page commands of WM_COMMAND.
constexpr int kFirstPageCommand = 32771;
constexpr int kLastPageCommand = 32776;

// What lParam of a message carries.
enum class Payload {
    Value,       // a plain value (or nothing)
    OwnedSms,    // an SMSMessage the receiver owns and deletes (or 0)
    RefCounted,  // a CRefCounted object with one reference for the receiver (or 0)
};

enum class Delivery { Sent, Posted, Either };

struct PrivateMessage {
    std::string_view name;
    twl::UINT number;
    Delivery delivery;
    Payload payload;
};

// Every message of the list above, in the order given there.
std::span<const PrivateMessage> PrivateMessages();
// The message of that name, or null.
const PrivateMessage* FindPrivateMessage(std::string_view name);

// Posts a message that hands over an SMSMessage. When the window is gone, or
// the message is dropped before it is handled, the message is deleted. True
// when the message was queued.
bool PostOwnedSms(twl::HWND hwnd, twl::UINT msg, twl::WPARAM wParam, std::unique_ptr<SMSMessage> sms);
// Sends such a message from the window's own thread (where it is handled at
// once); the receiver takes the message over. When the window is gone the
// message is deleted and 0 returned.
twl::LRESULT SendOwnedSms(twl::HWND hwnd, twl::UINT msg, twl::WPARAM wParam, std::unique_ptr<SMSMessage> sms);
// The receiver's side: ownership of the SMSMessage in lParam (null for 0).
std::unique_ptr<SMSMessage> TakeOwnedSms(twl::LPARAM lParam);

// Posts msg by its description. An owned SMSMessage in lParam passes to the
// receiver, or is deleted when the window is gone or the message dropped. A
// reference-counted object gets one reference added for the receiver
// (PostCounted), given back in those cases; the caller's own reference stays
// the caller's. True when queued.
bool PostPrivate(twl::HWND hwnd, const PrivateMessage& msg, twl::WPARAM wParam, twl::LPARAM lParam);
