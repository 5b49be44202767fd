#pragma once
// A modal profile dialog that the program's exit asks while it is open. The
// user's exit waits while the dialog holds changes: the dialog comes
// forward, and its own OK or Cancel decides. An exit nobody watches keeps
// what OK would add, when it passes OK's checks, and never changes a stored
// profile nobody confirmed; what it did is told (on standard error then).

#include "app/page_api.h"

#include <QDialog>
#include <QString>

namespace twl::conn {

class ProfileExitDialog : public QDialog, public ExitGuardApi {
public:
    explicit ProfileExitDialog(QWidget* parent);
    ~ProfileExitDialog() override;
    void done(int result) override;
    Answer ConfirmExit(std::function<void(bool goOn)> done) override;
    void KeepTypedAtExit() final;

protected:
    // The controls differ from what they held when the dialog opened.
    virtual bool HoldsChanges() const = 0;
    // OK adds a profile, rather than changing a stored one.
    virtual bool AddsProfile() const = 0;
    // The stored profile's name.
    virtual QString ProfileName() const = 0;
    // OK's checks and store, without a box.
    struct Kept {
        enum { kStored, kRefused, kNothing } outcome;
        QString text;  // the stored profile's name, or why it was refused
    };
    virtual Kept KeepAsOk() = 0;
};

}  // namespace twl::conn
