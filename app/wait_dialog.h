#pragma once
// The wait dialog: an animated picture and one status line, run modally
// while a procedure (the exit task) or a wait (the suspend) goes on.

#include "app/wait_core.h"

#include <QDialog>

class QLabel;

class WaitDialog final : public QDialog, public WaitDialogView {
public:
    // With a fixed text, or with a task (stringId 0).
    WaitDialog(twl::MessageLoop& loop, int stringId, WaitTask* task, QWidget* parent);

    WaitDialogCore& Core() { return core_; }
    QString StatusText() const;

    // WaitDialogView
    void ShowStatus(int stringId) override;
    void ShowFrame(int frameIndex) override;
    void EndDialog() override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override {}

private:
    QLabel* picture_;
    QLabel* text_;
    WaitDialogCore core_;
    bool started_ = false;
    bool ending_ = false;
};
