/*
 * Tests the phone book's CSV files both ways: a contact to a row, a folder tree to a file, and a
 * file's bytes back to contacts. Exports walk a TestFolder, which reports a list touched without
 * its lock; their rows are checked with SplitCsv, a small parser separate from the tested reader.
 * Imports fill the same folder type or go straight through PbkCsvReader, which may be fed in
 * pieces of any size and needs Finish for a last row without a line end. The later tests cover
 * foreign files, whose encoding, line ends and columns have to be found from the bytes.
 */
#include "modem/data/pbk_csv.h"

#include "modem/data/gb2312.h"
#include "modem/data/phonebook_item.h"
#include "tool_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <algorithm>
#include <memory>
#include <random>
#include <mutex>
#include <string>
#include <vector>

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A folder as the folder store keeps one: its own recursive lock, contacts
// and subfolders in order. It checks that its lists are only touched under
// its lock and that a subfolder is locked only while its parent is.
class TestFolder : public PbkFolder {
public:
    // The parent, null for the root, owns this folder and so outlives it; the pointer serves only
    // to check the order of locking.
    explicit TestFolder(TestFolder* parent = nullptr) : m_parent(parent) {}

    void Lock() override {
        // The mutex is taken before the counters change, so a folder's counters change only under
        // its own lock.
        m_mutex.lock();
        ++m_held;
        ++locks;
        // The parent's lock has to be held while a walk goes down into a subfolder; a count of
        // zero means that it was let go too early or never taken.
        if (m_parent != nullptr && m_parent->m_held == 0) {
            ADD_FAILURE() << "subfolder locked without its parent's lock";
        }
    }
    void Unlock() override {
        // Counted down first, while the mutex is still held.
        --m_held;
        m_mutex.unlock();
    }
    // The pointers stay owned by the folder. A later Append may move the unique_ptr slots but not
    // the contacts, so the pointers remain good as long as the contacts exist.
    std::vector<const PhoneBookItem*> Contacts() const override {
        EXPECT_GT(m_held, 0) << "contacts read without the lock";
        std::vector<const PhoneBookItem*> out;
        for (const auto& item : items) {
            out.push_back(item.get());
        }
        return out;
    }
    std::vector<PbkFolder*> Subfolders() const override {
        EXPECT_GT(m_held, 0) << "subfolders read without the lock";
        std::vector<PbkFolder*> out;
        for (const auto& sub : subfolders) {
            out.push_back(sub.get());
        }
        return out;
    }
    void Append(std::unique_ptr<PhoneBookItem> item) override {
        EXPECT_GT(m_held, 0) << "contact appended without the lock";
        items.push_back(std::move(item));
    }

    // The reference stays good when more subfolders are added, because the vector holds pointers
    // and the folder itself does not move. The export test relies on this when it still uses
    // family after adding work to the root.
    TestFolder& AddSubfolder() {
        subfolders.push_back(std::make_unique<TestFolder>(this));
        return *subfolders.back();
    }
    // Fills the folder without its lock, so it belongs before or after a walk, not within one.
    PhoneBookItem& Add(const QString& name, const char* number) {
        items.push_back(std::make_unique<PhoneBookItem>());
        items.back()->SetNameNumber(name, U(number), kPbkNameUcs2);
        return *items.back();
    }

    std::vector<std::unique_ptr<PhoneBookItem>> items;
    std::vector<std::unique_ptr<TestFolder>> subfolders;
    // Counts each Lock call and never goes down, unlike m_held, which is the present depth.
    int locks = 0;

private:
    TestFolder* m_parent;
    // Recursive, so a thread may lock a folder it already holds; m_held is a count and not a flag
    // for that reason.
    std::recursive_mutex m_mutex;
    int m_held = 0;
};

std::string TempPath(const char* name) {
    return ::testing::TempDir() + name;
}

// Returns empty text for a file that cannot be opened, so a test that searches the result fails at
// its search.
std::string ReadFile(const std::string& path) {
    std::string data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return data;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        data.append(buf, n);
    }
    std::fclose(f);
    return data;
}

// The fields of one record by the usual CSV rules (quoted fields, doubled
// quotes, line breaks inside quotes); an independent reading of our rows.
std::vector<std::vector<std::string>> SplitCsv(const std::string& text) {
    // Starts with one open row; a line feed outside quotes closes it and opens the next.
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Within quotes two quotes stand for one, so the second is skipped; a single one ends
            // the quoted part.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(field);
            field.clear();
        } else if (c == '\n') {
            // A field is kept at a line end only if it has text besides the carriage return. A row
            // "a,b," with CR LF therefore has two fields, not three, while a last field without a
            // comma behind it keeps its carriage return.
            if (!field.empty() && field != "\r") {
                rows.back().push_back(field);
            }
            field.clear();
            rows.emplace_back();
        } else {
            field += c;
        }
    }
    // The line feed of the last row has opened one more, which is dropped here. A last field with
    // neither a comma nor a line feed behind it is not collected, so the text passed in must end
    // its rows.
    if (rows.back().empty()) {
        rows.pop_back();
    }
    return rows;
}

// The tag goes into five texts with a different wording around it in each, so a value that lands
// in the wrong column or the wrong contact shows up.
PhoneBookItem& AddFull(TestFolder& folder, const QString& name, const char* number, const char* tag) {
    PhoneBookItem& item = folder.Add(name, number);
    Advanced_PBItem_Struct& d = item.Details();
    d.texts[kPbkCompany] = U("\xe5\x8d\x8e\xe4\xb8\xba ") + U(tag);  // 华为 + tag
    d.texts[kPbkEmail] = U(tag) + U("@example.cn");
    d.texts[kPbkHome] = U("010-") + U(tag);
    d.texts[kPbkOffice] = U("020-") + U(tag);
    d.texts[kPbkFax] = U("030-") + U(tag);
    d.birthYear = 1985;
    d.birthMonth = 7;
    d.birthDay = 1;
    return item;
}

