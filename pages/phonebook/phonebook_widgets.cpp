#include "pages/phonebook/phonebook_widgets.h"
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

namespace {

QPushButton* Button(const QString& text, int id, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(twl::ControlName(id));
    b->setAutoDefault(false);
    return b;
}

// OK (1) and Cancel (2) at the bottom right, calling accept and reject.
void AddOkCancel(QDialog* dialog, QBoxLayout* layout) {
    auto* buttons = new QHBoxLayout;
    QPushButton* ok = Button(PbkText(kStrOk), 1, dialog);
    QPushButton* cancel = Button(PbkText(kStrCancel), 2, dialog);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

void Message(QWidget* owner, const QString& text, unsigned type = twl::kMbOk | twl::kMbIconExclamation) {
    twl::AppMessageBox(owner, text, QString(), type);
}

void AddFolder(QTreeWidgetItem* parent, QTreeWidget* tree, FolderStore* folder) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    item->setText(0, folder->GetName());
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(folder)));
    std::vector<FolderStore*> subs;
    folder->ForEachSubfolderLocked([&](FolderStore* s) { subs.push_back(s); });
    for (FolderStore* s : subs)
        AddFolder(item, tree, s);
    item->setExpanded(true);
}

}  // namespace

void FillFolderTree(QTreeWidget* tree, FolderStore& root, const std::function<bool(int)>& filter) {
    tree->clear();
    tree->setHeaderHidden(true);
    std::vector<FolderStore*> tops;
    root.ForEachSubfolderLocked([&](FolderStore* s) { tops.push_back(s); });
    for (size_t i = 0; i < tops.size(); ++i) {
        if (!filter || filter(static_cast<int>(i)))
            AddFolder(nullptr, tree, tops[i]);
    }
}

FolderStore* FolderOfItem(const QTreeWidgetItem* item) {
    return item ? reinterpret_cast<FolderStore*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

QTreeWidgetItem* ItemOfFolder(QTreeWidget* tree, const FolderStore* folder) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if (FolderOfItem(*it) == folder)
            return *it;
    }
    return nullptr;
}

// ---------------------------------------------------------------- result list

ContactResultList::ContactResultList(QWidget* parent, Mode mode) : twl::SkinListCtrl(parent), mode_(mode) {
    InsertColumn(0, PbkText(kStrColName), Qt::AlignLeft, 90);
    InsertColumn(1, PbkText(kStrColMobile), Qt::AlignLeft, 150);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setRootIsDecorated(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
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
    if (mode_ == Mode::Recipient && event->key() == Qt::Key_Delete) {
        DeleteSelected();
        return;
    }
    twl::SkinListCtrl::keyPressEvent(event);
}

void ContactResultList::AddRow(const ContactRow& row) { twl::SkinListCtrl::AddRow({row.name, row.number}, 0); }

bool ContactResultList::GetRow(int index, ContactRow& row) const {
    const QTreeWidgetItem* item = topLevelItem(index);
    if (!item)
        return false;
    row = {item->text(0), item->text(1)};
    return true;
}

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

void ContactResultList::DeleteSelected() { qDeleteAll(selectedItems()); }

// ---------------------------------------------------------------- progress

ProgressDlg::ProgressDlg(const QString& caption, QWidget* parent) : twl::CPbDialog(parent) {
    setWindowTitle(caption);
    auto* lay = new QVBoxLayout(this);
    text_ = new QLabel(this);
    text_->setObjectName(twl::ControlName(1559));
    bar_ = new QProgressBar(this);
    bar_->setObjectName(twl::ControlName(1589));
    cancel_ = Button(PbkText(kStrCancel), 1587, this);
    lay->addWidget(text_);
    lay->addWidget(bar_);
    lay->addWidget(cancel_, 0, Qt::AlignRight);
    QObject::connect(cancel_, &QPushButton::clicked, this, [this] {
        cancel_->setEnabled(false);
        if (onCancel)
            onCancel();
    });
    resize(320, 110);
}

void ProgressDlg::SetText(const QString& text) { text_->setText(text); }
void ProgressDlg::SetRange(int max) { bar_->setRange(0, std::max(max, 1)); }
void ProgressDlg::SetPos(int pos) { bar_->setValue(pos); }

void ProgressDlg::reject() {
    // Closing asks to cancel; the running request ends the work.
    if (onCancel)
        onCancel();
}

// ---------------------------------------------------------------- save to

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
    FillFolderTree(tree_, store, [handset](int top) { return handset ? top == 0 : top == 1; });
    tree_->setCurrentItem(nullptr);
    tree_->clearSelection();
    lay->addWidget(label);
    lay->addWidget(tree_);
    AddOkCancel(this, lay);
    resize(260, 300);
}

