// Ini files of any contents, edited by a sequence of writes and deletions.
// A write that succeeds reads back, a deletion that succeeds leaves nothing
// to read, a refused write leaves the file as it was, and no edit changes
// what another key reads: neither a key watched through every edit nor any
// key the file held before the edit.

#include "fuzz/fuzz_check.h"
#include "platform/ini.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using twl::fuzz::Input;

// Names and values come from a few characters that matter to the format.
QString Name(Input& in) {
    static const char kChars[] = "abAB =;[]\"' \t\r\n#";
    QString out;
    for (int n = in.Byte() % 6; n > 0; --n)
        out.append(QChar(kChars[in.Byte() % (sizeof kChars - 1)]));
    return out;
}

QString Trimmed(const QString& s) {
    qsizetype a = 0, b = s.size();
    // The blanks the profile rules trim, as far as names here hold them.
    auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (a < b && blank(s[a]))
        ++a;
    while (b > a && blank(s[b - 1]))
        --b;
    return s.mid(a, b - a);
}

bool SameName(const QString& a, const QString& b) {
    return Trimmed(a).compare(Trimmed(b), Qt::CaseInsensitive) == 0;
}

// Every key the file holds (first section and first key of a name), with
// the value a read gives it.
struct Held {
    QString section, key;
    std::optional<QString> value;
};

std::vector<Held> EveryKey(const QString& path) {
    std::vector<Held> keys;
    for (const twl::ProfileSection& section : twl::ReadProfileSections(path))
        for (const auto& entry : section.values)
            keys.push_back({section.name, entry.first, twl::ReadProfileValue(section.name, entry.first, path)});
    return keys;
}

QByteArray Contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QString& FilePath() {
    static const QString path = [] {
        // Every write syncs the file: memory-backed storage keeps that cheap.
        std::string dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        dir += "/twl-ini-fuzz-XXXXXX";
        FUZZ_CHECK(::mkdtemp(dir.data()) != nullptr);
        static const std::string made = dir;
        std::atexit([] {
            std::remove((made + "/test.ini").c_str());
            ::rmdir(made.c_str());
        });
        return QString::fromStdString(dir) + QStringLiteral("/test.ini");
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const QString& path = FilePath();
    {
        const std::string contents = in.Bytes(in.U16() % 4096);
        std::ofstream f(path.toStdString(), std::ios::binary | std::ios::trunc);
        f.write(contents.data(), std::streamsize(contents.size()));
    }
    // Another key, watched through every edit.
    const QString otherSection = Name(in);
    const QString otherKey = Name(in);
    for (int step = 0; step < 6 && !in.Empty(); ++step) {
        const uint8_t op = in.Byte();
        const QString section = Name(in);
        const QString key = Name(in);
        const QString value = Name(in);
        const std::optional<QString> otherBefore = twl::ReadProfileValue(otherSection, otherKey, path);
        const std::vector<Held> keysBefore = EveryKey(path);
        const QByteArray before = Contents(path);
        bool touchesOther = SameName(section, otherSection);
        switch (op % 3) {
        case 0: {
            touchesOther = touchesOther && SameName(key, otherKey);
            if (!twl::WritePrivateProfileString(section, key, value, path)) {
                FUZZ_CHECK(Contents(path) == before, "a refused write changed the file");
                break;
            }
            const std::optional<QString> back = twl::ReadProfileValue(section, key, path);
            FUZZ_CHECK(back.has_value(), "a written key does not read");
            const bool plain = Trimmed(value) == value && !value.startsWith(u'"') && !value.startsWith(u'\'');
            if (plain)
                FUZZ_CHECK(*back == value, "wrote \"%s\", read \"%s\"", qPrintable(value), qPrintable(*back));
            const QByteArray written = Contents(path);
            FUZZ_CHECK(twl::WritePrivateProfileString(section, key, value, path));
            FUZZ_CHECK(Contents(path) == written, "writing the same value again changed the file");
            break;
        }
        case 1:
            touchesOther = touchesOther && SameName(key, otherKey);
            if (twl::DeleteProfileKey(section, key, path))
                FUZZ_CHECK(!twl::ReadProfileValue(section, key, path).has_value(), "a deleted key still reads");
            break;
        default:
            if (twl::DeleteProfileSection(section, path))
                FUZZ_CHECK(!twl::ReadProfileValue(section, key, path).has_value(),
                           "a key of a deleted section still reads");
            break;
        }
        if (!touchesOther)
            FUZZ_CHECK(twl::ReadProfileValue(otherSection, otherKey, path) == otherBefore,
                       "an edit of [%s] %s changed [%s] %s", qPrintable(section), qPrintable(key),
                       qPrintable(otherSection), qPrintable(otherKey));
        // Nor any key the file held that the edit did not name.
        for (const Held& held : keysBefore) {
            const bool named = SameName(held.section, section) && (op % 3 == 2 || SameName(held.key, key));
            if (!named)
                FUZZ_CHECK(twl::ReadProfileValue(held.section, held.key, path) == held.value,
                           "an edit of [%s] %s changed [%s] %s", qPrintable(section), qPrintable(key),
                           qPrintable(held.section), qPrintable(held.key));
        }
    }
    return 0;
}
