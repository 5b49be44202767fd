#pragma once
// The cell broadcast channel list as the editable list keeps it: rows of a
// name and a number, the in-place edit's commit rules, and the channel name
// file cb_channel.ini beside the program.

#include <QString>

#include <vector>

namespace twl::settings {

inline constexpr int kChannelNameMax = 25;

struct ChannelRow {
    QString name;
    QString number;  // decimal 0..65535 without leading zeros, or empty
};

class ChannelList {
public:
    const std::vector<ChannelRow>& Rows() const { return rows_; }
    int Count() const { return static_cast<int>(rows_.size()); }

    // Appends an empty row (a double-click below the last row); its index.
    int AppendEmpty();
    // Appends a row unless the number is listed already; false when listed.
    bool AddChannel(const QString& number, const QString& name);
    bool Contains(const QString& number) const;
    // Ends an in-place edit of one cell: column 0 the name (cut to 25
    // characters), column 1 the number (stored in its plain form when valid
    // and not another row's, else emptied). A cancelled edit changes nothing.
    void CommitEdit(int row, int column, const QString& text, bool cancelled);
    void Remove(int row);

    // The channel numbers of the rows in order, joined by ","; rows without
    // a number are left out.
    QString ChannelsText() const;

    // The canonical form of a typed number: "" when invalid.
    static QString PlainNumber(const QString& text);

private:
    std::vector<ChannelRow> rows_;
};

// The width of the in-place edit box once its text is textWidth pixels wide:
// it widens to the text plus 5 pixels when that no longer fits, never past
// the list's right edge, and never narrows. boxLeft and listRight are in the
// list's coordinates.
int InPlaceEditWidth(int boxWidth, int textWidth, int boxLeft, int listRight);

// The name cb_channel.ini keeps for a channel number (empty when none).
QString ChannelNameFromFile(const QString& path, const QString& number);
// Writes cb_channel.ini anew: UTF-16LE with its byte-order mark, section
// [ChannelInfo], number = name for every row with a number. Written to a
// temporary file and renamed over the old one; false when that failed (the
// old file is then unchanged).
bool WriteChannelFile(const QString& path, const std::vector<ChannelRow>& rows);
// The program's cb_channel.ini.
QString ChannelFilePath();

}  // namespace twl::settings