void SaveToFolderDlg::accept() {
    const QList<QTreeWidgetItem*> sel = tree_->selectedItems();
    chosen_ = sel.isEmpty() ? nullptr : FolderOfItem(sel.first());
    if (!chosen_) {
        Message(this, PbkText(kStrChooseFolder));
        return;
    }
    QDialog::accept();
}

// ---------------------------------------------------------------- find

PhonebookFindDlg::PhonebookFindDlg(FolderStore& store, bool modeless, QWidget* parent)
    : twl::CPbDialog(parent), store_(store), modeless_(modeless) {
    setWindowTitle(PbkText(kStrFind));
    auto* lay = new QGridLayout(this);
    auto* title = new QLabel(PbkText(kStrFind), this);
    title->setObjectName(twl::ControlName(1573));
    QFont tf = title->font();
    tf.setPointSize(12);
    title->setFont(tf);
    title->setStyleSheet(QStringLiteral("color: rgb(223,223,223)"));
    text_ = new QComboBox(this);
    text_->setEditable(true);
    text_->setObjectName(twl::ControlName(1054));
    byName_ = new QCheckBox(PbkText(kStrColName), this);
    byName_->setObjectName(twl::ControlName(1051));
    byName_->setChecked(true);
    byNumber_ = new QCheckBox(PbkText(kStrPhoneNumber), this);
    byNumber_->setObjectName(twl::ControlName(1052));
    case_ = new QCheckBox(PbkText(kStrCaseSensitive), this);
    case_->setObjectName(twl::ControlName(1053));
    search_ = Button(PbkText(kStrSearch), 1004, this);
    search_->setDefault(true);
    results_ = new ContactResultList(this);
    results_->setObjectName(twl::ControlName(1579));
    ok_ = Button(PbkText(kStrOk), 1, this);
    cancel_ = Button(PbkText(kStrCancel), 1587, this);
    lay->addWidget(title, 0, 0, 1, 3);
    lay->addWidget(text_, 1, 0, 1, 2);
    lay->addWidget(search_, 1, 2);
    lay->addWidget(byName_, 2, 0);
    lay->addWidget(byNumber_, 2, 1);
    lay->addWidget(case_, 2, 2);
    lay->addWidget(results_, 3, 0, 1, 3);
    lay->addWidget(ok_, 4, 1);
    lay->addWidget(cancel_, 4, 2);
    ok_->setVisible(!modeless);
    QObject::connect(search_, &QPushButton::clicked, this, &PhonebookFindDlg::Search);
    QObject::connect(ok_, &QPushButton::clicked, this, &PhonebookFindDlg::accept);
    QObject::connect(cancel_, &QPushButton::clicked, this, &PhonebookFindDlg::reject);
    resize(360, 340);
}

void PhonebookFindDlg::SetHistory(StringHistoryList* history, std::function<void()> save) {
    history_ = history ? history : &ownHistory_;
    saveHistory_ = std::move(save);
    ShowHistory();
}

void PhonebookFindDlg::ShowHistory() {
    text_->clear();
    for (const QString& entry : history_->Items())
        text_->addItem(entry);
}

