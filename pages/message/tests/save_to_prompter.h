#pragma once
// A prompter for the message tests: ends "Save to..." with the memory and
// folder given, and answers every message box with OK, keeping its text.

#include "app/ui/ui_services.h"
#include "pages/message/save_to_dialog.h"

#include <QComboBox>
#include <QString>

#include <vector>

namespace msgtest {

class SaveToPrompter : public twl::Prompter {
public:
    explicit SaveToPrompter(FolderStore* folder, QString memory = QStringLiteral("PC"))
        : folder_(folder), memory_(std::move(memory)) {
        previous_ = twl::InstallPrompter(this);
    }
    ~SaveToPrompter() override { twl::InstallPrompter(previous_); }

    int MessageBox(QWidget*, const QString& text, const QString&, unsigned) override {
        asked.push_back(text);
        return twl::kIdOk;
    }
    int RunModal(QDialog& dialog) override {
        auto* dlg = qobject_cast<msg::SmsSaveToDlg*>(&dialog);
        if (!dlg)
            return QDialog::Rejected;
        if (memory_ != QLatin1String("PC"))
            dlg->ChooseMemory(dlg->Memory()->findText(memory_));
        dlg->SelectFolder(folder_);
        dlg->accept();
        return dlg->result();
    }

    std::vector<QString> asked;

private:
    FolderStore* folder_;
    QString memory_;
    twl::Prompter* previous_ = nullptr;
};

}  // namespace msgtest