// The contact as an import gives it back: the fields the file carries.
void ExpectImported(const PhoneBookItem& got, const PhoneBookItem& want) {
    SCOPED_TRACE(want.GetName().toStdString());
    EXPECT_EQ(got.GetName(), want.GetName());
    EXPECT_EQ(got.GetNumber().digits, want.GetNumber().digits);
    EXPECT_EQ(got.GetNumber().type, want.GetNumber().type);
    // Texts after kPbkFax have no column in the file, so they are cleared in a copy of the wanted
    // details before the two are compared whole.
    Advanced_PBItem_Struct carried = want.GetDetails();
    for (int i = kPbkFax + 1; i < kPbkDetailTextCount; ++i) {
        carried.texts[i].clear();
    }
    EXPECT_EQ(got.GetDetails(), carried);
    // Storage, index and name coding have no column and are set by the import: each contact gets
    // index 1, whatever its place in the file.
    EXPECT_EQ(got.GetStorage(), QStringLiteral("PC"));
    EXPECT_EQ(got.GetIndex(), 1);
    EXPECT_EQ(got.GetNameCoding(), kPbkNameUcs2);
}

// The quoted comma and line feed make the header hard to skip: a reader that stopped at the first
// line feed would take the rest of it for a contact's row.
const char kHeader[] = "\"Title\",\"First, Name\",\"Middle\nName\",\"Last Name\"\r\n";

TEST(PbkCsvRow, WritesAnEmptyContactInTheColumnLayout) {
    PhoneBookItem item;
    item.SetNameNumber(U("ab"), U(""), kPbkNameUcs2);
    // Ten columns are quoted even when empty, the others are bare commas. Counting the commas, 6 +
    // 24 + 2 + 5 + 1 + 2 + 1 + 10 + 1 + 22 + 1, gives 75 columns, numbered 0 to 74. The birthday
    // is the last, and its comma is followed directly by the line end.
    const std::string expected = std::string("\"\",\"ab\",,\"\",,\"\",") + std::string(24, ',') +
                                 "\"\",\"\"," + std::string(5, ',') + "\"\"," + ",," + "\"\"," +
                                 std::string(10, ',') + "\"\"," + std::string(22, ',') +
                                 "\"\",\r\n";  // no birthday: an empty value
    EXPECT_EQ(PbkCsvRow(item), expected);
    const auto rows = SplitCsv(expected);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].size(), static_cast<size_t>(kPbkCsvColumns));
}

TEST(PbkCsvRow, PutsEveryFieldInItsColumn) {
    TestFolder folder;
    PhoneBookItem& item = AddFull(folder, U("\xe5\xbc\xa0\xe4\xbc\x9f"), "+8613800000000", "x");
    // This detail text has no column; the count of filled columns at the end would give it away if
    // it were written.
    item.Details().texts[5] = U("not written");
    const auto rows = SplitCsv(PbkCsvRow(item));
    ASSERT_EQ(rows.size(), 1u);
    const std::vector<std::string>& r = rows[0];
    ASSERT_EQ(r.size(), static_cast<size_t>(kPbkCsvColumns));
    struct Case {
        int column;
        std::string text;
    };
    // Columns count from 0, and the text is GB2312, with two bytes to a Chinese character. The
    // whole name goes into column 1 and column 3 stays empty.
    const Case cases[] = {
        {1, "\xd5\xc5\xce\xb0"},   {5, "\xbb\xaa\xce\xaa x"}, {30, "030-x"},
        {31, "020-x"},             {37, "010-x"},             {40, "+8613800000000"},
        {51, "x@example.cn"},      {74, "1985-07-01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(r[c.column], c.text);
    }
    int filled = 0;
    for (const std::string& field : r) {
        filled += field.empty() ? 0 : 1;
    }
    EXPECT_EQ(filled, 8) << "no other column carries text";
}

TEST(PbkCsvRow, DoublesQuotesAndKeepsBreaksInsideTheField) {
    PhoneBookItem item;
    item.SetNameNumber(U("Tom \"T\", Jr.\r\nSr"), U("1"), kPbkNameUcs2);
    const std::string row = PbkCsvRow(item);
    // Looks at the raw bytes: inside the field each quote is doubled, while the comma, the
    // carriage return and the line feed stand as they are.
    EXPECT_NE(row.find(",\"Tom \"\"T\"\", Jr.\r\nSr\","), std::string::npos) << row;
    const auto rows = SplitCsv(row);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), static_cast<size_t>(kPbkCsvColumns));
    EXPECT_EQ(rows[0][1], "Tom \"T\", Jr.\r\nSr");
}

TEST(PbkCsvRow, CutsTextAt255BytesOfGb2312WithoutSplittingACharacter) {
    PhoneBookItem item;
    // Each of these characters takes two bytes. The limit of 255 leaves room for 127 of them, 254
    // bytes, as the 128th would end at 256; the one-byte letters of the address below fill all
    // 255.
    item.SetNameNumber(QString(200, QChar(0x4E2D)), U("1"), kPbkNameUcs2);
    item.Details().texts[kPbkEmail] = QString(300, QChar(u'e'));
    const auto rows = SplitCsv(PbkCsvRow(item));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1].size(), 254u);
    EXPECT_EQ(Gb2312ToQString(rows[0][1]), QString(127, QChar(0x4E2D)));
    EXPECT_EQ(rows[0][51], std::string(255, 'e'));
}

class PbkCsvFileTest : public ::testing::Test {
protected:
    void TearDown() override { std::remove(path.c_str()); }

    // Writes the header row as the dialog does, then exports the folder.
    bool Export(TestFolder& folder) {
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f == nullptr) {
            return false;
        }
        std::fputs(kHeader, f);
        // PbkFileExport writes contact rows only: the header and the closing of the file are left
        // to its caller.
        const bool ok = PbkFileExport(folder, f);
        std::fclose(f);
        return ok;
    }

    // CTest runs each test in its own process, side by side: one file each.
    std::string path = TempPath("pbk_csv_") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                       std::to_string(getpid()) + ".csv";
};

