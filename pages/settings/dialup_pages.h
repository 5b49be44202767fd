#pragma once
// The dial-up profile editor dialog ("Edit Operator") and the dial-up
// profiles setting page that lists the profiles, marks the default one and
// offers New, Modify, Delete and Default. Both work on a DialProfileStore
// (the connection manager in the program).

#include "app/page_api.h"
#include "app/ui/bitmap_draw.h"
#include "pages/settings/dialup_editor_core.h"
#include "pages/settings/profile_list_core.h"
#include "pages/settings/setting_page_base.h"

#include <QDialog>

class QLabel;
class QLineEdit;

namespace twl {
class SkinButton;
class SkinListCtrl;

namespace conn {

// While it is open, the program's exit asks it about what was typed.
class EditOperatorDlg final : public QDialog, public ExitGuardApi {
public:
    // profile: the profile to change, or nullopt for a new one.
    EditOperatorDlg(DialProfileStore& store, std::optional<DialProfile> profile, QWidget* parent);
    ~EditOperatorDlg() override;
    void accept() override;
    void reject() override;
    void done(int result) override;
    QLineEdit* Edit(int id) const;
    QString ErrorLine() const;

    // The user's exit waits while something is typed: the dialog comes
    // forward, and its own OK or Cancel decides.
    Answer ConfirmExit(std::function<void(bool goOn)> done) override;
    // An exit nobody watches: a new profile is added as OK adds it, when it
    // passes OK's checks; a change to a stored profile is not made, nobody
    // confirmed it. Either is told; the dialog closes.
    void KeepTypedAtExit() override;

private:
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
