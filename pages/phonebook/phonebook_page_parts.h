#pragma once
// What the phonebook page's source files share: the contact of a list row
// and a contact's fields as the editor takes them.

#include "app/ui/skin_list.h"
#include "modem/data/phonebook_item.h"
#include "modem/link/connection.h"
#include "pages/phonebook/contact_ops.h"
#include "pages/phonebook/editor_rules.h"

#include <QString>
#include <QTreeWidgetItem>

namespace pbk::page_parts {

inline const QString kPc = QStringLiteral("PC");

// Whether names go to the modem in the SIM's 0x81 form.
inline bool ModemTakes0x81() { return TheConnection().m_bUcs2_0x81 != 0; }

inline PhoneBookItem* ContactOf(const QTreeWidgetItem* row) {
    return row ? reinterpret_cast<PhoneBookItem*>(twl::SkinListCtrl::ItemData(row)) : nullptr;
}

inline QString NumberOf(const PhoneBookItem& c) {
    QString name, number;
    c.GetNameNumber(name, number);
    return number;
}

inline ContactFields FieldsOf(const PhoneBookItem& c) {
    const Advanced_PBItem_Struct& d = c.GetDetails();
    return {c.GetName(), NumberOf(c), d.texts[kPbkHome], d.texts[kPbkCompany], d.texts[kPbkEmail],
            d.texts[kPbkFax], d.texts[kPbkOffice], BirthdayText(c)};
}

}  // namespace pbk::page_parts
