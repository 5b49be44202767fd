#pragma once
// The window messages the frame, the view and the wait dialog receive from
// the agent, the connection manager and each other.

#include "platform/msg_window.h"

constexpr twl::UINT WM_IDLE_REFRESH = twl::WM_USER + 3;      // 1027
constexpr twl::UINT WM_AGENT_CLOSED = twl::WM_USER + 7;      // 1031
constexpr twl::UINT WM_AGENT_REPLY_A = twl::WM_USER + 100;   // 1124
constexpr twl::UINT WM_TRAY_CALLBACK = twl::WM_USER + 140;   // 1164
constexpr twl::UINT WM_WAIT_CONN_DOWN = twl::WM_USER + 147;  // 1171
constexpr twl::UINT WM_CONN_STATE_PPP = 7300;
constexpr twl::UINT WM_CONN_STATE_NDIS = 7301;
constexpr twl::UINT WM_NET_TYPE = 7304;
constexpr twl::UINT WM_SUSPEND_DONE = 7305;

// The page commands of the View menu, the toolbar and the tray menu.
constexpr int ID_PAGE_MAIN = 32771;
constexpr int ID_PAGE_CALL_HISTORY = 32772;
constexpr int ID_PAGE_PHONEBOOK = 32773;
constexpr int ID_PAGE_MESSAGE = 32774;
constexpr int ID_PAGE_CONNECTION = 32775;
constexpr int ID_PAGE_SETTINGS = 32776;
constexpr int kPageCount = 6;

// Tray menu commands.
constexpr int ID_TRAY_OPEN = 32902;
constexpr int ID_TRAY_ABOUT = 32903;
constexpr int ID_TRAY_PAGE_FIRST = 32904;  // .. 32909, the pages in order
constexpr int ID_TRAY_EXIT = 32910;

// Connection types and states of the connection manager.
constexpr int CONN_TYPE_DIALUP = 0;
constexpr int CONN_TYPE_WIFI = 1;
constexpr int CONN_TYPE_NDIS = 2;
constexpr int CONN_STATE_CONNECTED = 9;
constexpr int CONN_CODE_STATE = 1;