void PhonebookFindDlg::Search() {
    const QString text = text_->currentText();
    if (text.isEmpty())
        return;
    ok_->setEnabled(false);
    cancel_->setEnabled(false);
    search_->setEnabled(false);
    results_->clear();
    // The search history: newest first, one entry per text, at most 11.
    if (std::find(history_->Items().begin(), history_->Items().end(), text) != history_->Items().end())
        history_->AddUnique(text);
    else
        history_->AddFront(text);
    ShowHistory();
    text_->setCurrentText(text);
    if (saveHistory_)
        saveHistory_();
    QElapsedTimer t;
    t.start();
    twl::TraceWrite("tick = 0\r\n");
    const std::vector<ContactRow> rows =
        FindContacts(store_, text, byName_->isChecked(), byNumber_->isChecked(), case_->isChecked());
    twl::TraceWrite("tick = " + std::to_string(t.elapsed()) + "\r\n");
    results_->Fill(rows);
    if (rows.empty())
        Message(this, PbkText(kStrNotFound).arg(text));
    ok_->setEnabled(true);
    cancel_->setEnabled(true);
    search_->setEnabled(true);
}

void PhonebookFindDlg::accept() {
    if (modeless_)
        return Search();  // Enter searches
    // The selected rows from the last one back.
    chosen_ = results_->Rows(true);
    std::reverse(chosen_.begin(), chosen_.end());
    QDialog::accept();
}

void PhonebookFindDlg::reject() {
    if (!cancel_->isEnabled())
        return;
    QDialog::reject();
    if (modeless_ && onClosed)
        onClosed();
}

// ---------------------------------------------------------------- editor

PhonebookEditorDlg::PhonebookEditorDlg(const ContactFields& f, int row, const PhoneBookItem* contact,
                                       EditorContext ctx, QWidget* parent)
    : twl::CPbDialog(parent), ctx_(std::move(ctx)), row_(row), contact_(contact) {
    setWindowTitle(PbkText(kStrEditorTitle));
    caption_ = new ContactCaption(this);
    caption_->SetPageMode(false);
    caption_->setGeometry(10, 10, 330, ContactCaption::kRows * (ContactCaption::kRowHeight + ContactCaption::kRowGap));
    const int ids[8] = {1043, 1585, 1044, 1045, 1047, 1048, 1046, 1049};
    const int limits[8] = {30, 41, 41, 20, 30, 41, 41, 0};
    const QString values[8] = {f.name, f.mobile, f.home, f.company, f.email, f.office, f.fax, f.birthday};
    const QList<QPoint> at = caption_->ValuePositions();
    for (int i = 0; i < 8; ++i) {
        edits_[i] = new QLineEdit(values[i], this);
        edits_[i]->setObjectName(twl::ControlName(ids[i]));
        if (limits[i])
            edits_[i]->setMaxLength(limits[i]);
        edits_[i]->setFrame(false);
        edits_[i]->setGeometry(QRect(at[i] + QPoint(10, 10), QSize(330 - ContactCaption::kLabelWidth - 8, 22)));
        QObject::connect(edits_[i], &QLineEdit::textEdited, this, [this] { modified = true; });
        edits_[i]->installEventFilter(this);
    }
    const twl::StringId names[3] = {kStrSim, kStrDataCard, kStrPcStorage};
    const int rids[3] = {1582, 1583, 1584};
    for (int i = 0; i < 3; ++i) {
        radios_[i] = new QRadioButton(PbkText(names[i]), this);
        radios_[i]->setObjectName(twl::ControlName(rids[i]));
        radios_[i]->setGeometry(10 + i * 100, 245, 95, 22);
        QObject::connect(radios_[i], &QRadioButton::clicked, this, [this, i] {
            SelectStorage(i);
            if (!contact_ || Storage() != contact_->GetStorage())
                modified = true;
        });
    }
    ok_ = Button(PbkText(kStrOk), 1, this);
    cancel_ = Button(PbkText(kStrCancel), 2, this);
    ok_->setGeometry(170, 275, 80, 26);
    cancel_->setGeometry(260, 275, 80, 26);
    QObject::connect(ok_, &QPushButton::clicked, this, &PhonebookEditorDlg::accept);
    QObject::connect(cancel_, &QPushButton::clicked, this, [this] { Finish(); });
    resize(350, 310);

    // Storage choice.
    QString storage = ctx_.ready ? ctx_.defaultStorage : QStringLiteral("PC");
    const bool pcContact = contact_ && contact_->GetStorage() == QLatin1String("PC");
    if (contact_) {
        storage = contact_->GetStorage();
    } else if ((storage == QLatin1String("SM") && ctx_.simCapacity < 1) ||
               (storage == QLatin1String("ME") && ctx_.modemCapacity <= 0)) {
        storage = QStringLiteral("PC");
    }
    radios_[0]->setEnabled(ctx_.simCapacity >= 1 && ctx_.ready && !pcContact);
    radios_[1]->setEnabled(ctx_.modemCapacity >= 1 && ctx_.ready && !pcContact);
    radios_[2]->setEnabled(!contact_ || pcContact);
    const int which = storage == QLatin1String("SM") ? 0 : storage == QLatin1String("ME") ? 1 : 2;
    SelectStorage(which);
    if (which < 2 && !ctx_.ready) {
        edits_[0]->setEnabled(false);
        edits_[1]->setEnabled(false);
        ok_->setEnabled(false);
    }
}

