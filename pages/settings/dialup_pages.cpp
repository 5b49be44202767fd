/*
 * Implements the dial-up profile editor dialog and the page that lists the profiles. The dialog
 * passes its texts to a DialupEditorCore, which stores them, and it closes with OK once that has
 * succeeded. The page keeps rows, order and selection in a DialProfileListCore and redraws the
 * widgets from it. After a change, the core is updated first, then ShowRows and ShowSelection run
 * in that order. Dialog and page share one store, so the page sees what the dialog has saved.
 */
#include "pages/settings/dialup_pages.h"

#include "app/ui/bitmap_button.h"
#include "app/ui/skin_list.h"
#include "app/ui/ui_services.h"
#include "managers/conn_mgr.h"
#include "pages/settings/conn_page.h"
#include "pages/settings/conn_widgets.h"
#include "pages/settings/settings_texts.h"
#include "platform/trace.h"

#include <QLabel>
#include <QLineEdit>
#include <QPixmap>

namespace twl::conn {

namespace {

// A profile store with no profiles and no way to add one (no connection
// manager).
class NoProfileStore final : public DialProfileStore {
public:
    std::vector<DialProfile> Profiles() const override { return {}; }
    QString DefaultName() const override { return {}; }
    // Writes through error without a test, so callers must pass a valid pointer, as Submit does.
    // Modify ends here too and gives the same message.
    bool Add(const DialProfile&, QString* error) override {
        *error = SettingsText(kStrThereIsNoConnectionManager);
        return false;
    }
    bool Modify(const QString&, const DialProfile&, QString* error) override { return Add({}, error); }
    bool Delete(const QString&) override { return false; }
    bool SetDefault(const QString&) override { return false; }
};

QLineEdit* Edit(QWidget* parent, int id, const QString& label, int y, int limit) {
    Label(parent, label, QRect(20, y, 90, 22));
    auto* e = Named(new QLineEdit(parent), id, QRect(115, y, 220, 22));
    e->setMaxLength(limit);
    return e;
}

constexpr int kDefaultImage = 3;

// The store given, else the program's connection manager's (kept in own).
DialProfileStore* ResolveStore(DialProfileStore* store, std::unique_ptr<DialProfileStore>& own) {
    if (store != nullptr)
        return store;
    // The page calls this while initializing store_, and core_ then takes *store_. That works
    // because ownStore_ is declared before store_, and store_ before core_; reordering these
    // members would break construction. When a store is passed in, own stays empty and the caller
    // keeps ownership.
    CConnMgr* mgr = ProgramConnMgr();
    own = mgr != nullptr ? MakeConnMgrProfileStore(*mgr) : std::make_unique<NoProfileStore>();
    return own.get();
}

}  // namespace

// ---- Editor

EditOperatorDlg::EditOperatorDlg(DialProfileStore& store, std::optional<DialProfile> profile, QWidget* parent)
    : ProfileExitDialog(parent), core_(store, std::move(profile)) {
    setWindowTitle(core_.IsNew() ? SettingsText(kStrNewOperator) : SettingsText(kStrEditOperator));
    setFixedSize(360, 250);
    // The qualified name is needed because the member function Edit(int) hides the helper inside
    // this class.
    name_ = twl::conn::Edit(this, 1060, SettingsText(kStrName2), 15, kProfileNameLimit);
    apn_ = twl::conn::Edit(this, 1056, SettingsText(kStrAPN), 45, kProfileApnLimit);
    number_ = twl::conn::Edit(this, 1057, SettingsText(kStrNumber), 75, kProfileNumberLimit);
    user_ = twl::conn::Edit(this, 1058, SettingsText(kStrUserName), 105, kProfileUserLimit);
    password_ = twl::conn::Edit(this, 1083, SettingsText(kStrPassword), 135, kProfilePasswordLimit);
    password_->setEchoMode(QLineEdit::Password);
    error_ = Label(this, QString(), QRect(20, 165, 320, 22), 1648);
    error_->setStyleSheet(QStringLiteral("color: #c00000"));
    auto* ok = Button(this, 1, SettingsText(kStrOK), QRect(165, 205, 80, 26));
    auto* cancel = Button(this, 2, SettingsText(kStrCancel), QRect(255, 205, 80, 26));
    // accept is virtual, so the click reaches this class's override, which may keep the dialog
    // open.
    QObject::connect(ok, &QAbstractButton::clicked, this, &QDialog::accept);
    QObject::connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    // textEdited fires for the user's edits but not for setText. The starting texts below are
    // therefore not filtered, and the setText in Filter does not call Filter again.
    QObject::connect(apn_, &QLineEdit::textEdited, this, [this] { Filter(apn_, EditField::Apn); });
    QObject::connect(number_, &QLineEdit::textEdited, this, [this] { Filter(number_, EditField::Number); });

    const DialProfile& p = core_.Initial();
    name_->setText(p.name);
    apn_->setText(p.apn);
    number_->setText(p.number);
    user_->setText(p.username);
    password_->setText(p.password);
}

// The values must follow the member order of DialProfile, since they are matched by position.
// HoldsChanges compares the result with the core's initial profile to see whether anything was
// typed.
DialProfile EditOperatorDlg::Typed() const {
    return {name_->text(), apn_->text(), number_->text(), user_->text(), password_->text()};
}

// Stores the texts as OK does, but without closing the dialog or showing a message; the outcome
// goes back to the caller. On success Initial already holds the stored profile, so its name is the
// new one.
ProfileExitDialog::Kept EditOperatorDlg::KeepAsOk() {
    const EditorResult r = core_.Submit(Typed());
    if (r.outcome == EditorOutcome::Stored)
        return {Kept::kStored, core_.Initial().name};
    return {Kept::kRefused, r.message};
}

QLineEdit* EditOperatorDlg::Edit(int id) const { return findChild<QLineEdit*>(ControlName(id)); }
QString EditOperatorDlg::ErrorLine() const { return error_->text(); }

void EditOperatorDlg::Filter(QLineEdit* edit, EditField field) {
    // Without a selection both ends are the cursor position, so the filter moves them together and
    // they stay equal.
    int start = edit->cursorPosition(), end = start;
    if (edit->hasSelectedText()) {
        start = edit->selectionStart();
        end = edit->selectionEnd();
    }
    const FilteredEdit out = FilterEditText(field, edit->text(), start, end);
    if (!out.changed)
        return;
    // setText drops the selection and moves the cursor to the end, so both are put back
    // afterwards. Typing a hyphen into a number to get "12-45" leaves "1245" with the cursor at 2,
    // where it was before the key.
    edit->setText(out.text);
    if (out.selStart != out.selEnd)
        edit->setSelection(out.selStart, out.selEnd - out.selStart);
    else
        edit->setCursorPosition(out.selEnd);
}

void EditOperatorDlg::accept() {
    const EditorResult r =
        core_.Submit({name_->text(), apn_->text(), number_->text(), user_->text(), password_->text()});
    // Only Stored closes the dialog. The other outcomes leave it open with the typed texts in
    // place, so the user can correct them and press OK again.
    switch (r.outcome) {
    case EditorOutcome::Stored:
        QDialog::accept();
        return;
    case EditorOutcome::NameExists:
        // The message box reports this case, so an error line left from an earlier try is removed
        // first.
        error_->clear();
        AppMessageBox(this, r.message, QString(), kMbOk | kMbIconExclamation);
        return;
    case EditorOutcome::EmptyName:
    case EditorOutcome::Refused:
        error_->setText(r.message);
        return;
    }
}

void EditOperatorDlg::reject() {
    TraceWrite("[Dialup profile]Cancel\n");
    QDialog::reject();
}

// ---- Profiles page

DialProfilesPage::DialProfilesPage(QWidget* parent, DialProfileStore* store)
    : SettingPageBase(157, parent), store_(ResolveStore(store, ownStore_)), core_(*store_) {
    // The list across the page, the chosen profile's fields below it; the
    // fields only show the profile (New and Modify change it).
    const int w = settings::kSettingPageSize.width();
    Label(this, SettingsText(kStrProfiles2), QRect(6, 4, 200, 20));
    list_ = Named(new SkinListCtrl(this), 1628, QRect(6, 26, w - 12, 120));
    list_->InsertColumn(0, SettingsText(kStrName), Qt::AlignLeft, 170);
    list_->header()->setStretchLastSection(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    CreateImageListFromBitmap(images_, ImageId{552}, 16, 16);

    // ids, labels and fields_ share one index order, which ShowSelection also uses for its texts.
    // A change to one has to be made in all of them.
    const int ids[5] = {1061, 1056, 1057, 1058, 1083};
    const StringId labels[5] = {kStrName2, kStrAPN, kStrNumber, kStrUserName, kStrPassword};
    int fieldX = 0;
    for (const StringId label : labels)
        fieldX = std::max(fieldX, TextWidth(this, SettingsText(label), 6 + 12));
    for (int i = 0; i < 5; ++i) {
        const int y = 156 + i * 30;
        // The widest label sets fieldX for every row. With fieldX at 100, a label runs from 6 to
        // 94 and its field starts at 100.
        Label(this, SettingsText(labels[i]), QRect(6, y, fieldX - 12, 24));
        auto* e = Named(new QLineEdit(this), ids[i], QRect(fieldX, y, w - 6 - fieldX, 24));
        ShowReadOnly(e);
        fields_[i] = e;
    }
    // Index 4 is the password, which stays masked on the page too.
    fields_[4]->setEchoMode(QLineEdit::Password);
    const QString texts[4] = {SettingsText(kStrNew), SettingsText(kStrModify), SettingsText(kStrDelete),
                              SettingsText(kStrDefault)};
    // All four buttons take one common width. If that is 80, they start at 6, 96, 186 and 276.
    const int buttonW = ButtonWidth(this, {texts[0], texts[1], texts[2], texts[3]}, 80);
    auto button = [&](int id, int i) {
        return Button(this, id, texts[i], QRect(6 + i * (buttonW + 10), 312, buttonW, 26));
    };
    auto* add = button(1069, 0);
    auto* modify = button(1068, 1);
    // This button is kept in a member because ShowSelection enables and disables it; the other
    // three stay enabled and their handlers cope with an empty selection.
    delete_ = button(1075, 2);
    auto* def = button(1084, 3);
    QObject::connect(add, &QAbstractButton::clicked, this, &DialProfilesPage::OnNew);
    QObject::connect(modify, &QAbstractButton::clicked, this, &DialProfilesPage::OnModify);
    QObject::connect(delete_, &QAbstractButton::clicked, this, &DialProfilesPage::OnDelete);
    QObject::connect(def, &QAbstractButton::clicked, this, &DialProfilesPage::OnDefault);
    QObject::connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] {
        const auto rows = list_->selectedItems();
        // An item's data is its index in the core's rows, stored by ShowRows, so the core gets the
        // right profile wherever the item stands in the list. -1 means nothing is selected.
        core_.Select(rows.isEmpty() ? -1 : static_cast<int>(SkinListCtrl::ItemData(rows.front())));
        ShowSelection();
    });
    // The list has sorted itself; the core takes the order and keeps the
    // selected profile.
    QObject::connect(list_->Header(), &QHeaderView::sectionClicked, this, [this] {
        core_.SetAscending(list_->SortAscending());
        ShowRows();
        ShowSelection();
    });
    QObject::connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { OnModify(); });

    Fill(-1);
    // Fill redraws the rows with the list's signals blocked, so the selection handler does not run
    // and the fields have to be filled here.
    ShowSelection();
}

