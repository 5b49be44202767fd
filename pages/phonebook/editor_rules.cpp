/*
 * Decides, without touching a widget, whether the contact editor's input can be saved, and turns
 * it into a PhoneBookItem. CheckContactFields has to pass before BuildContact runs, because both
 * read the birthday through ReadBirthday but only the check looks at its result. Both also treat
 * "PC" as the one storage with further fields. No state is kept between calls, so the caller
 * passes in the storage, the limits and the modem's 0x81 support each time.
 */
#include "pages/phonebook/editor_rules.h"

#include "pages/phonebook/pbk_rules.h"
#include "pages/phonebook/pbk_texts.h"

#include "app/core/validators.h"
#include "modem/data/pbk_csv.h"
#include "modem/data/phonebook_item.h"

#include <QDate>

namespace {

// The birthday as the editor shows it ("2004/01/25") or as the contact file
// writes it ("2004-01-25"); an empty text is no birthday.
bool ReadBirthday(const QString& text, DateValue& date) {
    // Reset first, so an empty or refused text leaves the default date and not the caller's old
    // one.
    date = DateValue{};
    if (text.isEmpty())
        return true;
    int year = 0, month = 0, day = 0;
    // The calendar test catches days a month lacks: 2003/02/29 is refused because 2003 was no leap
    // year. It also keeps month and day small enough for the uint8_t casts below.
    if (!ParsePbkDate(text.toStdString(), year, month, day) || year < 1900 || !QDate::isValid(year, month, day))
        return false;
    date.year = static_cast<uint16_t>(year);
    date.month = static_cast<uint8_t>(month);
    date.day = static_cast<uint8_t>(day);
    return true;
}

}  // namespace

QString NameLengthMessage(const QString& name, int L, bool modemTakes0x81) {
    // Length and coding must come from the same measurement, since the limit depends on the coding
    // chosen for this name.
    const PbkNameMeasure m = MeasurePbkName(name, modemTakes0x81);
    if (m.length <= AllowedNameLength(m.coding, L))
        return QString();
    // With L = 14 this message gets 14, 11 and 6 (13 / 2 rounded down); the other one gets 14 and
    // 6.
    if (m.coding == 2)
        return pbk::PbkText(pbk::kStrNameLength3)
            .arg(L)
            .arg(L - 3)
            .arg((L - 1) / 2);
    return pbk::PbkText(pbk::kStrNameLength2)
        .arg(L)
        .arg((L - 1) / 2);
}

QString CheckContactFields(const ContactFields& f, const QString& storage) {
    const QString badNumber = pbk::PbkText(pbk::kStrBadNumber);
    if (!IsValidDialNumber(f.mobile))
        return badNumber;
    if (!IsValidNumberLength(f.mobile, 1))
        return pbk::PbkText(pbk::kStrNumber40);
    if (f.name.isEmpty() && f.mobile.isEmpty())
        return pbk::PbkText(pbk::kStrEmptyContact);
    // Other storages stop here, so a bad e-mail or birthday does not block their save;
    // BuildContact does not store those fields for them either.
    if (storage != QLatin1String("PC"))
        return QString();
    for (const QString* n : {&f.home, &f.fax, &f.office}) {
        if (!IsValidDialNumber(*n))
            return badNumber;
        if (!IsValidNumberLength(*n, 0))
            return pbk::PbkText(pbk::kStrNumber30);
    }
    if (!CheckTextLength20(f.company))
        return pbk::PbkText(pbk::kStrCompany20);
    if (!IsValidEmailAddress(f.email))
        return pbk::PbkText(pbk::kStrBadEmail);
    DateValue date;
    if (!ReadBirthday(f.birthday, date))
        return pbk::PbkText(pbk::kStrBadBirthday);
    return QString();
}

std::unique_ptr<PhoneBookItem> BuildContact(const ContactFields& f, const QString& storage,
                                            const PhoneBookItem* edited, bool modemTakes0x81) {
    // Starting from a copy means that, for a storage other than "PC", the details are not
    // rewritten from the fields here.
    auto item = edited ? std::make_unique<PhoneBookItem>(*edited) : std::make_unique<PhoneBookItem>();
    // The coding is measured again because an edited name may need a different one than before.
    item->SetNameNumber(f.name, f.mobile, static_cast<uint8_t>(MeasurePbkName(f.name, modemTakes0x81).coding));
    item->SetStorage(storage);
    if (storage == QLatin1String("PC")) {
        Advanced_PBItem_Struct& d = item->Details();
        d.texts[kPbkHome] = f.home;
        d.texts[kPbkCompany] = f.company;
        d.texts[kPbkEmail] = f.email;
        d.texts[kPbkOffice] = f.office;
        d.texts[kPbkFax] = f.fax;
        DateValue date;
        // The result can be ignored after CheckContactFields; an empty text yields the default
        // date, which overwrites an earlier birthday.
        ReadBirthday(f.birthday, date);
        d.birthYear = date.year;
        d.birthMonth = date.month;
        d.birthDay = date.day;
    }
    return item;
}

QString NumberLengthMessage(const QString& number, int maxNumberLength) {
    if (maxNumberLength <= 0)
        return QString();
    // "+123456" counts as 6 digits and fits a maximum of 6, while "1234567" does not.
    const qsizetype digits = number.startsWith(QLatin1Char('+')) ? number.size() - 1 : number.size();
    if (digits <= maxNumberLength)
        return QString();
    return pbk::PbkText(pbk::kStrSimNumberLength).arg(maxNumberLength);
}

HandedNumber WhereHandedNumberGoes(bool editorOpen, bool editorForNewContact, const ContactFields& typed,
                                   const QString& number, const QString& secondNumber) {
    if (!editorOpen)
        return HandedNumber::OpenEditor;
    // The texts are compared as typed, so "+123" and "123" count as different. An empty handed
    // number fits whatever the field holds.
    const auto fits = [](const QString& field, const QString& handed) {
        return handed.isEmpty() || field.isEmpty() || field == handed;
    };
    if (editorForNewContact && fits(typed.mobile, number) && fits(typed.home, secondNumber))
        return HandedNumber::FillOpenEditor;
    return HandedNumber::Refuse;
}