// The expected order goes down before it goes on: a folder's own contacts, then its first
// subfolder with all below it, then the next. So cousins, inside family, comes before work.
TEST_F(PbkCsvFileTest, ExportThenImportGivesTheSameContactsInTreeOrder) {
    TestFolder root;
    AddFull(root, U("\xe5\xbc\xa0\xe4\xbc\x9f"), "+8613800000000", "a");   // 张伟
    AddFull(root, U("Smith, John"), "5551234", "b");
    TestFolder& family = root.AddSubfolder();
    AddFull(family, U("Tom \"T\""), "*31#p12", "c");
    TestFolder& cousins = family.AddSubfolder();
    AddFull(cousins, U("Two\r\nLines"), "+44", "d");
    TestFolder& work = root.AddSubfolder();
    PhoneBookItem& plain = work.Add(U("Plain"), "");
    plain.Details().texts[7] = U("kept only on the PC");

    ASSERT_TRUE(Export(root));
    // One lock for each of the four folders: the walk does not lock a folder again for its
    // subfolders.
    EXPECT_EQ(root.locks + family.locks + cousins.locks + work.locks, 4);

    TestFolder target;
    // A contact that is there beforehand shows that an import adds behind it and replaces nothing.
    target.Add(U("Already there"), "1");
    ASSERT_EQ(PbkFileImport(QString::fromStdString(path), target, QStringLiteral("csv")), kPbkImportOk);
    const PhoneBookItem* expected[] = {root.items[0].get(), root.items[1].get(), family.items[0].get(),
                                       cousins.items[0].get(), work.items[0].get()};
    ASSERT_EQ(target.items.size(), 1u + std::size(expected));
    EXPECT_EQ(target.items[0]->GetName(), U("Already there"));
    for (size_t i = 0; i < std::size(expected); ++i) {
        ExpectImported(*target.items[i + 1], *expected[i]);
    }
}

