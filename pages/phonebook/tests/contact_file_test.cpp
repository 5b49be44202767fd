// The contact file through the import and export code: names of every
// script come back whole, GB2312 stays the file's character set while every
// text fits it (checked with iconv), other files are UTF-8 with a
// byte-order mark, a spreadsheet's UTF-8 file imports whole, the column
// titles (shipped, quoted, or too many) and the counts of an import.

#include "pages/phonebook/contact_csv.h"
#include "pages/phonebook/tests/pbk_test_items.h"

#include "app/core/folder_store.h"
#include "modem/data/pbk_csv.h"
#include "modem/data/phonebook_item.h"

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

using pbktest::Items;
using pbktest::NewContact;

const QString kPc = QStringLiteral("PC");

QString NumberOf(const PhoneBookItem& c) {
    QString name, number;
    c.GetNameNumber(name, number);
    return number;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// iconv's verdict on a file: its text in UTF-8, or empty when iconv refuses it.
QByteArray Iconv(const QString& from, const QString& path, bool* ok) {
    QProcess p;
    p.start(QStringLiteral("iconv"), {QStringLiteral("-f"), from, QStringLiteral("-t"), QStringLiteral("UTF-8"), path});
    *ok = p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return p.readAllStandardOutput();
}

struct Person {
    const char* name;
    const char* company;
};

class ContactFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FolderStore pc, handset, into;
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Exports the people, checks the file with iconv in the expected
    // character set and reads it back into a fresh folder.
    void RoundTrip(const std::vector<Person>& people, bool expectGb2312) {
        pc.Clear(true);
        into.Clear(true);
        for (size_t i = 0; i < people.size(); ++i) {
            PhoneBookItem* c = NewContact(QString::fromUtf8(people[i].name), QStringLiteral("+4917%1").arg(i));
            c->Details().texts[kPbkCompany] = QString::fromUtf8(people[i].company);
            c->Details().texts[kPbkEmail] = QStringLiteral("p%1@example.org").arg(i);
            pc.AddItem(c);
        }
        const QString path = Path("round.csv");
        int written = -1;
        ASSERT_TRUE(ExportContactsToPath(path, {}, &pc, &handset, &written));
        EXPECT_EQ(static_cast<int>(people.size()), written);
        const QByteArray bytes = ReadAll(path);
        EXPECT_EQ(!expectGb2312, bytes.startsWith("\xEF\xBB\xBF"));
        bool ok = false;
        const QByteArray text = Iconv(expectGb2312 ? QStringLiteral("GB2312") : QStringLiteral("UTF-8"), path, &ok);
        ASSERT_TRUE(ok) << "iconv refused the file";
        for (const Person& p : people) {
            EXPECT_TRUE(text.contains(QByteArray(p.name).replace("\"", "\"\""))) << p.name;
            EXPECT_TRUE(text.contains(QByteArray(p.company).replace("\"", "\"\""))) << p.company;
        }
        ContactImportCounts counts;
        ASSERT_TRUE(ImportContacts(path, into, &counts));
        EXPECT_EQ(static_cast<int>(people.size()), counts.imported);
        const std::vector<PhoneBookItem*> back = Items(into);
        const std::vector<PhoneBookItem*> sent = Items(pc);
        ASSERT_EQ(sent.size(), back.size());
        for (size_t i = 0; i < back.size(); ++i) {
            EXPECT_EQ(sent[i]->GetName(), back[i]->GetName());
            EXPECT_EQ(NumberOf(*sent[i]), NumberOf(*back[i]));
            EXPECT_EQ(sent[i]->GetDetails(), back[i]->GetDetails());
        }
    }
};

TEST_F(ContactFileTest, NamesOfEveryScriptComeBackWhole) {
    // Everything fits GB2312: the file stays GB2312 (long names and
    // companies included, quotes and commas in fields).
    RoundTrip({{"张伟", "北京科技有限公司"},
               {"Bartholomew Longname-Smythe", "ACME, Inc. \"quoted\" and more"},
               {"Ann, \"the\" 1st", "Harbour Ltd"}},
              true);
    // Names outside GB2312: the file is UTF-8 with a byte-order mark.
    RoundTrip({{"Søren Kierkegaard", "Københavns Læsere"},
               {"Zoë Ñúñez", "Café Ünïcode, S.A."},
               {"Ελένη Παπαδοπούλου", "Εταιρεία"},
               {"김민준", "삼성"},
               {"Nguyễn Thị Minh Khai", "Công ty \"Việt\""},
               {"张伟", "Łódź Sp. z o.o."}},
              false);
    // GB2312 bytes that are valid UTF-8 as well ("伟" is CE B0): the import
    // would take them for UTF-8, so the file is written as UTF-8.
    RoundTrip({{"伟", "伟"}}, false);
}

