#include "pages/phonebook/editor_rules.h"

#include "pages/phonebook/pbk_rules.h"

#include "app/core/validators.h"
#include "modem/data/phonebook_item.h"

const char* const kForbiddenNameMessage = "The name can't contain any characters of '\\', '\"', ';' or '`'.";
const char* const kEmptyContactMessage = "Please input name or phone number of the contact!";

QString NameLengthMessage(const QString& name, int L, bool modemTakes0x81) {
    const PbkNameMeasure m = MeasurePbkName(name, modemTakes0x81);
    if (m.length <= AllowedNameLength(m.coding, L))
        return QString();
    if (m.coding == 2)
        return QStringLiteral(
                   "The maximum length of contact name is %1 English characters,\n%2 characters (if contains Thai, "
                   "Russian and Latin),\nor %3 Chinese characters!")
            .arg(L)
            .arg(L - 3)
            .arg((L - 1) / 2);
    return QStringLiteral(
               "The maximum length of contact name is %1 English characters,\nor %2 Chinese characters!\n\nEach of "
               "the following will be considered as 2 characters: \n\\ | [ ] { } ^ ~")
        .arg(L)
        .arg((L - 1) / 2);
}

QString CheckContactFields(const ContactFields& f, const QString& storage) {
    const QString badNumber = QStringLiteral("Invalid phone number format!");
    if (!IsValidDialNumber(f.mobile))
        return badNumber;
    if (!IsValidNumberLength(f.mobile, 1))
        return QStringLiteral("The maximum length of contact number is 40 characters!");
    if (f.name.isEmpty() && f.mobile.isEmpty())
        return QString::fromLatin1(kEmptyContactMessage);
    if (storage != QLatin1String("PC"))
        return QString();
    for (const QString* n : {&f.home, &f.fax, &f.office}) {
        if (!IsValidDialNumber(*n))
            return badNumber;
        if (!IsValidNumberLength(*n, 0))
            return QStringLiteral("The maximum length of contact number is 30 characters!");
    }
    if (!CheckTextLength20(f.company))
        return QStringLiteral("The maximum length of company name is 20 characters!");
    if (!IsValidEmailAddress(f.email))
        return QStringLiteral("Email format is invalid or it's too long. The maximum length is 30!");
    DateValue date;
    if (!ParseDateText(f.birthday, date))
        return QStringLiteral(
            "The input of birthday is not valid or its format is incorrect. The format is 2004/01/25!");
    return QString();
}

std::unique_ptr<PhoneBookItem> BuildContact(const ContactFields& f, const QString& storage,
                                            const PhoneBookItem* edited, bool modemTakes0x81) {
    auto item = edited ? std::make_unique<PhoneBookItem>(*edited) : std::make_unique<PhoneBookItem>();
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
        ParseDateText(f.birthday, date);
        d.birthYear = date.year;
        d.birthMonth = date.month;
        d.birthDay = date.day;
    }
    return item;
}