// What the contact editor takes comes back from a file whole: a contact
// with a number and no name, one with a name and no number, birthdays from
// the first year the editor takes; a row with neither name nor number is
// counted as refused.
TEST_F(PbkCsvFileTest, WhatTheEditorTakesComesBackFromAFile) {
    // A date of zeros is a contact without a birthday; the others try the first year taken, the
    // last day of a year and a leap day.
    struct Case {
        const char* name;
        const char* number;
        uint16_t year;
        uint8_t month, day;
    };
    const Case cases[] = {
        {"", "+4930123456", 0, 0, 0},       {"Only a name", "", 0, 0, 0},
        {"", "0301", 1900, 1, 1},           {"Born 1900", "5", 1900, 12, 31},
        {"Born 2000", "6", 2000, 2, 29},
    };
    TestFolder root;
    for (const Case& c : cases) {
        PhoneBookItem& item = root.Add(U(c.name), c.number);
        item.Details().birthYear = c.year;
        item.Details().birthMonth = c.month;
        item.Details().birthDay = c.day;
    }
    ASSERT_TRUE(Export(root));
    {
        // Appends a row by hand with nothing but a company in column 5, each column followed by
        // its comma as in exported rows.
        FILE* f = std::fopen(path.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::string row;
        for (int col = 0; col < kPbkCsvColumns; ++col)
            row += (col == 5 ? "\"A company alone\"" : "") + std::string(",");
        std::fputs((row + "\r\n").c_str(), f);
        std::fclose(f);
    }
    TestFolder target;
    PbkImportCounts counts;
    ASSERT_EQ(PbkFileImport(QString::fromStdString(path), target, QStringLiteral("csv"), &counts), kPbkImportOk);
    // Counts the contacts taken in, not the rows seen: five here, while the row with the company
    // alone appears only under refused.
    EXPECT_EQ(counts.read, static_cast<int>(std::size(cases)));
    EXPECT_EQ(counts.refused, 1);
    ASSERT_EQ(target.items.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        ExpectImported(*target.items[i], *root.items[i]);
}

TEST_F(PbkCsvFileTest, WrittenTextReadsBackThroughTheIconvTool) {
    TestFolder root;
    AddFull(root, U("\xe5\xbc\xa0\xe4\xbc\x9f, \"Zhang\""), "+8613800000000", "\xe5\x8c\x97");  // 北
    AddFull(root, U("\xd0\x91\xd0\xbe\xd1\x80\xd0\xb8\xd1\x81\nB"), "123", "q");  // Cyrillic is in GB2312
    ASSERT_TRUE(Export(root));

    std::string utf8;
    // iconv is a second judge besides the project's own GB2312 code: a wrong table used for both
    // writing and reading would pass a round trip but not this.
    ASSERT_EQ(tooltest::RunTool("iconv -f GB2312 -t UTF-8 '" + path + "'", utf8), 0) << "iconv refused the file";

    const auto rows = SplitCsv(utf8);
    // The line breaks inside the quoted header and the second name must not add rows.
    ASSERT_EQ(rows.size(), 3u) << utf8;  // header and two contacts
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const PhoneBookItem& item = *root.items[i];
        const std::vector<std::string>& r = rows[i + 1];
        ASSERT_EQ(r.size(), static_cast<size_t>(kPbkCsvColumns));
        EXPECT_EQ(QString::fromStdString(r[1]), item.GetName());
        EXPECT_EQ(QString::fromStdString(r[5]), item.GetDetails().texts[kPbkCompany]);
        EXPECT_EQ(QString::fromStdString(r[30]), item.GetDetails().texts[kPbkFax]);
        EXPECT_EQ(QString::fromStdString(r[31]), item.GetDetails().texts[kPbkOffice]);
        EXPECT_EQ(QString::fromStdString(r[37]), item.GetDetails().texts[kPbkHome]);
        EXPECT_EQ(r[40], item.GetNumber().digits);
        EXPECT_EQ(QString::fromStdString(r[51]), item.GetDetails().texts[kPbkEmail]);
        EXPECT_EQ(r[74], "1985-07-01");
    }
}

TEST_F(PbkCsvFileTest, CharactersOutsideGb2312ComeBackAsReplacementUnits) {
    TestFolder root;
    PhoneBookItem& item = root.Add(U("a\xe2\x82\xac" "b"), "1");  // a€b
    item.Details().texts[kPbkCompany] = U("\xea\xb0\x80 Co");  // Hangul is not in GB2312
    ASSERT_TRUE(Export(root));
    // The euro sign is written as the two bytes FF FF and comes back as the single unit U+FFFF, so
    // that character is lost but its neighbours are not. The literal is split before b, which
    // would otherwise be read as part of the hex escape.
    EXPECT_NE(ReadFile(path).find("\"a\xff\xff" "b\""), std::string::npos);
    TestFolder target;
    ASSERT_EQ(PbkFileImport(QString::fromStdString(path), target), kPbkImportOk);
    ASSERT_EQ(target.items.size(), 1u);
    EXPECT_EQ(target.items[0]->GetName(), U("a\xef\xbf\xbf" "b"));
    EXPECT_EQ(target.items[0]->GetDetails().texts[kPbkCompany], U("\xef\xbf\xbf Co"));
}

TEST_F(PbkCsvFileTest, ImportsAFileOfTheOriginalRowWriter) {
    const char* source = std::getenv("TWL_SOURCE_DIR");
    // Without this variable the test fails and does not skip, as the fixture file is found through
    // it.
    ASSERT_NE(source, nullptr);
    const std::string fixture = std::string(source) + "/modem/data/tests/fixtures/pbk/writer_rows.csv";
    TestFolder target;
    ASSERT_EQ(PbkFileImport(QString::fromStdString(fixture), target), kPbkImportOk);
    struct Expect {
        QString name;
        std::string number;
        QString company;
        int year, month, day;
    };
    const Expect expected[] = {
        {U("\xe5\xbc\xa0\xe4\xbc\x9f"), "+8613800000000", U("\xe5\x8d\x8e\xe4\xb8\xba\xe6\x8a\x80\xe6\x9c\xaf"),
         1985, 7, 1},
        {U("Smith, John"), "5551234", QString(), 0, 0, 0},
        {U("Two\nLines"), "1", QString(), 0, 0, 0},
        {QString(), "999", U("No Name Co"), 0, 0, 0},  // a number is enough, as in the editor
        {U("ABCDEFGHIJKLMNOPQRST"), "2", U("Company Longer Than 15"), 0, 0, 0},  // kept whole
        {U("Old"), "3", QString(), 1900, 1, 1},
        {U("Bad \xef\xbf\xbf"), "4", QString(), 1901, 12, 31},
    };
    ASSERT_EQ(target.items.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Expect& e = expected[i];
        // The number labels the rounds because one of the contacts has no name.
        SCOPED_TRACE(e.number);
        const PhoneBookItem& item = *target.items[i];
        const Advanced_PBItem_Struct& d = item.GetDetails();
        EXPECT_EQ(item.GetName(), e.name);
        EXPECT_EQ(item.GetNumber().digits, e.number);
        EXPECT_EQ(d.texts[kPbkCompany], e.company);
        EXPECT_EQ(std::vector<int>({d.birthYear, d.birthMonth, d.birthDay}),
                  std::vector<int>({e.year, e.month, e.day}));
    }
    const Advanced_PBItem_Struct& first = target.items[0]->GetDetails();
    EXPECT_EQ(first.texts[kPbkFax], U("030-9"));
    EXPECT_EQ(first.texts[kPbkOffice], U("020-5678"));
    EXPECT_EQ(first.texts[kPbkHome], U("010-1234"));
    EXPECT_EQ(first.texts[kPbkEmail], U("zhang.wei@example.cn"));
    // The file has no column for the type; it follows from the plus sign the number starts with.
    EXPECT_EQ(target.items[0]->GetNumber().type, kTonInternational);
}

TEST_F(PbkCsvFileTest, AFileThatCannotBeReadChangesNothing) {
    TestFolder target;
    target.Add(U("Kept"), "1");
    EXPECT_EQ(PbkFileImport(QString::fromStdString(TempPath("no_such_dir/none.csv")), target),
              kPbkImportCannotOpen);
    // On Linux fopen accepts a directory for reading and only the read itself fails, so this case
    // needs a check beyond the opening.
    EXPECT_EQ(PbkFileImport(QString::fromStdString(::testing::TempDir()), target), kPbkImportCannotOpen);
    ASSERT_EQ(target.items.size(), 1u);
    // No lock was taken: a file that cannot be read is refused before the folder is touched.
    EXPECT_EQ(target.locks, 0);
}

TEST(PbkFileExport, StopsAtTheFirstShortWrite) {
    FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    // Without buffering each write fails at once. With a buffer the short rows would be taken as
    // written, and the error would appear only at a flush or at the close.
    std::setvbuf(full, nullptr, _IONBF, 0);
    TestFolder root;
    root.Add(U("a"), "1");
    root.Add(U("b"), "2");
    TestFolder& sub = root.AddSubfolder();
    sub.Add(U("c"), "3");
    EXPECT_FALSE(WritePbkCsvRow(*root.items[0], full));
    EXPECT_FALSE(PbkFileExport(root, full));
    EXPECT_EQ(root.locks, 1);
    EXPECT_EQ(sub.locks, 0) << "the walk went on after a failed row";
    std::fclose(full);
}

TEST(PbkFileExport, WritesNothingForAnEmptyTreeAndSucceeds) {
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    TestFolder root;
    // Folders without contacts leave no trace in the file, and the position of 0 below also shows
    // that no header is written.
    root.AddSubfolder().AddSubfolder();
    EXPECT_TRUE(PbkFileExport(root, f));
    EXPECT_EQ(std::ftell(f), 0L);
    std::fclose(f);
}

// What the reader makes of a file's bytes: one line per contact,
// "name|number|company|email|birthday".
std::vector<std::string> ReadContacts(const std::string& bytes, size_t piece) {
    std::vector<std::string> out;
    // The reader hands over ownership, and the contact is gone when this function ends, so its
    // values are copied into text here.
    PbkCsvReader reader([&out](std::unique_ptr<PhoneBookItem> item) {
        const Advanced_PBItem_Struct& d = item->GetDetails();
        out.push_back(item->GetName().toStdString() + "|" + item->GetNumber().digits + "|" +
                      d.texts[kPbkCompany].toStdString() + "|" + d.texts[kPbkEmail].toStdString() + "|" +
                      std::to_string(d.birthYear) + "-" + std::to_string(d.birthMonth) + "-" +
                      std::to_string(d.birthDay));
    });
    // Feeds the bytes in steps of piece, which must not be 0 or the loop would never end. Callers
    // pass the size plus 1 for a single step; that is above 0 even for empty input.
    for (size_t i = 0; i < bytes.size(); i += piece) {
        reader.Feed(std::string_view(bytes).substr(i, piece));
    }
    // Only now does the reader know that no more bytes follow, so this is what gives out a last
    // row without a line end.
    reader.Finish();
    return out;
}

// A row with values in the given columns (raw, quotes included) and a bare
// comma elsewhere, ending as the original writer ends rows.
std::string RowWith(std::vector<std::pair<int, std::string>> values, const std::string& end = ",\r\n") {
    std::vector<std::string> cols(kPbkCsvColumns);
    for (const auto& [col, text] : values) {
        cols[col] = text;
    }
    std::string row;
    for (int i = 0; i < kPbkCsvColumns; ++i) {
        row += cols[i];
        // The end takes the place of the last comma. By default it brings its own, as exported
        // rows do, while CR LF alone leaves 74 commas between the 75 columns.
        row += i + 1 < kPbkCsvColumns ? "," : end;
    }
    return row;
}

TEST(PbkCsvReader, ReadsTheRowFormsOfOtherWritersToo) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> contacts;
    };
    const std::string header = "\"A\",\"B,C\"\r\n";
    // The first row is the header in each case and never becomes a contact. Column 3 goes in front
    // of column 1 in the name, so Wei and Li give Wei Li, with one space although Wei already ends
    // in one. A row cut off within a quote is dropped, while a complete row that merely lacks its
    // line end is kept.
    const Case cases[] = {
        {"header only", header, {}},
        {"no header line end", "\"A\",\"B\"", {}},
        {"name joined from two parts", header + RowWith({{1, "\"Li\""}, {3, "\"Wei \""}, {40, "\"1\""}}),
         {"Wei Li|1|||0-0-0"}},
        {"first part only", header + RowWith({{3, "\"Wei\""}}), {"Wei||||0-0-0"}},
        {"long name parts kept whole, with a space between",
         header + RowWith({{1, "\"0123456789abcdefXYZ\""}, {3, "\"ABCDEFGHIJKLMNOPQ\""}}),
         {"ABCDEFGHIJKLMNOPQ 0123456789abcdefXYZ||||0-0-0"}},
        {"unquoted values", header + RowWith({{1, "Bob"}, {40, "+12"}, {51, "b@x"}}), {"Bob|+12||b@x|0-0-0"}},
        {"doubled quotes", header + RowWith({{1, "\"Tom \"\"T\"\"\""}, {5, "\"A, \"\"B\"\"\""}}),
         {"Tom \"T\"||A, \"B\"||0-0-0"}},
        {"line end without a last comma", header + RowWith({{1, "\"Ann\""}, {74, "\"1999-01-02\""}}, "\r\n"),
         {"Ann||||1999-1-2"}},
        {"last row without a line end", header + RowWith({{1, "\"Ann\""}}, ""), {"Ann||||0-0-0"}},
        {"bare line feeds", "h\n" + RowWith({{1, "\"A\""}}, ",\n") + RowWith({{1, "\"B\""}}, ",\n"),
         {"A||||0-0-0", "B||||0-0-0"}},
        {"row with a number and no name kept", header + RowWith({{40, "\"1\""}}) + RowWith({{1, "\"C\""}}),
         {"|1|||0-0-0", "C||||0-0-0"}},
        {"row with neither name nor number skipped", header + RowWith({{5, "\"Co\""}}) + RowWith({{1, "\"C\""}}),
         {"C||||0-0-0"}},
        {"unclosed quote at the end", header + RowWith({{1, "\"A\""}}) + "\"\",\"Cut", {"A||||0-0-0"}},
        {"line break inside quotes", header + RowWith({{1, "\"A\nB\""}}), {"A\nB||||0-0-0"}},
        {"short row", header + "\"\",\"Short\",\r\n", {"Short||||0-0-0"}},
        {"blank line", header + "\r\n" + RowWith({{1, "\"A\""}}), {"A||||0-0-0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadContacts(c.bytes, c.bytes.size() + 1), c.contacts);
        // With one byte at a time, each place where a piece can end is tried, such as between two
        // doubled quotes or between CR and LF.
        EXPECT_EQ(ReadContacts(c.bytes, 1), c.contacts) << "fed byte by byte";
    }
}

// A value longer than a column of the program's own files holds (a damaged
// file, a megabyte of text in one cell) is cut to kPbkImportValueChars
// characters, never inside a character, and the contact is counted once
// however many of its values were cut; the rows around it come in as they
// stand.
TEST(PbkCsvReader, AValueLongerThanTheProgramsOwnFilesHoldIsCutAndCounted) {
    const std::string limit(kPbkImportValueChars, 'n');
    const std::string over = limit + "tail";
    const std::string emoji = "\xF0\x9F\x98\x80";  // outside the basic plane: two UTF-16 units
    // This header names its columns, so the rows need only these four, in this order.
    const std::string named = "Name,Mobile Phone,Company,E-mail Address\r\n";
    // The limit counts UTF-16 units, as the emoji case shows: with one unit left there is no room
    // for its two, so it is left out whole and the name ends one short of the limit. A value of
    // exactly the limit is not cut and not counted.
    const struct {
        const char* name;
        std::string row;
        std::string contact;  // name|number|company|e-mail
        int cut;
    } cases[] = {
        {"a name of a megabyte", std::string(1u << 20, 'n') + ",0302,,", limit + "|0302||", 1},
        {"a name as long as the limit", limit + ",0302,,", limit + "|0302||", 0},
        {"a character at the limit is not split", std::string(kPbkImportValueChars - 1, 'n') + emoji + ",0302,,",
         std::string(kPbkImportValueChars - 1, 'n') + "|0302||", 1},
        {"a company and an e-mail", "Ann,0302," + over + "," + over, "Ann|0302|" + limit + "|" + limit, 1},
        {"a number", "Ann," + std::string(300, '5') + ",,", "Ann|" + std::string(kPbkImportValueChars, '5') + "||",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> contacts;
        PbkCsvReader reader(
            [&contacts](std::unique_ptr<PhoneBookItem> item) {
                const Advanced_PBItem_Struct& d = item->GetDetails();
                contacts.push_back(item->GetName().toStdString() + "|" + item->GetNumber().digits + "|" +
                                   d.texts[kPbkCompany].toStdString() + "|" + d.texts[kPbkEmail].toStdString());
            },
            PbkCsvEncoding::Utf8);
        // The rows before and after have to come in unharmed, so a long value must not make the
        // reader lose its place among the commas and line ends.
        reader.Feed(named + "Bea,0301,,\r\n" + c.row + "\r\nCleo,0303,,\r\n");
        reader.Finish();
        EXPECT_EQ(contacts, (std::vector<std::string>{"Bea|0301||", c.contact, "Cleo|0303||"}));
        EXPECT_EQ(reader.Cut(), c.cut);
        // A contact with a cut value still comes in and is not counted among the refused.
        EXPECT_EQ(reader.Refused(), 0);
    }
    // The contact file's own columns: the name's two parts are joined, then cut.
    std::vector<std::string> own = ReadContacts(
        "\"A\"\r\n" + RowWith({{1, '"' + std::string(200, 'g') + '"'}, {3, '"' + std::string(200, 'f') + '"'}}), 1);
    ASSERT_EQ(own.size(), 1u);
    // The first part and the space use 201 characters, so the second part gets the limit less 201:
    // the limit applies to the joined name, not to each part.
    EXPECT_EQ(own[0], std::string(200, 'f') + " " + std::string(kPbkImportValueChars - 201, 'g') + "||||0-0-0");
}

TEST(PbkCsvReader, TellsTheLineOfARowWhoseQuoteNeverClosesAndKeepsTheRowsBefore) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> contacts;
        int badLine;
    };
    const std::string header = "\"A\",\"B\"\r\n";
    const std::string rowA = RowWith({{1, "\"A\""}});
    const std::string rowB = RowWith({{1, "\"B\""}});
    const Case cases[] = {
        {"every quote closed", header + rowA + rowB, {"A||||0-0-0", "B||||0-0-0"}, 0},
        {"second row open", header + rowA + "\"\",\"Cut,\r\n" + rowB + rowB, {"A||||0-0-0"}, 3},
        {"first row open", header + "\"\",\"Cut,\r\n" + rowA + rowB, {}, 2},
        {"header open", "\"A,\"B\"\r\n" + rowA + rowB, {}, 1},
        // A line break inside a closed quote counts as a line of the file.
        {"after a quoted line break", header + RowWith({{1, "\"A\nB\""}}) + "\"\",\"Cut\r\n" + rowB,
         {"A\nB||||0-0-0"}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const size_t piece : {c.bytes.size() + 1, size_t{1}}) {
            std::vector<std::string> contacts;
            PbkCsvReader reader([&](std::unique_ptr<PhoneBookItem> item) {
                // Only the name is looked at; the fixed rest gives the entries the form that
                // ReadContacts uses.
                contacts.push_back(item->GetName().toStdString() + "||||0-0-0");
            });
            for (size_t i = 0; i < c.bytes.size(); i += piece) {
                reader.Feed(std::string_view(c.bytes).substr(i, piece));
            }
            reader.Finish();
            EXPECT_EQ(contacts, c.contacts) << "piece " << piece;
            // Asked after Finish, since only the end of the input tells that a quote never closed.
            EXPECT_EQ(reader.BadLine(), c.badLine) << "piece " << piece;
        }
    }
}

