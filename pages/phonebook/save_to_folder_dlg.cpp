// The Save to folder dialog.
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

// Builds a folder picker limited to one side of the store. Whether storage counts as modem storage
// decides which top-level folder the tree offers, and no folder is chosen until accept() stores
// one.
SaveToFolderDlg::SaveToFolderDlg(FolderStore& store, const QString& storage, QWidget* parent)
    : twl::CPbDialog(parent) {
    setWindowTitle(PbkText(kStrSaveTo));
    auto* lay = new QVBoxLayout(this);
    auto* label = new QLabel(PbkText(kStrSelectFolder), this);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(18);
    label->setFont(f);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(twl::ControlName(1578));
    const bool handset = IsModemStorage(storage);
    // The predicate tests a top-level index: with modem storage only 0 matches, otherwise only 1,
    // so an index such as 2 matches in neither case.
    FillFolderTree(tree_, store, [handset](int top) { return handset ? top == 0 : top == 1; });
    // Starts with nothing picked, so that accept() cannot take a folder the user never clicked.
    tree_->setCurrentItem(nullptr);
    tree_->clearSelection();
    lay->addWidget(label);
    lay->addWidget(tree_);
    AddOkCancel(this, lay);
    resize(260, 300);
}

// Sets chosen_ before testing it, so one check covers both an empty selection and an item with no
// folder behind it. In either case the message appears and the dialog stays open for another try.
void SaveToFolderDlg::accept() {
    const QList<QTreeWidgetItem*> sel = tree_->selectedItems();
    chosen_ = sel.isEmpty() ? nullptr : FolderOfItem(sel.first());
    if (!chosen_) {
        Message(this, PbkText(kStrChooseFolder));
        return;
    }
    QDialog::accept();
}

}  // namespace pbk
