#pragma once
// A prompter for the connection pages' widget tests: message boxes are
// recorded and answered, modal dialogs are handed to a script that fills
// and closes them.

#include "app/ui/ui_services.h"

#include <QDialog>
#include <QStringList>

#include <functional>

namespace twl::conn {

class ScriptPrompter final : public Prompter {
public:
    ScriptPrompter() { previous_ = InstallPrompter(this); }
    ~ScriptPrompter() override { InstallPrompter(previous_); }
    int MessageBox(QWidget*, const QString& text, const QString&, unsigned) override {
        boxes << text;
        return boxAnswer;
    }
    int RunModal(QDialog& dialog) override {
        ++modals;
        if (onModal)
            onModal(dialog);
        return dialog.result() == QDialog::Accepted ? kIdOk : kIdCancel;
    }
    QStringList boxes;
    int boxAnswer = kIdYes;
    int modals = 0;
    std::function<void(QDialog&)> onModal;

private:
    Prompter* previous_;
};

}  // namespace twl::conn