DialProfilesPage::~DialProfilesPage() = default;

QString DialProfilesPage::FieldText(int id) const {
    // An id that matches no edit gives an empty string, the same as an empty field.
    auto* e = findChild<QLineEdit*>(ControlName(id));
    return e != nullptr ? e->text() : QString();
}

void DialProfilesPage::Fill(int select) {
    core_.Fill(select);
    ShowRows();
}

void DialProfilesPage::ShowRows() {
    // Without the block, clearing the list would report an empty selection, and the handler would
    // pass -1 to the core and lose the selection restored at the end. Callers run ShowSelection
    // themselves for the same reason.
    const QSignalBlocker block(list_);
    list_->clear();
    const auto& rows = core_.Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        const QString reason = core_.Reason(static_cast<int>(i));
        // A profile the program cannot use is listed with the reason, so the
        // user can mend the file or delete it.
        QTreeWidgetItem* item = list_->AddRow(
            {reason.isEmpty() ? rows[i].name : QStringLiteral("%1 (cannot be used: %2)").arg(rows[i].name, reason)}, i);
        if (!reason.isEmpty()) {
            item->setToolTip(0, reason);
            item->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
        }
        // The count test covers an image list that failed to load or is too short: index 3 needs
        // at least four images. The default profile then has no icon.
        if (core_.IsDefault(static_cast<int>(i)) && images_.Count() > kDefaultImage)
            item->setIcon(0, QPixmap::fromImage(images_.Image(kDefaultImage)));
    }
    // The rows stand in the core's order already; this sets the mark.
    list_->SortByColumn(0, core_.Ascending());
    // The selected item is found by its stored index rather than its position. When the core has
    // no selection nothing matches, and no item is made current.
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        if (static_cast<int>(SkinListCtrl::ItemData(list_->topLevelItem(i))) == core_.Selected())
            list_->setCurrentItem(list_->topLevelItem(i));
}

