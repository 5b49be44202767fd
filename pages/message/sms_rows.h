#pragma once
// The texts and images of the message list's rows.

#include <QString>

#include <ctime>

class SMSMessage;
class CbMessage;
struct EmsData;

namespace msg {

// "PC", "SIM" for "SM", "ME", or the storage name itself.
QString MemoryText(const QString& storage);

// The row image in the list's image list: by storage and read state, then
// 6 for a message sent and 7 for one whose send failed.
int RowImage(const QString& storage, int status, int sendResult);
int RowImage(const SMSMessage& message);

// "%Y/%m/%d %X" in local conventions; empty when every field is 0.
QString TimeText(const struct tm& time);

// The broadcast row's channel text: the channel's name, when it has one,
// then the identifier in decimal in parentheses.
QString ChannelText(const QString& channelName, int messageId);

// The text a broadcast record shows: narrow text for coding 0, UCS2 text
// for coding 8, nothing for other codings.
QString BroadcastText(const CbMessage& message);

// What the preview, the reader and the list show of a message: its EMS
// object and the object's text when the object holds the whole text; else
// (no object, or a message longer than the object's ten parts) no object and
// the message's whole text.
struct ShownContent {
    const EmsData* ems = nullptr;
    QString text;
};
ShownContent ContentOf(const SMSMessage& message);

// A received message: status 1 (unread) or 2 (read).
inline bool IsReceived(int status) {
    return status == 1 || status == 2;
}

}  // namespace msg
