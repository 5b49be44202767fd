// Damaged contact files through the import: a UTF-16 file cut short (in
// the middle of a character, of a pair of surrogates), a NUL byte inside a
// value, a line of ten megabytes, a header and nothing else, and an empty
// file. Whatever iconv cannot read whole is never imported as a contact
// with a garbled or a cut value: the rows before it come in, the damaged
// one is refused and counted.

#include "pages/phonebook/contact_csv.h"
#include "pages/phonebook/tests/pbk_test_items.h"

#include "app/core/folder_store.h"
#include "modem/data/phonebook_item.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pbktest::Items;

struct Listed {
    std::string name;
    std::string number;
    bool operator==(const Listed&) const = default;
};

void PrintTo(const Listed& l, std::ostream* os) { *os << '{' << l.name << ", " << l.number << '}'; }

std::vector<Listed> Contents(const FolderStore& f) {
    std::vector<Listed> out;
    for (PhoneBookItem* c : Items(f)) {
        QString name, number;
        c->GetNameNumber(name, number);
        out.push_back({name.toStdString(), number.toStdString()});
    }
    return out;
}

// iconv's verdict: true when it converts the whole file to UTF-8.
bool IconvReadsWhole(const QString& from, const QString& path) {
    QProcess p;
    p.start(QStringLiteral("iconv"), {QStringLiteral("-f"), from, QStringLiteral("-t"), QStringLiteral("UTF-8"), path});
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

std::string Utf16Le(const std::u16string& text) {
    std::string out = "\xFF\xFE";
    for (char16_t u : text) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

class CsvProbeTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FolderStore into;

    QString Write(const std::string& bytes) {
        const QString path = dir.filePath(QStringLiteral("probe.csv"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return path;
    }
    ContactImportCounts Import(const std::string& bytes) {
        into.Clear(true);
        ContactImportCounts counts;
        EXPECT_TRUE(ImportContacts(Write(bytes), into, &counts));
        return counts;
    }
};

const std::u16string kHeader = u"Name,Mobile Phone\r\n";
const std::u16string kAnna = u"Anna,0301\r\n";

// A UTF-16 file cut short: iconv refuses it; the whole rows before the cut
// come in, the row the cut went through is refused and counted.
TEST_F(CsvProbeTest, AUtf16FileCutShortKeepsTheWholeRowsAndRefusesTheCutOne) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::string whole = Utf16Le(kHeader + kAnna + u"Bert,0302");
    const std::string pair = Utf16Le(kHeader + kAnna + u"Bert\U0001F600,0302");
    const Case cases[] = {
        {"in the middle of a character", whole.substr(0, whole.size() - 1)},
        {"in the middle of a surrogate pair", pair.substr(0, Utf16Le(kHeader + kAnna + u"Bert").size() + 2)},
        {"a lone high surrogate inside a row", Utf16Le(kHeader + kAnna + u"Be\xD83Drt,0302\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(IconvReadsWhole(QStringLiteral("UTF-16"), Write(c.bytes))) << "iconv reads it whole";
        const ContactImportCounts counts = Import(c.bytes);
        EXPECT_EQ(Contents(into), (std::vector<Listed>{{"Anna", "0301"}}));
        EXPECT_EQ(counts.imported, 1);
        EXPECT_EQ(counts.refused, 1);
    }
}

// A NUL byte inside a value is no text of any encoding a contact file is
// written in: that row is refused, the others come in.
TEST_F(CsvProbeTest, ANulInsideAValueRefusesItsRow) {
    using namespace std::string_literals;
    const std::string bytes = "Name,Mobile Phone\r\nAnna,0301\r\nBe\0rt,0302\r\nCleo,03\0" "03\r\nDora,0304\r\n"s;
    const ContactImportCounts counts = Import(bytes);
    EXPECT_EQ(Contents(into), (std::vector<Listed>{{"Anna", "0301"}, {"Dora", "0304"}}));
    EXPECT_EQ(counts.refused, 2);
}

// A line of ten megabytes (one value, or nothing but commas) is read as
// any other: the rows around it come in whole, nothing is counted damaged.
TEST_F(CsvProbeTest, ALineOfTenMegabytesLeavesTheRowsAroundIt) {
    const std::string rows[] = {std::string(10u << 20, 'x') + ",0302", std::string(10u << 20, ',')};
    for (const std::string& row : rows) {
        const ContactImportCounts counts =
            Import("Name,Mobile Phone\r\nAnna,0301\r\n" + row + "\r\nCleo,0303\r\n");
        std::vector<Listed> listed = Contents(into);
        const bool named = row.front() == 'x';
        ASSERT_EQ(listed.size(), named ? 3u : 2u);
        EXPECT_EQ(listed.front(), (Listed{"Anna", "0301"}));
        EXPECT_EQ(listed.back(), (Listed{"Cleo", "0303"}));
        if (named) {
            EXPECT_EQ(listed[1].number, "0302");
        }
        EXPECT_EQ(counts.badLine, 0);
        EXPECT_EQ(counts.refused, 0);
    }
}

// A header and nothing else, with and without its line end, and an empty
// file: nothing imported, nothing refused, no damaged line.
TEST_F(CsvProbeTest, AHeaderAloneOrNothingImportsNothing) {
    const std::string files[] = {"Name,Mobile Phone\r\n", "Name,Mobile Phone", "", "\xEF\xBB\xBF",
                                 Utf16Le(u"Name,Mobile Phone"), "\"Name\",\"Mobile Phone"};
    for (const std::string& bytes : files) {
        SCOPED_TRACE(bytes);
        const ContactImportCounts counts = Import(bytes);
        EXPECT_EQ(into.GetItemCount(), 0);
        EXPECT_EQ(counts.imported, 0);
        EXPECT_EQ(counts.refused, 0);
        EXPECT_EQ(counts.badLine, bytes.starts_with('"') ? 1 : 0) << "only the header whose quote never closes";
    }
}

}  // namespace
