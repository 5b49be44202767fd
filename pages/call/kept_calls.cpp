#include "pages/call/kept_calls.h"

#include "modem/data/phonebook_item.h"
#include "pages/call/call_history.h"
#include "platform/ini.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

namespace {

// A number with a tab or a line break cannot be a line's field; no call
// number holds one.
bool Writable(const QString& number) {
    return !number.isEmpty() && !number.contains(u'\t') && !number.contains(u'\n') && !number.contains(u'\r');
}

}  // namespace

std::array<std::vector<PhoneBookItem>, 3> LoadKeptCalls(const QString& path) {
    std::array<std::vector<PhoneBookItem>, 3> lists;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return lists;
    }
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().split(u'\t');
        if (fields.size() != 3) {
            continue;
        }
        const int kind = HistoryKindOf(fields[0]);
        const QStringList time = fields[2].split(u' ');
        if (kind < 0 || !Writable(fields[1]) || time.size() != 6) {
            continue;
        }
        int values[6] = {};
        bool ok = true;
        for (int i = 0; i < 6 && ok; ++i) {
            values[i] = time[i].toInt(&ok);
        }
        if (!ok || values[0] < 0 || values[0] > 9999 || values[1] < 0 || values[1] > 12 || values[2] < 0 ||
            values[2] > 31 || values[3] < 0 || values[3] > 23 || values[4] < 0 || values[4] > 59 || values[5] < 0 ||
            values[5] > 59) {
            continue;
        }
        SmsTimeStamp stamp;
        stamp.year = static_cast<uint16_t>(values[0]);
        stamp.month = static_cast<uint8_t>(values[1]);
        stamp.day = static_cast<uint8_t>(values[2]);
        stamp.hour = static_cast<uint8_t>(values[3]);
        stamp.minute = static_cast<uint8_t>(values[4]);
        stamp.second = static_cast<uint8_t>(values[5]);
        PhoneBookItem record;
        record.SetNameNumber(QString(), fields[1], 1);
        record.SetStorage(fields[0]);
        record.SetTimeStamp(stamp);
        lists[static_cast<size_t>(kind)].push_back(record);
    }
    return lists;
}

bool SaveKeptCalls(const QString& path, const std::array<std::vector<PhoneBookItem>, 3>& lists) {
    QString text;
    for (size_t kind = 0; kind < lists.size(); ++kind) {
        for (const PhoneBookItem& record : lists[kind]) {
            const QString number = HistoryNumber(record);
            if (!Writable(number)) {
                continue;
            }
            const SmsTimeStamp& t = record.GetTimeStamp();
            text += HistoryStorage(static_cast<int>(kind)) + u'\t' + number + u'\t' +
                    QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                        .arg(int{t.year})
                        .arg(int{t.month})
                        .arg(int{t.day})
                        .arg(int{t.hour})
                        .arg(int{t.minute})
                        .arg(int{t.second});
        }
    }
    // One replace of the whole file (a new file beside it, synced, renamed
    // over it, the folder synced), as the settings files are written: a kill
    // leaves the old file or the new one, and a read-only file or a link to
    // a folder not there is left alone.
    return twl::WriteProfileFile(path, text.toUtf8());
}
