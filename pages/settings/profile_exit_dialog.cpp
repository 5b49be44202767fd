/*
 * Keeps a profile dialog registered as an exit guard from construction until it is done, and
 * answers the exit from HoldsChanges, which the derived dialog supplies.
 */
#include "pages/settings/profile_exit_dialog.h"

#include "app/ui/ui_services.h"
#include "pages/settings/settings_texts.h"

namespace twl::conn {

ProfileExitDialog::ProfileExitDialog(QWidget* parent) : QDialog(parent) { AddExitGuard(this); }

ProfileExitDialog::~ProfileExitDialog() { RemoveExitGuard(this); }

// Accept and reject both end here, so a closed dialog stops guarding the exit even before it is
// destroyed. The destructor covers one deleted without being closed.
void ProfileExitDialog::done(int result) {
    RemoveExitGuard(this);
    QDialog::done(result);
}

ExitGuardApi::Answer ProfileExitDialog::ConfirmExit(std::function<void(bool)>) {
    if (!HoldsChanges())
        return Answer::kGoOn;
    raise();
    activateWindow();
    return Answer::kStay;
}

void ProfileExitDialog::KeepTypedAtExit() {
    // The dialog's own OK and Cancel are passed by: they would ask.
    if (!HoldsChanges()) {
        // The qualified call skips a derived reject, yet still reaches the virtual done, which
        // removes the guard.
        QDialog::reject();
        return;
    }
    if (!AddsProfile()) {
        AppMessageBox(this, SettingsText(kStrProfileChangeNotSaved).arg(ProfileName()), QString(),
                      kMbOk | kMbIconExclamation);
        QDialog::reject();
        return;
    }
    // Reached only for a changed, new profile; a stored one was left as it was above.
    const Kept kept = KeepAsOk();
    switch (kept.outcome) {
    case Kept::kStored:
        AppMessageBox(this, SettingsText(kStrNewProfileKept).arg(kept.text), QString(), kMbOk | kMbIconInformation);
        QDialog::accept();
        return;
    case Kept::kRefused:
        AppMessageBox(this, SettingsText(kStrNewProfileNotKept).arg(kept.text), QString(),
                      kMbOk | kMbIconExclamation);
        QDialog::reject();
        return;
    case Kept::kNothing:
        QDialog::reject();
        return;
    }
}

}  // namespace twl::conn
