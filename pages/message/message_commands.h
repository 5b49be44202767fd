#pragma once

namespace msg {

// Command ids of the message page: its button bar, the list's menu and keys,
// the editor's bar and the reader's buttons share them.
enum MessageCommand : int {
    kCmdNewMessage = 34538,
    kCmdOpen = 34539,
    kCmdReply = 34540,
    kCmdForward = 34541,
    kCmdSend = 32780,
    kCmdSendMessage = kCmdSend,
    kCmdSaveMessage = 32858,
    kCmdCut = 57635,
    kCmdCopy = 57634,
    kCmdPaste = 57637,
    kCmdDelete = 57632,
    kCmdListDelete = 32901,
    kCmdRestore = 34911,
    kCmdCall = 32900,
};

}  // namespace msg
