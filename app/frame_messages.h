#pragma once
// The frame's command ids and the connection manager's numbers it reads;
// the window messages themselves are the program's private messages.

#include "app/core/private_messages.h"
#include "managers/conn_mgr_base.h"

// The page commands of the View menu, the toolbar and the tray menu.
constexpr int ID_PAGE_MAIN = 32771;
constexpr int ID_PAGE_CALL_HISTORY = 32772;
constexpr int ID_PAGE_PHONEBOOK = 32773;
constexpr int ID_PAGE_MESSAGE = 32774;
constexpr int ID_PAGE_CONNECTION = 32775;
constexpr int ID_PAGE_SETTINGS = 32776;
constexpr int kPageCount = 6;

// The pages in order with their menu text: the View menu, the tray menu and
// the page toolbar are made from this one list.
struct PageMenuItem {
    int command;
    const char* text;
};
inline constexpr PageMenuItem kPageMenu[kPageCount] = {
    {ID_PAGE_MAIN, "Mai&n"},         {ID_PAGE_CALL_HISTORY, "&Call History"}, {ID_PAGE_PHONEBOOK, "&Phonebook"},
    {ID_PAGE_MESSAGE, "&Message"}, {ID_PAGE_CONNECTION, "Connec&tion"},   {ID_PAGE_SETTINGS, "&Settings"},
};

// Tray menu commands.
constexpr int ID_TRAY_OPEN = 32902;
constexpr int ID_TRAY_ABOUT = 32903;
constexpr int ID_TRAY_PAGE_FIRST = 32904;  // .. 32909, the pages in order
constexpr int ID_TRAY_EXIT = 32910;

// Connection types and states are the connection manager's; the frame's
// names for its dial-up type and its state notification.
constexpr int CONN_TYPE_DIALUP = CONN_TYPE_PPP;
constexpr int CONN_CODE_STATE = CONN_NOTIFY_STATE;
