#pragma once
// The phone panel's sub-panels, stacked on its screen: the status popup
// (notices, progress, calling and incoming call), the question box, the
// number input box, the USSD message and reply views, the calls view and the
// ended-calls view. Each reports to the phone panel through its sub-panel
// notification; none sends requests itself.

#include "app/ui/bitmap_draw.h"
#include "app/ui/sub_panel.h"
#include "pages/call/call_views.h"
#include "pages/call/lcd_screen.h"

#include <QString>

#include <deque>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;
class CCallList;

namespace twl {
class AnimatedPicture;
class ReadOnlyEdit;
class TransparentStatic;
}  // namespace twl

// The picture of a status popup or question box (control 1527): the
// program's GIF of the id in an animated picture control, or, where the
// program has no GIF of that id, the still picture of the id. It plays while
// its panel is shown; the control is unloaded when the panel goes.
class SubPanelPicture {
public:
    explicit SubPanelPicture(QWidget* panel);

    // Replaces the picture; false when only the still picture could stand in.
    bool Load(twl::ImageId id);
    // Centred in the area.
    void Place(const QRect& area);

    // The control, or the still picture standing in for a missing GIF.
    twl::AnimatedPicture* Animation() const { return anim_; }
    QLabel* Still() const { return still_; }
    bool Animated() const;
    bool Playing() const;

private:
    twl::AnimatedPicture* anim_ = nullptr;
    QLabel* still_ = nullptr;
    bool gif_ = false;  // the control holds the GIF
    QRect area_;
};

// Status popup (dialog 309). Kinds below 5 close by themselves after 5 s or
// at a key or click; the others stay and hand OK and Cancel to the panel.
class CallStatusPanel : public twl::SubPanelBase {
    Q_OBJECT
public:
    static constexpr int kCloseMs = 5000;

    explicit CallStatusPanel(QWidget* parent);

    void Show(int kind, const QString& text);
    int Kind() const { return kind_; }
    QString Text() const { return text_; }
    // Whether the long text went to the scrolling edit.
    bool InEdit() const;

    bool HandleKey(int ch) override;
    void HandleOk() override;
    void HandleCancel() override;

    const SubPanelPicture& Picture() const { return picture_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LayOut();

    SubPanelPicture picture_;
    twl::TransparentStatic* static_ = nullptr;
    twl::ReadOnlyEdit* edit_ = nullptr;
    QTimer* timer_ = nullptr;
    int kind_ = 0;
    QString text_;
};

// Question box (dialog 309): a queue of yes/no questions, the first one
// shown; the only priority sub-panel, so it stays on top of the stack.
class TextPanel : public twl::SubPanelBase {
    Q_OBJECT
public:
    // reply(true) for OK, reply(false) for Cancel.
    using Reply = std::function<void(bool)>;

    explicit TextPanel(QWidget* parent);

    // Queues a question of an owner; false for an empty text or no owner.
    bool Add(const QString& text, const void* owner, Reply reply);
    // Drops the owner's first queued question.
    void Remove(const void* owner);
    int Count() const { return static_cast<int>(queue_.size()); }
    QString Shown() const { return queue_.empty() ? QString() : queue_.front().text; }

    void HandleOk() override { Answer(true); }
    void HandleCancel() override { Answer(false); }
    int Query() override { return 1; }
    const SubPanelPicture& Picture() const { return picture_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Question {
        QString text;
        const void* owner;
        Reply reply;
    };
    void Answer(bool yes);
    void ShowFirst();

    SubPanelPicture picture_;
    twl::TransparentStatic* static_ = nullptr;
    std::deque<Question> queue_;
};

// Number input box (dialog 307). Modes: 0 idle dialling, 1 deflect number,
// 2 in-call input.
class InputNumberDlg : public twl::SubPanelBase {
    Q_OBJECT
public:
    static constexpr int kMaxChars = 40;
    static constexpr int kIdleCloseMs = 45000;
    static constexpr int kEmptyCloseMs = 500;

    explicit InputNumberDlg(QWidget* parent);

    static bool Allowed(QChar ch);

