// The find and select dialogs' result lists.
#include "pages/phonebook/phonebook_widgets.h"
#include "pages/phonebook/dialog_parts.h"
#include "pages/phonebook/pbk_texts.h"

#include "pages/phonebook/contact_caption.h"
#include "pages/phonebook/contact_csv.h"
#include "pages/phonebook/pbk_rules.h"

#include "app/core/folder_store.h"
#include "app/core/validators.h"
#include "app/ui/skin_dialog.h"
#include "app/ui/ui_services.h"
#include "modem/data/phonebook_item.h"

#include <QCheckBox>
#include <algorithm>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/trace.h"

namespace pbk {

// Several rows can be selected at once, and the menu actions and DeleteSelected work on that
// selection. The menu is built anew for each request, so its enabled actions match the rows of
// that moment.
ContactResultList::ContactResultList(QWidget* parent, Mode mode) : twl::SkinListCtrl(parent), mode_(mode) {
    InsertColumn(0, PbkText(kStrColName), Qt::AlignLeft, 90);
    InsertColumn(1, PbkText(kStrColMobile), Qt::AlignLeft, 150);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setRootIsDecorated(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Null while menuAllowed is false. exec returns only after the menu has closed, so it can
        // be deleted right behind it.
        if (QMenu* menu = BuildContextMenu(this)) {
            menu->exec(viewport()->mapToGlobal(at));
            delete menu;
        }
    });
}

QMenu* ContactResultList::BuildContextMenu(QWidget* parent) {
    if (!menuAllowed)
        return nullptr;
    auto* menu = new QMenu(parent);
    const bool selected = !selectedItems().isEmpty();
    const bool rows = topLevelItemCount() > 0;
    if (mode_ == Mode::Source) {
        menu->addAction(PbkText(kStrToRecipients), this, [this] {
                if (onAddRecipients)
                    onAddRecipients();
            })->setEnabled(selected);
        // The callback takes no rows, so selecting everything first is what sets this action apart
        // from the one above; it needs rows but no selection.
        menu->addAction(PbkText(kStrAllToRecipients), this, [this] {
                selectAll();
                if (onAddRecipients)
                    onAddRecipients();
            })->setEnabled(rows);
    } else {
        menu->addAction(PbkText(kStrMenuDelete), this, [this] { DeleteSelected(); })->setEnabled(selected);
        menu->addAction(PbkText(kStrDeleteAll), this, [this] { clear(); })->setEnabled(rows);
    }
    return menu;
}

void ContactResultList::keyPressEvent(QKeyEvent* event) {
    // Delete removes rows in Recipient mode only; in Source mode the key goes on to the base
    // class.
    if (mode_ == Mode::Recipient && event->key() == Qt::Key_Delete) {
        DeleteSelected();
        return;
    }
    twl::SkinListCtrl::keyPressEvent(event);
}

void ContactResultList::AddRow(const ContactRow& row) { twl::SkinListCtrl::AddRow({row.name, row.number}, 0); }

// An index out of range gives a null item; the result is then false and row keeps its old value.
bool ContactResultList::GetRow(int index, ContactRow& row) const {
    const QTreeWidgetItem* item = topLevelItem(index);
    if (!item)
        return false;
    row = {item->text(0), item->text(1)};
    return true;
}

// Walks by position, so the rows come in list order, whatever order they were selected in.
std::vector<ContactRow> ContactResultList::Rows(bool selectedOnly) const {
    std::vector<ContactRow> out;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = topLevelItem(i);
        if (!selectedOnly || item->isSelected())
            out.push_back({item->text(0), item->text(1)});
    }
    return out;
}

void ContactResultList::Fill(const std::vector<ContactRow>& rows) {
    clear();
    for (const ContactRow& r : rows)
        AddRow(r);
}

// Deleting a tree item also takes it out of its tree. selectedItems returns a list of its own, so
// removing rows does not disturb the walk over it. Only the rows go; no contact is touched.
void ContactResultList::DeleteSelected() { qDeleteAll(selectedItems()); }

}  // namespace pbk