TEST(PbkCsvReader, KeepsOnlyPlausibleBirthdays) {
    struct Case {
        const char* text;
        std::string birthday;
    };
    // The year must be at least 1900, the month at most 12, the day at most 31, and both
    // separators the same. A date that fails gives zeros, but its contact still comes in. Leading
    // zeros are gone from the expected text because the parts are printed as numbers: 1985-07-01
    // gives 1985-7-1.
    const Case cases[] = {
        {"\"1985-07-01\"", "1985-7-1"}, {"\"1901-12-31\"", "1901-12-31"}, {"\"1900-01-01\"", "1900-1-1"},
        {"\"1899-12-31\"", "0-0-0"},
        {"\"0000-00-00\"", "0-0-0"},    {"\"1985-13-01\"", "0-0-0"},      {"\"1985-01-32\"", "0-0-0"},
        {"\"1985\"", "0-0-0"},          {"\"soon\"", "0-0-0"},            {"\"\"", "0-0-0"},
        {"\"99999-01-01\"", "0-0-0"},   {"1985-07-01", "1985-7-1"},
        // The editor's form reads as well; one form per date.
        {"\"1980/05/17\"", "1980-5-17"}, {"\"1980/5/7\"", "1980-5-7"},   {"\"1980/05-17\"", "0-0-0"},
        {"\"1980-05-17x\"", "0-0-0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto contacts = ReadContacts("h\r\n" + RowWith({{1, "\"A\""}, {74, c.text}}), 4096);
        ASSERT_EQ(contacts.size(), 1u);
        EXPECT_EQ(contacts[0], "A||||" + c.birthday);
    }
}

}  // namespace

