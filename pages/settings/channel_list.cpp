#include "pages/settings/channel_list.h"

#include "platform/ini.h"
#include "platform/paths.h"

#include <QStringList>

#include <algorithm>

namespace twl::settings {

int ChannelList::AppendEmpty() {
    rows_.push_back({});
    return Count() - 1;
}

bool ChannelList::Contains(const QString& number) const {
    for (const ChannelRow& r : rows_) {
        if (r.number.compare(number, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

bool ChannelList::AddChannel(const QString& number, const QString& name) {
    if (Contains(number)) return false;
    rows_.push_back({name, number});
    return true;
}

QString ChannelList::PlainNumber(const QString& text) {
    if (text.isEmpty() || text.size() > 5) return QString();
    for (QChar c : text) {
        if (c < u'0' || c > u'9') return QString();
    }
    const int value = text.toInt();
    return value <= 65535 ? QString::number(value) : QString();
}

void ChannelList::CommitEdit(int row, int column, const QString& text, bool cancelled) {
    if (cancelled || row < 0 || row >= Count()) return;
    ChannelRow& r = rows_[row];
    if (column == 1) {
        QString plain = PlainNumber(text);
        for (int i = 0; i < Count() && !plain.isEmpty(); ++i) {
            if (i != row && rows_[i].number.compare(plain, Qt::CaseInsensitive) == 0) plain.clear();
        }
        r.number = plain;
    } else if (column == 0) {
        r.name = text.left(kChannelNameMax);
    }
}

void ChannelList::Remove(int row) {
    if (row >= 0 && row < Count()) rows_.erase(rows_.begin() + row);
}

QString ChannelList::ChannelsText() const {
    QStringList numbers;
    for (const ChannelRow& r : rows_)
        if (!r.number.isEmpty()) numbers << r.number;  // a row without a number is not a channel
    return numbers.join(u',');
}

int InPlaceEditWidth(int boxWidth, int textWidth, int boxLeft, int listRight) {
    const int wanted = textWidth + 5;
    if (wanted <= boxWidth) return boxWidth;
    return std::max(boxWidth, std::min(wanted, listRight - boxLeft));
}

QString ChannelNameFromFile(const QString& path, const QString& number) {
    QString name;
    twl::GetPrivateProfileString(QStringLiteral("ChannelInfo"), number, QString(), name, 260, path);
    return name;
}

bool WriteChannelFile(const QString& path, const std::vector<ChannelRow>& rows) {
    QString text = QStringLiteral("[ChannelInfo]\r\n");
    for (const ChannelRow& r : rows) {
        if (r.number.isEmpty()) continue;
        // A name is one line of the file.
        QString name = r.name;
        name.replace(u'\r', u' ').replace(u'\n', u' ');
        // The reader trims blanks and takes one pair of quotes off a value:
        // a name that begins or ends with either is written in quotes, so
        // that it reads back as it is.
        const auto kept = [](QChar c) { return c.unicode() > u' ' && c != u'"' && c != u'\'' && c.unicode() != 0x1A; };
        if (!name.isEmpty() && (!kept(name.front()) || !kept(name.back())))
            name = u'"' + name + u'"';
        text += r.number + u'=' + name + QStringLiteral("\r\n");
    }
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    // As the settings files are written: one synced replace, through a
    // link, never over a file the user made read-only.
    return twl::WriteProfileFile(path, bytes);
}

QString ChannelFilePath() { return twl::ProgramDir() + QStringLiteral("cb_channel.ini"); }

}  // namespace twl::settings
