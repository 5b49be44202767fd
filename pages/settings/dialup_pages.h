#pragma once
// The dial-up profile editor dialog ("Edit Operator") and the dial-up
// profiles setting page that lists the profiles, marks the default one and
// offers New, Modify, Delete and Default. Both work on a DialProfileStore
// (the connection manager in the program).

#include "app/ui/bitmap_draw.h"
#include "pages/settings/dialup_editor_core.h"
#include "pages/settings/profile_exit_dialog.h"
#include "pages/settings/profile_list_core.h"
#include "pages/settings/setting_page_base.h"


class QLabel;
class QLineEdit;

namespace twl {
class SkinButton;
class SkinListCtrl;

namespace conn {

// While it is open, the program's exit asks it about what was typed.
class EditOperatorDlg final : public ProfileExitDialog {
public:
    // profile: the profile to change, or nullopt for a new one.
    EditOperatorDlg(DialProfileStore& store, std::optional<DialProfile> profile, QWidget* parent);
    void accept() override;
    void reject() override;
    QLineEdit* Edit(int id) const;
    QString ErrorLine() const;

private:
    bool HoldsChanges() const override { return Typed() != core_.Initial(); }
    bool AddsProfile() const override { return core_.IsNew(); }
    QString ProfileName() const override { return core_.Initial().name; }
    Kept KeepAsOk() override;
    void Filter(QLineEdit* edit, EditField field);
    DialProfile Typed() const;

    DialupEditorCore core_;
    QLineEdit* name_;
    QLineEdit* apn_;
    QLineEdit* number_;
    QLineEdit* user_;
    QLineEdit* password_;
    QLabel* error_;
};

class DialProfilesPage final : public settings::SettingPageBase {
public:
    // store null: the program's connection manager (none: an empty list).
    explicit DialProfilesPage(QWidget* parent, DialProfileStore* store = nullptr);
    ~DialProfilesPage() override;

    // Reads the store again and selects the row given (else the first).
    void Fill(int select);
    // Shows the core's rows and selection.
    void ShowRows();
    void ShowSelection();
    void OnNew();
    void OnModify();
    void OnDelete();
    void OnDefault();

    SkinListCtrl* List() const { return list_; }
    int Selected() const { return core_.Selected(); }
    QString DefaultName() const { return core_.DefaultName(); }
    QString FieldText(int id) const;

private:
    std::unique_ptr<DialProfileStore> ownStore_;
    DialProfileStore* store_;
    DialProfileListCore core_;
    ImageList images_;
    SkinListCtrl* list_;
    std::array<QLineEdit*, 5> fields_{};
    SkinButton* delete_;
};

}  // namespace conn
}  // namespace twl
