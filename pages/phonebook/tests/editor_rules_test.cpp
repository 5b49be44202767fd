// The contact editor's checks.

#include "pages/phonebook/editor_rules.h"

#include "modem/data/phonebook_item.h"

#include <gtest/gtest.h>

namespace {

TEST(EditorRules, NameLengthPerCodingAndStorage) {
    const QString han7 = QString::fromUtf8("张伟李娜王芳刘");
    EXPECT_TRUE(NameLengthMessage(QString(15, u'a'), 14, true).contains(QStringLiteral("14 English characters,\nor 6 Chinese")));
    EXPECT_TRUE(NameLengthMessage(QString(14, u'a'), 14, true).isEmpty());
    EXPECT_FALSE(NameLengthMessage(han7, 14, true).isEmpty());  // SIM: 6 allowed
    EXPECT_TRUE(NameLengthMessage(han7, 30, true).isEmpty());   // PC: 14 allowed
    EXPECT_TRUE(NameLengthMessage(QString::fromUtf8("Дмитрий Иванов"), 14, true)
                    .contains(QStringLiteral("11 characters (if contains Thai")));
}

TEST(EditorRules, FieldChecks) {
    struct Case {
        const char* what;
        ContactFields f;
        const char* storage;
        const char* startsWith;  // empty: passes
    };
    const QString plus40 = QStringLiteral("+") + QString(40, u'1');
    // A contact named "A" with one field set.
    auto with = [](QString ContactFields::*field, const QString& value) {
        ContactFields f;
        f.name = QStringLiteral("A");
        f.*field = value;
        return f;
    };
    const Case cases[] = {
        {"+ and 40 digits", with(&ContactFields::mobile, plus40), "SM", ""},
        {"41 digits", with(&ContactFields::mobile, QString(41, u'1')), "SM", "The maximum length of contact number is 40"},
        {"letters", with(&ContactFields::mobile, QStringLiteral("12a")), "SM", "Invalid phone number format!"},
        {"nothing", with(&ContactFields::name, QString()), "PC", "Please input name"},
        {"1899", with(&ContactFields::birthday, QStringLiteral("1899/01/01")), "PC", "The input of birthday"},
        {"30 Feb", with(&ContactFields::birthday, QStringLiteral("2004/02/30")), "PC", "The input of birthday"},
        {"birthday ignored off the PC", with(&ContactFields::birthday, QStringLiteral("x")), "SM", ""},
        {"empty birthday", with(&ContactFields::birthday, QString()), "PC", ""},
        {"birthday as the file writes it", with(&ContactFields::birthday, QStringLiteral("1980-05-17")), "PC", ""},
        {"30 Feb as the file writes it", with(&ContactFields::birthday, QStringLiteral("2004-02-30")), "PC",
         "The input of birthday"},
        {"two separators", with(&ContactFields::birthday, QStringLiteral("1980/05-17")), "PC", "The input of birthday"},
        {"email", with(&ContactFields::email, QStringLiteral("@x")), "PC", "Email format"},
        {"company", with(&ContactFields::company, QString(21, u'c')), "PC", "The maximum length of company"},
        {"home 31", with(&ContactFields::home, QString(31, u'1')), "PC", "The maximum length of contact number is 30"},
    };
    for (const Case& c : cases) {
        const QString got = CheckContactFields(c.f, QString::fromLatin1(c.storage));
        if (*c.startsWith == 0)
            EXPECT_TRUE(got.isEmpty()) << c.what << ": " << got.toStdString();
        else
            EXPECT_TRUE(got.startsWith(QString::fromLatin1(c.startsWith))) << c.what << ": " << got.toStdString();
    }
}

TEST(EditorRules, BuildKeepsFurtherFieldsOnlyOnThePc) {
    ContactFields f{QStringLiteral("Ann"), QStringLiteral("+44"), QStringLiteral("5"), QStringLiteral("Co"),
                    QStringLiteral("a@b.cc"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("2004/01/25")};
    auto pc = BuildContact(f, QStringLiteral("PC"), nullptr, true);
    EXPECT_EQ(QStringLiteral("Co"), pc->GetDetails().texts[kPbkCompany]);
    EXPECT_EQ(2004, pc->GetDetails().birthYear);
    EXPECT_EQ(25, pc->GetDetails().birthDay);
    f.birthday = QStringLiteral("1980-05-17");  // an exported birthday pasted back
    auto dashed = BuildContact(f, QStringLiteral("PC"), nullptr, true);
    EXPECT_EQ(1980, dashed->GetDetails().birthYear);
    EXPECT_EQ(5, dashed->GetDetails().birthMonth);
    EXPECT_EQ(17, dashed->GetDetails().birthDay);
    auto sim = BuildContact(f, QStringLiteral("SM"), nullptr, true);
    EXPECT_TRUE(sim->GetDetails().texts[kPbkCompany].isEmpty());
    EXPECT_EQ(kPbkNameIra, sim->GetNameCoding());
}

TEST(EditorRules, WhereAHandedNumberGoes) {
    const auto typed = [](const char* mobile, const char* home) {
        ContactFields f;
        f.name = QStringLiteral("Eve");
        f.mobile = QString::fromLatin1(mobile);
        f.home = QString::fromLatin1(home);
        return f;
    };
    const struct {
        const char* what;
        bool open, fresh;
        ContactFields f;
        const char *number, *second;
        HandedNumber want;
    } cases[] = {
        {"no editor", false, false, {}, "1", "", HandedNumber::OpenEditor},
        {"new contact, empty mobile", true, true, typed("", ""), "1", "", HandedNumber::FillOpenEditor},
        {"new contact, same mobile", true, true, typed("1", ""), "1", "", HandedNumber::FillOpenEditor},
        {"new contact, other mobile", true, true, typed("2", ""), "1", "", HandedNumber::Refuse},
        {"new contact, other home", true, true, typed("", "3"), "1", "4", HandedNumber::Refuse},
        {"new contact, empty home", true, true, typed("", ""), "1", "4", HandedNumber::FillOpenEditor},
        {"a stored contact", true, false, typed("", ""), "1", "", HandedNumber::Refuse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WhereHandedNumberGoes(c.open, c.fresh, c.f, QString::fromLatin1(c.number),
                                        QString::fromLatin1(c.second)),
                  c.want);
    }
}

}  // namespace
