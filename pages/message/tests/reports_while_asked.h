#pragma once
// The interleaving fixture of the message tests: the modem reports while a
// question or a modal dialog of the page is open, as a real modal loop lets
// it. The prompter runs a test's `during` step inside the question (or the
// dialog) it waits for, then answers; every other message box is answered
// (Yes to a Yes/No question, Cancel to Yes/No/Cancel, else OK) and kept.

#include "app/ui/ui_services.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace msgtest {

class ReportsWhileAsked : public twl::Prompter {
public:
    ReportsWhileAsked() : previous_(twl::InstallPrompter(this)) {}
    ~ReportsWhileAsked() override { twl::InstallPrompter(previous_); }
    ReportsWhileAsked(const ReportsWhileAsked&) = delete;
    ReportsWhileAsked& operator=(const ReportsWhileAsked&) = delete;

    // The next question that starts with text: during runs while it is
    // open, then the question gets answer.
    void OnQuestion(const QString& text, std::function<void()> during, int answer) {
        question_ = Question{text, std::move(during), answer};
    }
    // The next modal dialog: during runs while it is open, then finish ends
    // it and answers its result.
    void OnDialog(std::function<void()> during, std::function<int(QDialog&)> finish) {
        dialog_ = Dialog{std::move(during), std::move(finish)};
    }
    // The question or dialog waited for came and was answered.
    bool Done() const { return !question_ && !dialog_; }

    int MessageBox(QWidget*, const QString& text, const QString&, unsigned type) override {
        texts.push_back(text);
        if (question_ && text.startsWith(question_->text)) {
            Question q = std::move(*question_);
            question_.reset();
            if (q.during)
                q.during();
            return q.answer;
        }
        switch (type & 0xF) {
        case twl::kMbYesNo: return twl::kIdYes;
        case twl::kMbYesNoCancel: return twl::kIdCancel;
        default: return twl::kIdOk;
        }
    }
    int RunModal(QDialog& dialog) override {
        if (!dialog_)
            return QDialog::Rejected;
        Dialog d = std::move(*dialog_);
        dialog_.reset();
        if (d.during)
            d.during();
        return d.finish ? d.finish(dialog) : QDialog::Rejected;
    }

    // How many message boxes started with the text.
    int Count(const QString& prefix) const {
        int n = 0;
        for (const QString& t : texts)
            n += t.startsWith(prefix) ? 1 : 0;
        return n;
    }

    std::vector<QString> texts;

private:
    struct Question {
        QString text;
        std::function<void()> during;
        int answer = twl::kIdYes;
    };
    struct Dialog {
        std::function<void()> during;
        std::function<int(QDialog&)> finish;
    };
    twl::Prompter* previous_;
    std::optional<Question> question_;
    std::optional<Dialog> dialog_;
};

}  // namespace msgtest