namespace {

TEST(PbkCsvReader, RandomBytesInRandomPiecesReadAsInOnePiece) {
    // The fixed seed makes the same 300 texts in each run, so a failing round can be found again
    // by its number.
    std::mt19937 rng(75);
    // The characters that steer the reader, a few plain ones, and high bytes, so that a piece can
    // also end inside a two-byte character.
    const char alphabet[] = {'"', ',', '\n', '\r', 'a', 'Z', '1', '-', '\xb0', '\xa1', '\xff'};
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::string bytes(rng() % 600, ' ');
        for (char& c : bytes) {
            c = alphabet[rng() % std::size(alphabet)];
        }
        const auto whole = ReadContacts(bytes, bytes.size() + 1);
        // The piece size lies between 1 and 17 and so is never 0, which ReadContacts could not
        // take.
        EXPECT_EQ(ReadContacts(bytes, 1 + rng() % 17), whole);
        // A row ends at a line feed or a carriage return.
        EXPECT_LE(whole.size(), static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n') +
                                                    std::count(bytes.begin(), bytes.end(), '\r')));
        // The first failing round ends the loop, so its message is not buried under later ones.
        if (HasFailure()) {
            break;
        }
    }
}

}  // namespace

namespace {

// Contact files as spreadsheets and mail programs write them, made by the
// iconv tool from UTF-8 text: each encoding, each line ending, with and
// without a header row that names the columns, numbers as people write
// them. Each must import the same contacts, "name|number|company|email"
// (the family name first, as the contact file's own columns are read).
class PbkCsvForeignFileTest : public ::testing::Test {
protected:
    struct Imported {
        std::vector<std::string> contacts;
        PbkImportCounts counts;
    };