void DialProfilesPage::ShowSelection() {
    const DialProfile* p = core_.SelectedProfile();
    // Delete follows the selection. A profile that cannot be used can still be deleted, as no
    // reason is checked here.
    delete_->setEnabled(p != nullptr);
    if (p == nullptr) {
        for (QLineEdit* e : fields_)
            e->clear();
        return;
    }
    const QString texts[5] = {p->name, p->apn, p->number, p->username, p->password};
    for (int i = 0; i < 5; ++i)
        fields_[i]->setText(texts[i]);
}

void DialProfilesPage::OnNew() {
    TraceWrite("[Dialup profile]To new profile\n");
    EditOperatorDlg dlg(*store_, std::nullopt, this);
    // The dialog has already stored the profile when it returns kIdOk, so the page has nothing to
    // add and just brings the core and the list up to date. Any other result leaves the list as it
    // was.
    if (DoModalCounted(dlg) != kIdOk)
        return;
    auto trace = [](const QString& text) { TraceWrite(text.toStdString()); };
    // The list still shows the old rows at this point, so begin is the count before the new
    // profile and the last trace gives the count after it.
    trace(QStringLiteral("[Dialup profile]added new profile, begin = %1\n").arg(list_->topLevelItemCount()));
    core_.AfterNew();
    ShowRows();
    ShowSelection();
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        trace(QStringLiteral("[Dialup profile] operator name lis = %1\n").arg(list_->topLevelItem(i)->text(0)));
    trace(QStringLiteral("[Dialup profile]added new profile, end = %1\n").arg(list_->topLevelItemCount()));
}

