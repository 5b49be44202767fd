#pragma once
// Services of the shell that need no widgets: the hook through which the core
// shows a message box, the free-space test before the data file is written,
// the natural text order and the cell broadcast channel names.

#include <QCollatorSortKey>
#include <QString>

#include <cstdint>
#include <functional>

// Shows a message to the user. The user interface installs the handler (an
// application message box with the default caption and an OK button); until
// then, and in tests without one, the text goes to the trace.
using AppMessageHandler = std::function<void(const QString& text)>;
// Installs handler and returns the one it replaces.
AppMessageHandler SetAppMessageHandler(AppMessageHandler handler);
void ShowAppMessage(const QString& text);

// The margin HasFreeSpace adds to what is asked for.
constexpr uint64_t kFreeSpaceMargin = 1024 * 1024;

// True only when the space available to the user on the volume of the
// path's directory is strictly more than bytes + 1 MiB. The directory is the
// part before the last '/' when that stands after the second character, else
// the path itself. False for a path shorter than two characters or when the
// volume cannot be asked.
bool HasFreeSpace(const QString& path, uint64_t bytes);
// The decision alone, for a known amount of available space.
bool FreeSpaceSuffices(uint64_t available, uint64_t bytes);

// Compares in the natural ("logical") order: digit runs compare by value,
// letters without regard to case. Negative, zero or positive.
int NaturalCompare(const QString& a, const QString& b);
// A text with its collation key made once: Compare orders as NaturalCompare
// does, without collating the two texts again at each comparison (what a
// sort of many rows pays for).
class NaturalKey {
public:
    explicit NaturalKey(const QString& text);
    int Compare(const NaturalKey& other) const;
    const QString& Text() const { return text_; }

private:
    QString text_;
    QCollatorSortKey key_;
};

// The name of a cell broadcast channel: [ChannelInfo] <key> of cb_channel.ini
// in the program directory, at most 259 characters, empty when missing.
QString ReadCbChannelList(const QString& channelKey);
