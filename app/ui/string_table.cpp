#include "app/ui/string_table.h"

#include <QFile>

#include <algorithm>
#include <mutex>

namespace twl {

namespace {

// Undoes the \n, \t and \\ escapes; nullopt for any other backslash pair.
std::optional<QString> Unescape(const QString& raw) {
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c != u'\\') {
            out += c;
            continue;
        }
        if (i + 1 >= raw.size()) return std::nullopt;
        const QChar next = raw[++i];
        if (next == u'n') out += u'\n';
        else if (next == u't') out += u'\t';
        else if (next == u'\\') out += u'\\';
        else return std::nullopt;
    }
    return out;
}

const ParsedStringTable& BuiltInTable() {
    static const ParsedStringTable table = [] {
        QFile file(QStringLiteral(":/twl/strings.tsv"));
        if (!file.open(QIODevice::ReadOnly)) return ParsedStringTable{};
        return ParseStringTable(QString::fromUtf8(file.readAll()));
    }();
    return table;
}

}  // namespace

ParsedStringTable ParseStringTable(const QString& fileText) {
    ParsedStringTable result;
    const QStringList lines = fileText.split(u'\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        if (line.endsWith(u'\r')) line.chop(1);
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const auto fail = [&](const QString& what) {
            result.errors << QStringLiteral("line %1: %2").arg(n + 1).arg(what);
        };
        const QStringList cols = line.split(u'\t');
        if (cols.size() != 3) {
            fail(QStringLiteral("expected 3 tab-separated columns, found %1").arg(cols.size()));
            continue;
        }
        bool ok = false;
        const uint id = cols[0].toUInt(&ok, 10);
        if (!ok || cols[0].isEmpty() || !cols[0][0].isDigit()) {
            fail(QStringLiteral("bad id \"%1\"").arg(cols[0]));
            continue;
        }
        const auto text = Unescape(cols[1]);
        if (!text) {
            fail(QStringLiteral("bad escape in the text of %1").arg(id));
            continue;
        }
        if (cols[2] != u"quoted" && cols[2] != u"ours") {
            fail(QStringLiteral("origin of %1 is \"%2\", not quoted or ours").arg(id).arg(cols[2]));
            continue;
        }
        if (result.rows.contains(id)) {
            fail(QStringLiteral("id %1 appears twice").arg(id));
            continue;
        }
        result.rows.insert(id, StringRow{*text, cols[2] == u"ours"});
    }
    return result;
}

std::optional<QString> FindString(StringId id) {
    const auto& rows = BuiltInTable().rows;
    const auto it = rows.constFind(id.value);
    if (it == rows.cend()) return std::nullopt;
    return it->text;
}

QString LoadString(StringId id) { return FindString(id).value_or(QString()); }

bool HasString(StringId id) { return BuiltInTable().rows.contains(id.value); }

QList<std::uint32_t> AllStringIds() {
    QList<std::uint32_t> ids = BuiltInTable().rows.keys();
    std::sort(ids.begin(), ids.end());
    return ids;
}

QString PromptPart(const QString& text) {
    const qsizetype lf = text.indexOf(u'\n');
    return lf < 0 ? text : text.left(lf);
}

QString TipPart(const QString& text) {
    const qsizetype lf = text.indexOf(u'\n');
    return lf < 0 ? text : text.mid(lf + 1);
}

}  // namespace twl
