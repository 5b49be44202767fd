#pragma once
// A prompter for the tests of an exit with text typed in an editor: the
// editor's save question gets the test's answer (after a step run while it
// is open), or is shown as a real box that only the program can close (the
// step then sends a signal); the exit's wait dialog runs; any other modal
// dialog goes to the test's handler; every box is kept.

#include "app/exit_signals.h"
#include "app/main_frame.h"
#include "app/ui/tests/qt_pump.h"
#include "app/ui/ui_services.h"
#include "app/wait_dialog.h"

#include <QDialog>
#include <QMessageBox>
#include <QString>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace twl_test {

class ExitPrompter : public twl::Prompter {
public:
    explicit ExitPrompter(QString question) : question_(std::move(question)), previous_(twl::InstallPrompter(this)) {}
    ~ExitPrompter() override { twl::InstallPrompter(previous_); }
    ExitPrompter(const ExitPrompter&) = delete;
    ExitPrompter& operator=(const ExitPrompter&) = delete;

    int MessageBox(QWidget* owner, const QString& text, const QString&, unsigned type) override {
        texts.push_back(text);
        if (text != question_) {
            switch (type & 0xF) {
            case twl::kMbYesNo: return twl::kIdNo;
            case twl::kMbYesNoCancel: return twl::kIdCancel;
            default: return twl::kIdOk;
            }
        }
        ++asked;
        std::function<void()> step = std::exchange(during, nullptr);
        if (!realBox) {
            if (step)
                step();
            return answer;
        }
        QMessageBox box(owner);
        box.setText(text);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.open();
        if (step)
            step();
        closedByProgram = PumpEvents([&] { return !box.isVisible(); }, 30000);
        if (!closedByProgram) {
            box.done(QMessageBox::Yes);
            return twl::kIdYes;
        }
        return box.clickedButton() == box.button(QMessageBox::Yes) ? twl::kIdYes : twl::kIdCancel;
    }
    int RunModal(QDialog& dialog) override {
        if (dynamic_cast<WaitDialog*>(&dialog))
            return dialog.exec();
        return onDialog ? onDialog(dialog) : QDialog::Rejected;
    }

    // The save question's answer, and a step run while it is open.
    int answer = twl::kIdYes;
    std::function<void()> during;
    // The question is a real box, which nobody answers.
    bool realBox = false;
    bool closedByProgram = false;
    // Any modal dialog other than the exit's wait; null: rejected.
    std::function<int(QDialog&)> onDialog;
    int asked = 0;
    std::vector<QString> texts;

private:
    QString question_;
    twl::Prompter* previous_;
};

// SIGTERM through the program's signal watch, as the end of the session
// sends it: true once the frame has closed; told is what the program said
// on standard error meanwhile.
inline ::testing::AssertionResult EndBySignal(CMainFrame& frame, std::string& told) {
    ExitSignals watch([&frame](int) { frame.RequestExit("SIGTERM"); });
    if (!watch.Installed())
        return ::testing::AssertionFailure() << "no signal watch";
    ::testing::internal::CaptureStderr();
    ::raise(SIGTERM);
    const bool closed = PumpEvents([&] { return frame.Closed(); }, 60000);
    told = ::testing::internal::GetCapturedStderr();
    if (!closed)
        return ::testing::AssertionFailure() << "the program did not end";
    return ::testing::AssertionSuccess();
}

// Opens the dialog, sends SIGTERM (a signal watch of the caller's takes it)
// and waits for the program to close the dialog: closedByProgram, else the
// dialog waited for a click and is rejected here. The dialog's result.
inline int SignalWhileOpen(QDialog& dialog, bool& closedByProgram) {
    dialog.open();
    ::raise(SIGTERM);
    closedByProgram = PumpEvents([&] { return !dialog.isVisible(); }, 30000);
    if (!closedByProgram)
        dialog.reject();
    return dialog.result();
}

// File > Exit whose save question, a real box, is open when SIGTERM comes:
// the program must close the box itself and end.
inline void ExpectSignalWhileAskedEndsTheProgram(CMainFrame& frame, const QString& question) {
    ExitSignals watch([&frame](int) { frame.RequestExit("SIGTERM"); });
    ASSERT_TRUE(watch.Installed());
    ExitPrompter boxes(question);
    boxes.realBox = true;
    boxes.during = [] { ::raise(SIGTERM); };
    frame.close();
    EXPECT_EQ(boxes.asked, 1);
    EXPECT_TRUE(boxes.closedByProgram) << "the question waited for a click";
    ASSERT_TRUE(PumpEvents([&] { return frame.Closed(); }, 60000));
    EXPECT_EQ(boxes.texts.size(), 1u) << "no other box";
}

}  // namespace twl_test