QString PhonebookEditorDlg::Storage() const {
    return radios_[0]->isChecked() ? QStringLiteral("SM") : radios_[1]->isChecked() ? QStringLiteral("ME") : QStringLiteral("PC");
}

ContactFields PhonebookEditorDlg::Fields() const {
    return {edits_[0]->text(), edits_[1]->text(), edits_[2]->text(), edits_[3]->text(),
            edits_[4]->text(), edits_[6]->text(), edits_[5]->text(), edits_[7]->text()};
}

// Up and Down move to the previous or next enabled field, wrapping around.
bool PhonebookEditorDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            int at = 0;
            while (at < 8 && edits_[at] != watched)
                ++at;
            if (at < 8) {
                const int step = key == Qt::Key_Down ? 1 : 7;
                for (int n = 1, i = (at + step) % 8; n < 8; ++n, i = (i + step) % 8) {
                    if (edits_[i]->isEnabled()) {
                        edits_[i]->setFocus();
                        return true;
                    }
                }
                return true;
            }
        }
    }
    return twl::CPbDialog::eventFilter(watched, event);
}

void PhonebookEditorDlg::SelectStorage(int which) {
    radios_[which]->setChecked(true);
    for (int i = 2; i < 8; ++i)
        edits_[i]->setEnabled(which == 2);
}

void PhonebookEditorDlg::Fail(const QString& text) {
    Message(this, text);
    ok_->setEnabled(true);
    cancel_->setEnabled(true);
}

void PhonebookEditorDlg::accept() {
    const ContactFields f = Fields();
    if (f.name.isEmpty() && f.mobile.isEmpty())
        return Fail(PbkText(kStrEmptyContact));
    if (!modified && contact_)
        return Finish();
    if (!HasNoForbiddenNameChars(f.name))
        return Fail(PbkText(kStrForbiddenName));
    ok_->setEnabled(false);
    cancel_->setEnabled(false);
    CheckName();
}

void PhonebookEditorDlg::CheckName() {
    const QString storage = Storage();
    auto check = [this](int L, int numberLength) {
        if (closed_)
            return;
        QString msg = NameLengthMessage(Fields().name, L, ctx_.modemTakes0x81);
        if (msg.isEmpty())
            msg = NumberLengthMessage(Fields().mobile, numberLength);
        if (!msg.isEmpty())
            return Fail(msg);
        Save();
    };
    if (!IsModemStorage(storage) || !ctx_.askLimits)
        return check(IsModemStorage(storage) ? kDefaultPbkNameLength : kPcPbkNameLength, 0);
    ctx_.askLimits(storage, [check](int L, int numberLength) {
        check(L > 0 ? L : kDefaultPbkNameLength, numberLength);
    });
}

void PhonebookEditorDlg::Save() {
    const ContactFields f = Fields();
    const QString storage = Storage();
    const QString error = CheckContactFields(f, storage);
    if (!error.isEmpty())
        return Fail(error);
    std::unique_ptr<PhoneBookItem> item = BuildContact(f, storage, contact_, ctx_.modemTakes0x81);
    FolderStore* folder = nullptr;
    if (!(row_ >= 0 && contact_) && storage == QLatin1String("PC")) {
        SaveToFolderDlg dlg(*ctx_.store, storage, this);
        if (twl::DoModalCounted(dlg) != QDialog::Accepted || !dlg.Chosen()) {
            ok_->setEnabled(true);
            cancel_->setEnabled(true);
            return;
        }
        folder = dlg.Chosen();
    }
    if (onSaved && !onSaved(contact_ ? row_ : -2, std::move(item), folder)) {
        ok_->setEnabled(true);
        cancel_->setEnabled(true);
        return;
    }
    Finish();
}

