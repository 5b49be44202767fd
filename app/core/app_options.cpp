/*
 * Keeps a few user preferences in an INI file and converts the two list values to comma-ended
 * text. Load and Save open the file for that call alone, so the public members of AppOptions are
 * the working copy: callers change them, then save the index that changed. Join and Parse are a
 * pair for the column widths, while the search history is only written.
 */
#include "app/core/app_options.h"

#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

namespace {

struct OptionKey {
    int index;
    const char* key;  // "section/value"
};
// A new option needs a row here and a case in Save; ReadText uses KeyOf's answer without testing
// for null.
constexpr OptionKey kKeys[] = {
    {kOptionMemory, "Option/Memory"},
    {kOptionFindHistory, "FindHistory/Phonebook"},
    {kOptionColumns, "Column/Phonebook"},
};

const char* KeyOf(int index) {
    for (const OptionKey& k : kKeys)
        if (k.index == index)
            return k.key;
    return nullptr;
}

// A text value; the default "Empty" stands for a missing value.
QString ReadText(QSettings& s, int index) {
    const QVariant value = s.value(QLatin1String(KeyOf(index)), QStringLiteral("Empty"));
    // An unquoted value with commas (a hand-edited file) reads as a list.
    const QString v = value.typeId() == QMetaType::QStringList ? value.toStringList().join(u',')
                                                                : value.toString();
    return v == QLatin1String("Empty") ? QString() : v;
}

// wcstol's reading of one piece, kept within 32 bits.
int32_t LeadingNumber(const QString& piece) {
    qsizetype i = 0;
    while (i < piece.size() && (piece[i] == u' ' || piece[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < piece.size() && (piece[i] == u'-' || piece[i] == u'+'))
        negative = piece[i++] == u'-';
    int64_t v = 0;
    // Capping at 2147483648 on each digit keeps the product well inside 64 bits, however long the
    // run. 3000000000 ends as 2147483647 after the clamp, -3000000000 as -2147483648.
    for (; i < piece.size() && piece[i] >= u'0' && piece[i] <= u'9'; ++i)
        v = std::min<int64_t>(v * 10 + (piece[i].unicode() - u'0'), int64_t{1} << 31);
    v = negative ? -v : v;
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

void StringHistoryList::AddFront(const QString& text) {
    if (text.isEmpty())
        return;
    // Tested before the insert: with 11 held, one goes and the new one makes 11 again. Repeated
    // texts are kept.
    if (items_.size() > 10)
        items_.pop_back();
    items_.push_front(text);
}

// Unlike AddFront, this takes an empty text too and sets no limit on the length.
void StringHistoryList::AddUnique(const QString& text) {
    std::erase(items_, text);
    items_.push_front(text);
}

QString StringHistoryList::Join() const {
    QString out;
    for (const QString& s : items_)
        out += s + u',';
    return out;
}

void IntListHelper::Parse(const QString& text) {
    values_.clear();
    qsizetype start = 0;
    // Only a comma ends a piece: "120,80," gives 120 and 80, while "120,80" gives just 120.
    for (qsizetype comma; (comma = text.indexOf(u',', start)) >= 0; start = comma + 1)
        values_.push_back(LeadingNumber(text.mid(start, comma - start)));
}

QString IntListHelper::Join() const {
    QString out;
    for (int32_t v : values_)
        out += QString::number(v) + u',';
    return out;
}

bool IntListHelper::Get(int index, int32_t& value) const {
    if (index < 0 || index >= Count())
        return false;
    value = values_[static_cast<size_t>(index)];
    return true;
}

void IntListHelper::Set(int index, int32_t value) {
    if (index >= 0 && index < Count())
        values_[static_cast<size_t>(index)] = value;
}

AppOptions::AppOptions(QString settingsPath)
    : path_(settingsPath.isEmpty() ? SettingsPath() : std::move(settingsPath)) {}

QString AppOptions::SettingsPath() {
    // The generic location carries no application name, so the path does not change with the name
    // set in Qt.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tarnwell/tarnwell.ini");
}

void AppOptions::Load() {
    QSettings s(path_, QSettings::IniFormat);
    // A missing memory text leaves the current one, whereas missing widths empty the column list.
    if (const QString m = ReadText(s, kOptionMemory); !m.isEmpty())
        memory = m;
    columns.Parse(ReadText(s, kOptionColumns));
}

QString AppOptions::GetText(int index) const {
    return index == kOptionMemory ? memory : QString();
}

void AppOptions::Save(int index) {
    QString value;
    switch (index) {
    case kOptionMemory:
        value = memory;
        break;
    case kOptionFindHistory:
        value = findHistory.Join();
        break;
    case kOptionColumns:
        value = columns.Join();
        break;
    default:
        // Returning here keeps an unknown index from reaching KeyOf, which would give null.
        return;
    }
    QSettings s(path_, QSettings::IniFormat);
    s.setValue(QLatin1String(KeyOf(index)), value);
    s.sync();
}
