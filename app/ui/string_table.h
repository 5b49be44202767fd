#pragma once
// The string table: every text the program shows, looked up by id.
//
// The table ships as resources/strings.tsv (built into the program). One row
// per line, three tab-separated columns:
//   id      decimal string id
//   text    the text; \n, \t and \\ stand for a line feed, a tab and a backslash
//   origin  "quoted" for a text used word for word as the product defines it,
//           "ours" for a short text of our own where only the id is defined
// Empty lines and lines starting with '#' are comments. A command id's text
// holds the status-bar prompt before a line feed and the short tip after it.

#include "app/ui/ids.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace twl {

struct StringRow {
    QString text;
    bool ours = false;
};

struct ParsedStringTable {
    QHash<std::uint32_t, StringRow> rows;
    QStringList errors;  // "line N: what is wrong"; rows with errors are left out
};

// Parses the text of a string table file. Duplicate ids, bad ids, a missing
// column and an unknown escape or origin are errors.
ParsedStringTable ParseStringTable(const QString& fileText);

// The text of an id; empty when the table has no such id.
QString LoadString(StringId id);

// The text of an id, or nothing when the table has no such id.
std::optional<QString> FindString(StringId id);

bool HasString(StringId id);

// Every id of the built-in table (tests).
QList<std::uint32_t> AllStringIds();

// The part of a command text before its line feed (the status-bar prompt),
// and the part after it (the tip); a text without a line feed is both.
QString PromptPart(const QString& text);
QString TipPart(const QString& text);

}  // namespace twl