void DialProfilesPage::OnModify() {
    TraceWrite("[Dialup profile]To modify profile\n");
    const DialProfile* selected = core_.SelectedProfile();
    if (selected == nullptr)
        return;
    // A profile with a reason is not opened in the editor; the message names the reason and the
    // profile stays as it is. Double-clicking such a row ends here as well.
    if (const QString reason = core_.Reason(core_.Selected()); !reason.isEmpty()) {
        AppMessageBox(this,
                      QStringLiteral("The profile \"%1\" cannot be used: %2\nIt is kept in connection.ini as it is; "
                                     "delete it, or mend the file.")
                          .arg(selected->name, reason),
                      QString(), kMbIconExclamation);
        return;
    }
    // The dialog gets its own copy of the profile, so edits do not touch the core's row and Cancel
    // has nothing to undo.
    EditOperatorDlg dlg(*store_, *selected, this);
    if (DoModalCounted(dlg) != kIdOk)
        return;
    core_.AfterModify();
    ShowRows();
    ShowSelection();
}

void DialProfilesPage::OnDelete() {
    const DialProfile* selected = core_.SelectedProfile();
    // With no selection the test ends before AskDelete, so no question appears and selected is not
    // dereferenced.
    if (selected == nullptr || !AskDelete(this, selected->name))
        return;
    core_.DeleteSelected();
    ShowRows();
    ShowSelection();
}

// Returns early only if the call failed and nothing is selected. If the store refuses a selected
// profile, the rows are still redrawn, so the mark shows the default the core reports.
void DialProfilesPage::OnDefault() {
    // Either way the list shows the store's default again.
    if (!core_.SetSelectedDefault() && core_.SelectedProfile() == nullptr)
        return;
    ShowRows();
    ShowSelection();
}

}  // namespace twl::conn