TEST_F(ContactFileTest, AnEmptyBirthdayStaysEmpty) {
    PhoneBookItem none;
    none.SetNameNumber(QStringLiteral("No Birthday"), QStringLiteral("1"), kPbkNameUcs2);
    const std::string row = PbkCsvRow(none);
    EXPECT_EQ(std::string::npos, row.find("0000-00-00"));
    EXPECT_TRUE(row.ends_with(",\"\",\r\n")) << row;
    PhoneBookItem born = none;
    born.Details().birthYear = 1970;
    born.Details().birthMonth = 1;
    born.Details().birthDay = 2;
    EXPECT_TRUE(PbkCsvRow(born).ends_with(",\"1970-01-02\",\r\n"));
}

TEST_F(ContactFileTest, FilesOfEachEncodingAndASpreadsheetFileImportWhole) {
    // A spreadsheet program's file: UTF-8 with a byte-order mark, CR LF,
    // unquoted plain values, first and last names in their own columns
    // (the name is the last name, a space, the first name).
    QByteArray sheet = "\xEF\xBB\xBF";
    QStringList header = DefaultContactFieldTitles();
    sheet += header.join(QLatin1Char(',')).toUtf8() + "\r\n";
    struct Row {
        const char* first;
        const char* last;
        const char* company;
        const char* mobile;
    };
    const Row rows[] = {
        {"Jürgen", "Müller", "Müller & Söhne, GmbH", "+49301234"},
        {"Zoë", "Ñúñez", "Café", "0612345678"},
        {"Ελένη", "", "", "6912345678"},
    };
    for (const Row& r : rows) {
        QList<QByteArray> cols(kPbkCsvColumns);
        cols[1] = r.first;
        cols[3] = r.last;
        cols[5] = QByteArray("\"") + r.company + "\"";
        cols[40] = r.mobile;
        sheet += cols.join(',') + "\r\n";
    }
    sheet += QByteArray(kPbkCsvColumns - 1, ',') + "\r\n";  // an empty row
    const QString sheetPath = Path("sheet.csv");
    WriteAll(sheetPath, sheet);
    ContactImportCounts counts;
    ASSERT_TRUE(ImportContacts(sheetPath, into, &counts));
    EXPECT_EQ(3, counts.imported);
    EXPECT_EQ(0, counts.refused);
    std::vector<PhoneBookItem*> back = Items(into);
    ASSERT_EQ(3u, back.size());
    EXPECT_EQ(QString::fromUtf8("Müller Jürgen"), back[0]->GetName());
    EXPECT_EQ(QString::fromUtf8("Müller & Söhne, GmbH"), back[0]->GetDetails().texts[kPbkCompany]);
    EXPECT_EQ(QStringLiteral("+49301234"), NumberOf(*back[0]));
    EXPECT_EQ(QString::fromUtf8("Ñúñez Zoë"), back[1]->GetName());
    EXPECT_EQ(QString::fromUtf8("Ελένη"), back[2]->GetName());

    // The same text in GB2312 (made by iconv) and in UTF-8 without a mark.
    const QByteArray chinese = "\"a\",\"b\"\r\n\"\",\"伟\",\"\",\"张\",\"\",\"北京科技有限公司第一分公司\"\r\n";
    const QString utf8Path = Path("plain_utf8.csv");
    WriteAll(utf8Path, chinese);
    QProcess iconv;
    iconv.setStandardOutputFile(Path("gb.csv"));
    iconv.start(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("UTF-8"), QStringLiteral("-t"),
                                          QStringLiteral("GB2312"), utf8Path});
    ASSERT_TRUE(iconv.waitForFinished(-1));
    ASSERT_EQ(0, iconv.exitCode());
    for (const char* file : {"plain_utf8.csv", "gb.csv"}) {
        SCOPED_TRACE(file);
        FolderStore f;
        ASSERT_TRUE(ImportContacts(Path(file), f));
        back = Items(f);
        ASSERT_EQ(1u, back.size());
        EXPECT_EQ(QString::fromUtf8("张伟"), back[0]->GetName());
        EXPECT_EQ(QString::fromUtf8("北京科技有限公司第一分公司"), back[0]->GetDetails().texts[kPbkCompany]);
    }
}