    // Goes through a file because iconv is run as a shell command on a path. Empty text comes back
    // when that file cannot be written, and the caller checks for it.
    std::string Encode(const std::string& utf8, const std::string& encoding) {
        const std::string source = path + ".utf8";
        FILE* f = std::fopen(source.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f == nullptr)
            return {};
        std::fwrite(utf8.data(), 1, utf8.size(), f);
        std::fclose(f);
        std::string out;
        EXPECT_EQ(tooltest::RunTool("iconv -f UTF-8 -t " + encoding + " '" + source + "'", out), 0)
            << "iconv refused " << encoding;
        std::remove(source.c_str());
        return out;
    }

    Imported Import(const std::string& bytes) {
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        Imported out;
        if (f == nullptr)
            return out;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        TestFolder target;
        EXPECT_EQ(PbkFileImport(QString::fromStdString(path), target, QString(), &out.counts), kPbkImportOk);
        for (const auto& item : target.items) {
            const Advanced_PBItem_Struct& d = item->GetDetails();
            out.contacts.push_back(item->GetName().toStdString() + "|" + item->GetNumber().digits + "|" +
                                   d.texts[kPbkCompany].toStdString() + "|" + d.texts[kPbkEmail].toStdString());
        }
        // This fixture has no TearDown, so each import removes its own file.
        std::remove(path.c_str());
        return out;
    }

    static std::string WithLineEnds(const std::vector<std::string>& lines, const std::string& end) {
        std::string out;
        for (const std::string& l : lines)
            out += l + end;
        return out;
    }

