#pragma once
// The user's few preferences kept in the per-user settings (INI format under
// the XDG config directory): the default memory for new messages and
// contacts, the phonebook search history and the phonebook list's column
// widths; and the two list types that carry the last two as comma-ended text.

#include <QString>

#include <cstdint>
#include <deque>
#include <vector>

class QSettings;

// A newest-first list of texts.
class StringHistoryList {
public:
    // Puts text in front; an empty text is ignored. When more than 10 entries
    // are held, the oldest goes first, so at most 11 are kept.
    void AddFront(const QString& text);
    // Removes every entry equal to text (case-sensitive), then puts it in front.
    void AddUnique(const QString& text);
    // Every entry followed by a comma, newest first.
    QString Join() const;
    int Count() const { return static_cast<int>(items_.size()); }
    const std::deque<QString>& Items() const { return items_; }

private:
    std::deque<QString> items_;
};

// A list of 32-bit integers.
class IntListHelper {
public:
    // Empties the list, then appends each comma-ended piece as a number
    // (leading blanks, an optional sign and the leading digits; 0 when there
    // are none). Text after the last comma is ignored.
    void Parse(const QString& text);
    // Every value in decimal followed by a comma.
    QString Join() const;
    bool Get(int index, int32_t& value) const;
    void Set(int index, int32_t value);
    void Append(int32_t value) { values_.push_back(value); }
    int Count() const { return static_cast<int>(values_.size()); }

private:
    std::vector<int32_t> values_;
};

// Option indexes of AppOptions::GetText and AppOptions::Save.
enum AppOption : int {
    kOptionMemory = 3,       // "Option"/"Memory"
    kOptionFindHistory = 4,  // "FindHistory"/"Phonebook"
    kOptionColumns = 5,      // "Column"/"Phonebook"
};

class AppOptions {
public:
    // Options stored in the given INI file; an empty path means the user's
    // file (SettingsPath()).
    explicit AppOptions(QString settingsPath = QString());

    // $XDG_CONFIG_HOME/tarnwell/tarnwell.ini (or ~/.config/...).
    static QString SettingsPath();

    // Reads the memory text (kept when present, not empty and not "Empty")
    // and the column widths. The search history is not read back.
    void Load();
    // The memory text for kOptionMemory; empty for any other index.
    QString GetText(int index) const;
    // Writes one value; other indexes are ignored.
    void Save(int index);

    QString memory = QStringLiteral("SM");
    IntListHelper columns;
    StringHistoryList findHistory;

private:
    QString path_;
};