    void Show(int mode, bool clear);
    int Mode() const { return mode_; }
    QString GetText() const;
    void SetText(const QString& text);
    // Puts a text in that the next key typed replaces (it is selected).
    void Prefill(const QString& text);
    QLineEdit* Edit() const { return edit_; }

    bool HandleKey(int ch) override;
    void HandleOk() override;
    void HandleCancel() override { Hide(); }
    void EnableInput(bool enable) override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnTextChanged();

    twl::TransparentStatic* caption_ = nullptr;
    QLineEdit* edit_ = nullptr;
    QTimer* timer_ = nullptr;
    int mode_ = 0;
};

// USSD view (dialog 498), as the read-only message view or the editable
// reply box.
class UssdMessagePanel : public twl::SubPanelBase {
    Q_OBJECT
public:
    static constexpr int kReplyMaxChars = 40;

    explicit UssdMessagePanel(QWidget* parent);

    void ShowMessage(const QString& text);
    void ShowReply();
    bool Editable() const { return editable_; }
    QString Text() const;
    QString Caption() const;

    bool HandleKey(int ch) override;
    void HandleOk() override;
    void HandleCancel() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    twl::TransparentStatic* caption_ = nullptr;
    QPlainTextEdit* edit_ = nullptr;
    bool editable_ = false;
};

// Calls view (dialog 310): the waiting, active and held calls with their
// durations; a conference shows as one line.
class CallsOngoingPanel : public twl::SubPanelBase {
    Q_OBJECT
public:
    explicit CallsOngoingPanel(QWidget* parent);

    // False (nothing shown) when no call is active, held or an emergency call.
    bool Show(const CCallList& calls);
    // Rewrites the durations only.
    void Update(const CCallList& calls);
    const OngoingLines& Lines() const { return lines_; }
    // The lines as shown, one per row ("name duration").
    QString Text() const;

    void HandleOk() override { NotifyParent(kSpOk, this); }
    void HandleCancel() override { NotifyParent(kSpCancel, this); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Fill();
    void LayOut();

    twl::TransparentStatic* caption_ = nullptr;
    twl::TransparentStatic* waiting_ = nullptr;
    twl::TransparentStatic* activeName_ = nullptr;
    twl::TransparentStatic* activeDuration_ = nullptr;
    twl::TransparentStatic* heldName_ = nullptr;
    twl::TransparentStatic* heldDuration_ = nullptr;
    twl::ImageList icons_;
    OngoingLines lines_;
};

// Ended-calls view (dialog 311): the calls that just ended, one cause at a
// time (lowest first), with the call cost; each page stays 2 s.
class CallEndedPanel : public twl::SubPanelBase {
    Q_OBJECT
public:
    static constexpr int kPageMs = 2000;

    explicit CallEndedPanel(QWidget* parent);

    bool AddCall(const CCall& call, int cause, int cost);
    bool AddCalls(const CCallList& calls, int cause, int cost);
    QString Heading() const;
    QString Text() const;
    QString CostText() const;
    bool CostShown() const;
    bool InEdit() const;

    bool HandleKey(int) override;
    void HandleOk() override { NextPage(); }
    void HandleCancel() override { NextPage(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ShowPage();
    void NextPage();
    void LayOut();

    twl::TransparentStatic* heading_ = nullptr;
    twl::TransparentStatic* cost_ = nullptr;
    twl::TransparentStatic* static_ = nullptr;
    twl::ReadOnlyEdit* edit_ = nullptr;
    QTimer* timer_ = nullptr;
    EndedCalls ended_;
};

// --- window utilities ---

// The window exists and is visible.
bool IsWndVisible(const QWidget* window);
// Keeps the window's left and top in its parent; flag 2 sets its right edge,
// flag 8 its bottom edge. Nothing without a parent.
inline constexpr int kEdgeRight = 2;
inline constexpr int kEdgeBottom = 8;
void SetWindowEdges(QWidget* window, int left, int top, int right, int bottom, int flags);
// Moves the window onto the rectangle shifted by dx, dy, and repaints it.
void MoveWindowOffset(QWidget* window, const QRect& rect, int dx, int dy);