    std::string path = TempPath("pbk_foreign_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                       "_" + std::to_string(getpid()) + ".csv";
};

TEST_F(PbkCsvForeignFileTest, EachEncodingAndLineEndingImportsTheSameContacts) {
    // An address book's export: its own header, Western names.
    const std::vector<std::string> western = {
        "First Name,Last Name,Mobile Phone,Home Phone,E-mail Address,Company",
        "J\u00fcrgen,M\u00fcller,+49 (30) 123-456,,juergen@example.de,M\u00fcller & S\u00f6hne",
        "Jos\u00e9,Garc\u00eda,030/123 456,,,",
        ",,,,nobody@example.org,Ghost Co",  // neither name nor number: refused
        "Anne,,,040 555,,",                 // no mobile number: the home one
    };
    // The header decides which column is which: the family name stands second in the row but first
    // in the name, and the address comes before the company in the file but after it here.
    // Punctuation is dropped from numbers, so +49 (30) 123-456 gives +4930123456.
    const std::vector<std::string> westernContacts = {
        "M\u00fcller J\u00fcrgen|+4930123456|M\u00fcller & S\u00f6hne|juergen@example.de",
        "Garc\u00eda Jos\u00e9|030123456||",
        "Anne|040555||",
    };
    // The same with Chinese names: no space between them.
    const std::vector<std::string> chinese = {
        "\"First Name\",\"Last Name\",\"Mobile Phone\",\"Company\"",
        "\u4f1f,\u5f20,13800000000,\u534e\u4e3a",
        "Lei,Wang,+86 10 1234 5678,",
    };
    // The space depends on the name, not on the file: the Chinese parts join directly, while Wang
    // Lei in the same file gets one.
    const std::vector<std::string> chineseContacts = {
        "\u5f20\u4f1f|13800000000|\u534e\u4e3a|",
        "Wang Lei|+861012345678||",
    };
    // The contact file's own columns under a header that names none.
    std::vector<std::string> fixed = {"\"A\",\"B\""};
    for (const auto& [name, number] : {std::pair<std::string, std::string>{"\u674e\u96f7", "0201"},
                                      {"Jos\u00e9", "0202"}}) {
        // The empty end leaves the line end to WithLineEnds, which puts the one being tested
        // behind each row.
        std::string row = RowWith({{1, "\"" + name + "\""}, {40, "\"" + number + "\""}}, "");
        fixed.push_back(row);
    }
    const std::vector<std::string> fixedContacts = {"\u674e\u96f7|0201||", "Jos\u00e9|0202||"};
    // The contact file's own columns under their titles (as the export and
    // the address book it was made for write them).
    std::vector<std::string> own = {
        RowWith({{1, "\"First Name\""}, {3, "\"Last Name\""}, {40, "\"Mobile Phone\""}, {51, "\"E-mail Address\""}},
                "")};
    own.push_back(RowWith({{1, "\"Ren\u00e9\""}, {3, "\"Dupr\u00e9\""}, {40, "\"0301 234\""}}, ""));
    own.push_back(RowWith({{1, "\"\u4f1f\""}, {3, "\"\u5f20\""}, {40, "\"0302\""}}, ""));
    own.push_back(RowWith({{1, "\"Solo\""}, {40, "\"0303\""}, {51, "\"s@x.org\""}}, ""));
    const std::vector<std::string> ownContacts = {"Dupr\u00e9 Ren\u00e9|0301234||", "\u5f20\u4f1f|0302||",
                                                  "Solo|0303||s@x.org"};

    struct Case {
        const char* label;
        const std::vector<std::string>* lines;
        std::string encoding;  // iconv's name; "UTF-8-BOM": UTF-8 behind its mark
        PbkCsvEncoding read;   // as the import finds it
        const std::vector<std::string>* contacts;
        int refused;
    };
    // The import gets no encoding and has to find the expected one from the bytes alone, even for
    // UTF-16 without a mark. Thirteen entries with three line endings make 39 imports. The Chinese
    // names are not tried in Windows-1252, which has no codes for them.
    const Case cases[] = {
        {"western UTF-8", &western, "UTF-8", PbkCsvEncoding::Utf8, &westernContacts, 1},
        {"western UTF-8 with its mark", &western, "UTF-8-BOM", PbkCsvEncoding::Utf8, &westernContacts, 1},
        {"western Windows-1252", &western, "WINDOWS-1252", PbkCsvEncoding::Windows1252, &westernContacts, 1},
        {"western UTF-16 with its mark", &western, "UTF-16", PbkCsvEncoding::Utf16Le, &westernContacts, 1},
        {"western UTF-16LE", &western, "UTF-16LE", PbkCsvEncoding::Utf16Le, &westernContacts, 1},
        {"western UTF-16BE", &western, "UTF-16BE", PbkCsvEncoding::Utf16Be, &westernContacts, 1},
        {"chinese UTF-8", &chinese, "UTF-8", PbkCsvEncoding::Utf8, &chineseContacts, 0},
        {"chinese GB2312", &chinese, "GB2312", PbkCsvEncoding::Gb2312, &chineseContacts, 0},
        {"chinese UTF-16 with its mark", &chinese, "UTF-16", PbkCsvEncoding::Utf16Le, &chineseContacts, 0},
        {"own columns UTF-8", &fixed, "UTF-8", PbkCsvEncoding::Utf8, &fixedContacts, 0},
        {"own columns GB2312", &fixed, "GB2312", PbkCsvEncoding::Gb2312, &fixedContacts, 0},
        {"own columns named, UTF-8", &own, "UTF-8", PbkCsvEncoding::Utf8, &ownContacts, 0},
        {"own columns named, GB2312", &own, "GB2312", PbkCsvEncoding::Gb2312, &ownContacts, 0},
    };
    for (const Case& c : cases) {
        for (const char* end : {"\r\n", "\n", "\r"}) {
            // The second character tells CR LF from a lone CR, where it is the terminating zero.
            SCOPED_TRACE(std::string(c.label) + (end[0] == '\n' ? " LF" : end[1] ? " CR LF" : " CR"));
            const std::string text = WithLineEnds(*c.lines, end);
            // The mark is put in front by hand; iconv supplies the other encodings.
            const std::string bytes = c.encoding == "UTF-8-BOM" ? std::string(kPbkUtf8Bom) + text
                                                                : Encode(text, c.encoding);
            // Empty text means that Encode failed, and importing it would only blur the cause.
            ASSERT_FALSE(bytes.empty());
            if (c.encoding == "UTF-16") {
                // The table expects little-endian for this entry, which rests on the byte order
                // that iconv picks, so that is checked before the import is judged.
                ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE") << "iconv writes its mark, little-endian";
            }
            const Imported got = Import(bytes);
            EXPECT_EQ(got.contacts, *c.contacts);
            EXPECT_EQ(got.counts.read, static_cast<int>(c.contacts->size()));
            EXPECT_EQ(got.counts.refused, c.refused);
            EXPECT_EQ(got.counts.badLine, 0);
            EXPECT_EQ(got.counts.encoding, c.read);
        }
    }
}

// A row whose bytes the file's encoding cannot read is refused and
// counted, never imported garbled; the other rows come in.
TEST_F(PbkCsvForeignFileTest, ARowTheEncodingCannotReadIsRefusedAndCounted) {
    // 0xEB followed by a comma is valid in neither UTF-8 nor GB2312, which leaves Windows-1252.
    // There 0x81 stands for no character, so that row is refused without changing the choice for
    // the file. The e after 0xE9 is written as 65 in hex because a plain e would become part of
    // the escape before it.
    const std::string bytes = "Name,Mobile\r\nZo\xEB,0301\r\nBad \x81 Row,0302\r\nRen\xE9\x65,0303\r\n";
    const Imported got = Import(bytes);
    EXPECT_EQ(got.counts.encoding, PbkCsvEncoding::Windows1252);
    EXPECT_EQ(got.contacts, (std::vector<std::string>{"Zo\u00eb|0301||", "Ren\u00e9\x65|0303||"}));
    EXPECT_EQ(got.counts.refused, 1);
}

// Numbers as people write them come in as numbers; text that is no number
// stays as it was written.
TEST(PbkNumberAsWritten, DropsWhatPeopleWriteBetweenDigits) {
    // Spaces, brackets, hyphens, slashes and dots go, while star, hash and p stay as part of the
    // number. A plus sign is taken only in front: "030 +49" is no number, so it keeps even its
    // space, just as "call me" does.
    const struct {
        const char* written;
        const char* number;
    } cases[] = {
        {"+49 (30) 123-456", "+4930123456"}, {"030/123 456", "030123456"}, {" 0301.234 ", "0301234"},
        {"*31#0301", "*31#0301"},             {"0301p12", "0301p12"},      {"call me", "call me"},
        {"030 +49", "030 +49"},               {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PbkNumberAsWritten(QString::fromUtf8(c.written)), QString::fromUtf8(c.number)) << c.written;
    }
}

}  // namespace