TEST_F(ContactFileTest, ImportCountsDuplicatesAndRefusedRows) {
    pc.AddItem(NewContact(QStringLiteral("Anna"), QStringLiteral("111")));
    pc.AddItem(NewContact(QStringLiteral("Ben"), QStringLiteral("222")));
    const QString path = Path("twice.csv");
    ASSERT_TRUE(ExportContactsToPath(path, {}, &pc, nullptr));
    QByteArray bytes = ReadAll(path);
    // A row with neither a name nor a number is refused.
    QList<QByteArray> nameless(kPbkCsvColumns);
    nameless[5] = "No Name Co";
    bytes += nameless.join(',') + "\r\n";
    WriteAll(path, bytes);
    struct Case {
        int imported, duplicates, refused, total;
    };
    // First into an empty folder, then again: the same contacts are skipped.
    for (const Case& c : {Case{2, 0, 1, 2}, Case{0, 2, 1, 2}}) {
        ContactImportCounts counts;
        ASSERT_TRUE(ImportContacts(path, into, &counts));
        EXPECT_EQ(c.imported, counts.imported);
        EXPECT_EQ(c.duplicates, counts.duplicates);
        EXPECT_EQ(c.refused, counts.refused);
        EXPECT_EQ(c.total, into.GetItemCount());
    }
    // A contact that differs in any field the file carries is not a duplicate.
    Items(into)[0]->Details().texts[kPbkEmail] = QStringLiteral("changed@example.org");
    ContactImportCounts counts;
    ASSERT_TRUE(ImportContacts(path, into, &counts));
    EXPECT_EQ(1, counts.imported);
    EXPECT_EQ(1, counts.duplicates);
}

TEST_F(ContactFileTest, ColumnTitles) {
    // The shipped ContactField.ini holds the default titles, one per column.
    const QString shipped = qEnvironmentVariable("TWL_SOURCE_DIR") + QStringLiteral("/resources/ContactField.ini");
    ASSERT_TRUE(QFile::exists(shipped)) << shipped.toStdString();
    EXPECT_EQ(DefaultContactFieldTitles(), ReadContactFieldTitles(shipped));
    EXPECT_EQ(kPbkCsvColumns, DefaultContactFieldTitles().size());

    pc.AddItem(NewContact(QStringLiteral("Anna"), QStringLiteral("111")));
    pc.AddItem(NewContact(QStringLiteral("Ben"), QStringLiteral("222")));
    struct Case {
        const char* what;
        QStringList titles;
    };
    const Case cases[] = {
        {"no titles", {}},
        {"a quote in a title", {QStringLiteral("Name \"given\""), QStringLiteral("\""), QStringLiteral("x\"\"y")}},
        {"a title outside GB2312", {QString::fromUtf8("Nom de l'entité «x»")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = Path("titles.csv");
        ASSERT_TRUE(ExportContactsToPath(path, c.titles, &pc, nullptr));
        const QByteArray header = ReadAll(path).split('\n').first();
        if (c.titles.isEmpty()) {
            EXPECT_TRUE(header.startsWith("\"Title\",\"First Name\",")) << header.constData();
        }
        FolderStore f;
        ContactImportCounts counts;
        ASSERT_TRUE(ImportContacts(path, f, &counts));
        EXPECT_EQ(2, counts.imported);
        EXPECT_EQ(2, f.GetItemCount());
    }

    // A huge count in the ini file takes at most the limit.
    const QString ini = Path("ContactField.ini");
    WriteAll(ini, "[NUM]\nFieldCount=2147483647\n[Chinese]\n1=Name\n2=Phone\n");
    const QStringList titles = ReadContactFieldTitles(ini);
    ASSERT_EQ(kMaxContactFieldTitles, titles.size());
    EXPECT_EQ(QStringLiteral("Name"), titles[0]);
    EXPECT_EQ(QStringLiteral("Phone"), titles[1]);
    EXPECT_TRUE(titles[2].isEmpty());
    WriteAll(ini, "[NUM]\nFieldCount=-5\n");
    EXPECT_TRUE(ReadContactFieldTitles(ini).isEmpty());
}

}  // namespace
