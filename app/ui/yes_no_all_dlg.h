#pragma once
// Asks one question about one element of a batch; the user answers for this
// element or for all remaining ones. The caller chooses which of the four
// answers are offered; the dialog sizes itself to the question text.

#include <QDialog>

class QLabel;
class QPushButton;

namespace twl {

enum : int {
    kAnswerYes = 0x100,
    kAnswerNo = 0x200,
    kAnswerYesToAll = 0x400,
    kAnswerNoToAll = 0x800,
    kAnswerAll = 0xF00,
    kAnswerCancel = 2,
};

class YesNoAllDlg : public QDialog {
    Q_OBJECT
public:
    inline static constexpr int kDialogId = 176;
    YesNoAllDlg(const QString& title, const QString& question, int flags, QWidget* parent = nullptr);

    // The area the question is drawn in.
    QRect TextRect() const { return textRect_; }
    QPushButton* Button(int flag) const;

    // Esc and the close box give the cancel result 2, which no button gives.
    void reject() override { done(kAnswerCancel); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Layout();

    QString question_;
    int flags_;
    QRect textRect_;
    QLabel* textArea_ = nullptr;  // static 1606: gives the font and the minimum text area
    QPushButton* yes_ = nullptr;
    QPushButton* yesAll_ = nullptr;
    QPushButton* no_ = nullptr;
    QPushButton* noAll_ = nullptr;
};

}  // namespace twl
