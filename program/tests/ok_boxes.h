#pragma once
// The whole-program tests' message boxes: every box is answered with OK
// (a dialog is cancelled), and the texts are kept for the test to read.

#include "app/ui/ui_services.h"

#include <QDialog>
#include <QStringList>

namespace program_test {

class OkBoxes : public twl::Prompter {
public:
    OkBoxes() { previous_ = twl::InstallPrompter(this); }
    ~OkBoxes() override { twl::InstallPrompter(previous_); }
    OkBoxes(const OkBoxes&) = delete;
    OkBoxes& operator=(const OkBoxes&) = delete;
    int MessageBox(QWidget*, const QString& text, const QString&, unsigned) override {
        texts << text;
        return twl::kIdOk;
    }
    int RunModal(QDialog&) override { return twl::kIdCancel; }
    QStringList texts;

private:
    twl::Prompter* previous_;
};

}  // namespace program_test
