#pragma once
// Questions about the modem's devices: which port serves a role, which
// dial-up modem belongs to the modem, what kind its network adapter is.
// Each question reads config.ini [hardware] and the system's devices afresh
// and runs on the caller's thread; traces carry the tag "[DevMgr]".

#include <QString>

// Kinds of the modem's network adapter.
enum DevDeviceKind : int {
    DEV_KIND_MBIM = 6,        // compatible ID of class 02, subclass 0e, protocol 00
    DEV_KIND_OTHER = 5,       // any other adapter
    DEV_KIND_UNREADABLE = 0,  // the adapter went away while it was being read
    DEV_KIND_NONE = -1,       // no adapter, or one without compatible IDs
};

// The COM number of the role's port (roles 0, 1 and 4) when a present device
// serves it and the port is visible; -1 otherwise.
int DevMgr_GetVisiblePort(int role);

// The dial-up modem: the first present modem device that matches DATA_PATH
// (interface included) and has a friendly name and a port. True when its port
// is visible; comNumber gets its port number when one was found (-1 else) and
// friendlyName its name on success (empty else).
bool DevMgr_FindDialupModem(int& comNumber, QString& friendlyName);

// The kind of the modem's network adapter (the first present adapter that
// matches NetCardID), from the first of its compatible IDs.
int DevMgr_GetDeviceKind();