void PhonebookEditorDlg::Finish() {
    if (closed_)
        return;
    closed_ = true;
    hide();
    if (onClosed)
        onClosed();
}

void PhonebookEditorDlg::reject() { closeEvent(nullptr); }

void PhonebookEditorDlg::closeEvent(QCloseEvent* event) {
    if (event)
        event->ignore();
    if (!ok_->isEnabled() && !cancel_->isEnabled())
        return;  // a check is running
    if (ok_->isEnabled() && modified) {
        const int answer = twl::AppMessageBox(this, PbkText(kStrSaveContact), QString(),
                                              twl::kMbYesNoCancel | twl::kMbIconQuestion);
        if (answer == twl::kIdYes)
            return accept();
        if (answer != twl::kIdNo)
            return;
    }
    Finish();
}

// ---------------------------------------------------------------- import / export

ImportExportDlg::ImportExportDlg(FolderStore& root, QWidget* parent) : twl::CPbDialog(parent), root_(root) {
    setWindowTitle(PbkText(kStrImpExpTitle));
    auto* lay = new QVBoxLayout(this);
    auto* group = new QGroupBox(PbkText(kStrCsvGroup), this);
    auto* g = new QVBoxLayout(group);
    import_ = new QRadioButton(PbkText(kStrImporting), group);
    import_->setObjectName(twl::ControlName(1654));
    export_ = new QRadioButton(PbkText(kStrExporting), group);
    export_->setObjectName(twl::ControlName(1653));
    import_->setChecked(true);
    g->addWidget(import_);
    g->addWidget(export_);
    lay->addWidget(group);
    AddOkCancel(this, lay);
    const QString filter = PbkText(kStrCsvFilter);
    askOpenPath = [this, filter] { return QFileDialog::getOpenFileName(this, QString(), QString(), filter); };
    askSavePath = [this, filter] {
        QFileDialog d(this, QString(), QString(), filter);
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setDefaultSuffix(QStringLiteral("CSV"));
        return twl::DoModalCounted(d) == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().first()
                                                                                         : QString();
    };
    // Beside the program, else with the shipped defaults.
    iniPath = QCoreApplication::applicationDirPath() + QStringLiteral("/ContactField.ini");
    if (!QFile::exists(iniPath))
        iniPath = QCoreApplication::applicationDirPath() + QStringLiteral("/resources/ContactField.ini");
    resize(280, 150);
}

void ImportExportDlg::accept() {
    FolderStore* pc = root_.GetSubfolderAt(1);
    FolderStore* handset = root_.GetSubfolderAt(0);
    if (import_->isChecked()) {
        const QString path = askOpenPath ? askOpenPath() : QString();
        if (path.isEmpty())
            return;
        if (!pc)
            return Message(this, PbkText(kStrImportFailed));
        if (beforeImport)
            beforeImport();
        ContactImportCounts counts;
        const bool ok = ImportContacts(path, *pc, &counts);
        if (afterImport)
            afterImport();
        if (!ok)
            return Message(this, PbkText(kStrImportFailed));
        Message(this, PbkText(kStrImportedCount).arg(counts.imported).arg(counts.duplicates).arg(counts.refused),
                twl::kMbOk | twl::kMbIconInformation);
    } else {
        const QStringList titles = ReadContactFieldTitles(iniPath);
        const QString path = askSavePath ? askSavePath() : QString();
        if (path.isEmpty())
            return;
        FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
        if (!file)
            return;
        int written = 0;
        const bool ok = ExportContacts(file, titles, pc, handset, &written);
        const bool closed = std::fclose(file) == 0;
        if (!ok || !closed)
            return Message(this, PbkText(kStrExportFailed));
        Message(this, PbkText(kStrExportedCount).arg(written), twl::kMbOk | twl::kMbIconInformation);
    }
    hide();
    if (onDone)
        onDone();
}

void ImportExportDlg::reject() {
    hide();
    if (onDone)
        onDone();
}

}  // namespace pbk
