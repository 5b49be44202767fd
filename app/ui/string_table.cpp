/*
 * Reads the string table from the program's resources and looks texts up by id. The first lookup
 * parses the whole resource into a table that is then kept and shared by all lookups. A bad line
 * is left out and reported in the table's errors while parsing goes on, so one mistake costs only
 * its own text.
 */
#include "app/ui/string_table.h"

#include <QFile>

#include <algorithm>
#include <mutex>

namespace twl {

namespace {

// Undoes the \n, \t and \\ escapes; nullopt for any other backslash pair.
std::optional<QString> Unescape(QStringView raw) {
    if (!raw.contains(u'\\')) return raw.toString();
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c != u'\\') {
            out += c;
            continue;
        }
        // A lone backslash at the end has nothing to escape and makes the text invalid.
        if (i + 1 >= raw.size()) return std::nullopt;
        // Stepping past the second character keeps an escaped backslash from starting another
        // escape: \\n gives a backslash and an n, not a line feed.
        const QChar next = raw[++i];
        if (next == u'n') out += u'\n';
        else if (next == u't') out += u'\t';
        else if (next == u'\\') out += u'\\';
        else return std::nullopt;
    }
    return out;
}

const ParsedStringTable& BuiltInTable() {
    // Initialised once, on the first call, even if several threads arrive together. If the
    // resource does not open, the table stays empty and lookups find nothing.
    static const ParsedStringTable table = [] {
        QFile file(QStringLiteral(":/twl/strings.tsv"));
        if (!file.open(QIODevice::ReadOnly)) return ParsedStringTable{};
        return ParseStringTable(QString::fromUtf8(file.readAll()));
    }();
    return table;
}

}  // namespace

ParsedStringTable ParseStringTable(const QString& fileText) {
    // In place, one line and its columns as views: the start-up reads the
    // whole table before its first text.
    ParsedStringTable result;
    // The views point into fileText, so only text that is stored gets copied.
    const QStringView text(fileText);
    result.rows.reserve(text.count(u'\n') + 1);
    qsizetype lineNo = 0;
    // The bound includes the size, so a last line without a line feed is read; after a final line
    // feed this gives one empty line, which is skipped.
    for (qsizetype pos = 0; pos <= text.size();) {
        qsizetype end = text.indexOf(u'\n', pos);
        if (end < 0) end = text.size();
        QStringView line = text.sliced(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (line.endsWith(u'\r')) line.chop(1);
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const auto fail = [&](const QString& what) {
            result.errors << QStringLiteral("line %1: %2").arg(lineNo).arg(what);
        };
        const qsizetype tab1 = line.indexOf(u'\t');
        const qsizetype tab2 = tab1 < 0 ? -1 : line.indexOf(u'\t', tab1 + 1);
        // Exactly two tabs are accepted; a missing second tab also covers a line with none.
        if (tab2 < 0 || line.indexOf(u'\t', tab2 + 1) >= 0) {
            fail(QStringLiteral("expected 3 tab-separated columns, found %1").arg(line.count(u'\t') + 1));
            continue;
        }
        const QStringView idText = line.first(tab1);
        const QStringView rawText = line.sliced(tab1 + 1, tab2 - tab1 - 1);
        const QStringView origin = line.sliced(tab2 + 1);
        bool ok = false;
        const uint id = idText.toUInt(&ok, 10);
        // toUInt would also take a leading sign or blank, so the first character must be a digit:
        // "+5" is refused.
        if (!ok || idText.isEmpty() || !idText[0].isDigit()) {
            fail(QStringLiteral("bad id \"%1\"").arg(idText));
            continue;
        }
        auto unescaped = Unescape(rawText);
        if (!unescaped) {
            fail(QStringLiteral("bad escape in the text of %1").arg(id));
            continue;
        }
        if (origin != u"quoted" && origin != u"ours") {
            fail(QStringLiteral("origin of %1 is \"%2\", not quoted or ours").arg(id).arg(origin));
            continue;
        }
        // On a repeated id the first row stays and the later one is reported.
        if (result.rows.contains(id)) {
            fail(QStringLiteral("id %1 appears twice").arg(id));
            continue;
        }
        result.rows.insert(id, StringRow{std::move(*unescaped), origin == u"ours"});
    }
    return result;
}

// Tells a missing id (nullopt) from a text that is empty; LoadString gives an empty text for both.
std::optional<QString> FindString(StringId id) {
    const auto& rows = BuiltInTable().rows;
    const auto it = rows.constFind(id.value);
    if (it == rows.cend()) return std::nullopt;
    return it->text;
}

QString LoadString(StringId id) { return FindString(id).value_or(QString()); }

bool HasString(StringId id) { return BuiltInTable().rows.contains(id.value); }

QList<std::uint32_t> AllStringIds() {
    // The keys come in no useful order, hence the sort to ascending ids.
    QList<std::uint32_t> ids = BuiltInTable().rows.keys();
    std::sort(ids.begin(), ids.end());
    return ids;
}

// "Open a file\nOpen" splits into the prompt "Open a file" and the tip "Open". Without a line feed
// both functions return the whole text.
QString PromptPart(const QString& text) {
    const qsizetype lf = text.indexOf(u'\n');
    return lf < 0 ? text : text.left(lf);
}

QString TipPart(const QString& text) {
    const qsizetype lf = text.indexOf(u'\n');
    // Cut at the first line feed only, so any later ones stay in the tip.
    return lf < 0 ? text : text.mid(lf + 1);
}

}  // namespace twl
