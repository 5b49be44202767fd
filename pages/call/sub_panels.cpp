/*
 * Implements the sub-panels that take turns on the phone panel's screen: status popups, queued
 * questions, number entry, USSD text, ongoing calls and ended calls. The owner fills a panel
 * through its Show, Add or similar methods, and the panel reports back with NotifyParent codes,
 * sometimes with a pointer to text. Single-shot timers close popups or turn pages, and user
 * activity such as typing or scrolling restarts them. Event filters on the inner edits route keys
 * and clicks to the panel's own handlers, so the child controls do not swallow them.
 */
#include "pages/call/sub_panels.h"

#include "app/ui/animated_picture.h"
#include "app/ui/bitmap_draw.h"
#include "app/ui/skin_dialog.h"
#include "app/ui/skin_text.h"
#include "app/ui/string_table.h"
#include "modem/agent/call_list.h"
#include "pages/call/call_texts.h"
#include "platform/trace.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>

namespace {

constexpr QSize kPanelSize(197, 241);
constexpr int kPictureSize = 48;
constexpr int kMargin = 8;

// The picture of a status popup kind.
twl::ImageId KindPicture(int kind) {
    // Kinds without a case here, whatever their value, share picture 468.
    switch (kind) {
    case kStatusError: return twl::ImageId{466};
    case kStatusWarning: return twl::ImageId{465};
    case kStatusProgress: return twl::ImageId{469};
    case kStatusCalling: return twl::ImageId{501};
    case kStatusIncoming: return twl::ImageId{500};
    default: return twl::ImageId{468};
    }
}

twl::TransparentStatic* MakeStatic(QWidget* parent, int id, Qt::Alignment align = Qt::AlignLeft) {
    auto* label = new twl::TransparentStatic(parent);
    label->setObjectName(twl::ControlName(id));
    label->SetAlignment(align);
    return label;
}

bool IsMouseOrKey(QEvent* event) {
    return event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress;
}

// The popups' layout: the text (and the edit in its place) fills the lower
// half, the picture is centred in the space above it.
void PlacePictureAndText(const QWidget* panel, SubPanelPicture& picture, std::initializer_list<QWidget*> texts) {
    // For the design size of 197 x 241 the text gets x 8, y 120, 181 wide and 112 high, and the
    // picture gets the 197 x 120 space above it. The texts share one rectangle, so the caller must
    // keep all but one of them hidden.
    const QRect r = panel->rect();
    const QRect textRect(kMargin, r.height() / 2, r.width() - 2 * kMargin, r.height() / 2 - kMargin);
    for (QWidget* text : texts) {
        text->setGeometry(textRect);
    }
    picture.Place(QRect(0, 0, r.width(), textRect.top()));
}

// Enter and Escape in a sub-panel's edit act as its OK and Cancel; true when
// the key was one of them.
bool OkOrCancelKey(twl::SubPanelBase& panel, const QKeyEvent* key) {
    // Qt reports the main Enter key as Key_Return and the keypad one as Key_Enter, so both are
    // tested.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        panel.HandleOk();
        return true;
    }
    if (key->key() == Qt::Key_Escape) {
        panel.HandleCancel();
        return true;
    }
    return false;
}

// A timer of the panel that fires once.
QTimer* MakeTimer(QObject* parent) {
    auto* timer = new QTimer(parent);
    timer->setSingleShot(true);
    return timer;
}

// The control of a sub-panel's picture: it plays while it is shown, that is
// while its panel is, and stops when hidden.
class PanelAnimation : public twl::AnimatedPicture {
public:
    using AnimatedPicture::AnimatedPicture;

protected:
    // Starting from the show event means a picture loaded while its panel is hidden begins to play
    // when the panel appears, with no call from the panel.
    void showEvent(QShowEvent* event) override {
        AnimatedPicture::showEvent(event);
        Draw();
    }
    void hideEvent(QHideEvent* event) override {
        AnimatedPicture::hideEvent(event);
        Stop();
    }
};

}  // namespace

// --- SubPanelPicture ---

SubPanelPicture::SubPanelPicture(QWidget* panel) {
    // The animation and the still label are two controls for one picture and carry the same object
    // name; both stay hidden until Load picks one.
    anim_ = new PanelAnimation(panel);
    anim_->setObjectName(twl::ControlName(1527));
    anim_->hide();
    still_ = new QLabel(panel);
    still_->setObjectName(twl::ControlName(1527));
    still_->setAlignment(Qt::AlignCenter);
    still_->hide();
}

bool SubPanelPicture::Load(twl::ImageId id) {
    anim_->Unload();
    // The GIF's transparent pixels show the panel's own colour, not a square
    // of the button colour.
    if (const QImage* back = twl::SubPanelBase::SharedBackground(); back && !back->isNull()) {
        // One pixel from the middle of the shared background stands for the colour of the whole
        // panel.
        QPalette pal = anim_->palette();
        pal.setColor(QPalette::Button, back->pixelColor(back->width() / 2, back->height() / 2));
        anim_->setPalette(pal);
    }
    // gif_ must be set before Place runs below, because Place takes the size from the animation or
    // from the fixed still size depending on it.
    gif_ = anim_->LoadFromResource(static_cast<int>(id.value));
    if (gif_) {
        still_->hide();
        still_->clear();
        anim_->show();
        // The new picture may differ in size from the last, so it is centred again in the area
        // remembered from the latest layout.
        Place(area_);
        // A control that is already visible gets no further show event, so PanelAnimation would
        // not start the new picture by itself.
        if (anim_->isVisible()) {
            anim_->Draw();  // it was shown already
        }
        return true;
    }
    anim_->hide();
    // Fallback when the resource does not load as an animation. The false returned below means
    // that the picture is a still one, not that nothing is shown.
    still_->setPixmap(QPixmap::fromImage(twl::LoadBitmapObject(id)));
    still_->show();
    Place(area_);
    return false;
}

void SubPanelPicture::Place(const QRect& area) {
    area_ = area;
    // A 48-pixel still in a 197 x 120 area lands at x (197 - 48) / 2 = 74 and y (120 - 48) / 2 =
    // 36. Both controls get the rectangle, so it does not matter which of them is showing.
    const QSize size = gif_ ? anim_->GetSize() : QSize(kPictureSize, kPictureSize);
    const QRect r(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
                  size.width(), size.height());
    anim_->setGeometry(r);
    still_->setGeometry(r);
}

bool SubPanelPicture::Animated() const { return gif_ && anim_->IsAnimated(); }

bool SubPanelPicture::Playing() const { return anim_->Running(); }

// --- CallStatusPanel ---

CallStatusPanel::CallStatusPanel(QWidget* parent) : SubPanelBase(309, parent), picture_(this) {
    SetDesignSize(kPanelSize);
    static_ = MakeStatic(this, 1518, Qt::AlignHCenter);
    edit_ = new twl::ReadOnlyEdit(this);
    edit_->setObjectName(twl::ControlName(1610));
    edit_->installEventFilter(this);
    // In a scrolling edit the mouse presses arrive at the viewport and the keys at the edit
    // itself, so both need the filter.
    edit_->viewport()->installEventFilter(this);
    edit_->hide();
    timer_ = MakeTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { Hide(); });
    // Scrolling a long text keeps it up a while longer.
    connect(edit_, &twl::ReadOnlyEdit::Scrolled, this, [this] {
        // Kinds below kStatusProgress are notices that time out and close on input. The others
        // stay until the owner acts, so scrolling must not start the timer for them.
        if (kind_ < kStatusProgress) {
            timer_->start(kCloseMs);
        }
    });
    InitPanel();
    hide();
}

void CallStatusPanel::Show(int kind, const QString& text) {
    // Fills the popup for its kind but does not make the panel itself visible. The kind is stored
    // first, since the timer, key and click handlers all decide by it.
    kind_ = kind;
    text_ = text;
    picture_.Load(KindPicture(kind));
    // A service text can be long, so it goes to the scrolling edit; the other kinds use the plain
    // static in the same place.
    if (kind == kStatusService) {
        edit_->SetTextAutoScroll(text);
        edit_->show();
        static_->hide();
    } else {
        static_->SetText(text);
        static_->show();
        edit_->hide();
    }
    LayOut();
    if (kind < kStatusProgress) {
        timer_->start(kCloseMs);
    } else {
        // A timer left running by an earlier notice would otherwise hide this popup while its
        // operation is still going on.
        timer_->stop();
    }
}

// isHidden tells whether the edit itself was hidden, so the answer is also right while the whole
// panel is concealed.
bool CallStatusPanel::InEdit() const { return !edit_->isHidden(); }

bool CallStatusPanel::HandleKey(int) {
    // Any key closes a notice and is used up by that. For the other kinds false leaves the key to
    // the caller.
    if (kind_ >= kStatusProgress) {
        return false;
    }
    Hide();
    return true;
}

void CallStatusPanel::HandleOk() {
    // From kStatusProgress on, OK and Cancel are only reported to the parent; the popup stays up
    // until someone else hides it.
    if (kind_ >= kStatusProgress) {
        NotifyParent(kSpOk, this);
    } else {
        Hide();
    }
}

void CallStatusPanel::HandleCancel() {
    if (kind_ >= kStatusProgress) {
        NotifyParent(kSpCancel, this);
    } else {
        Hide();
    }
}

void CallStatusPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && kind_ < kStatusProgress) {
        Hide();
        return;
    }
    SubPanelBase::mousePressEvent(event);
}

bool CallStatusPanel::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == edit_ || watched == edit_->viewport()) && IsMouseOrKey(event)) {
        // A key or click in the long text closes a notice, cancels the rest.
        if (kind_ < kStatusProgress) {
            Hide();
        } else {
            HandleCancel();
        }
        // The event stops here, so the edit neither moves its caret nor scrolls for it.
        return true;
    }
    return SubPanelBase::eventFilter(watched, event);
}

void CallStatusPanel::resizeEvent(QResizeEvent* event) {
    SubPanelBase::resizeEvent(event);
    LayOut();
}


void CallStatusPanel::LayOut() { PlacePictureAndText(this, picture_, {static_, edit_}); }

// --- TextPanel ---

TextPanel::TextPanel(QWidget* parent) : SubPanelBase(309, parent), picture_(this) {
    SetDesignSize(kPanelSize);
    static_ = MakeStatic(this, 1518, Qt::AlignHCenter);
    InitPanel();
    picture_.Load(twl::ImageId{467});
    hide();
}

bool TextPanel::Add(const QString& text, const void* owner, Reply reply) {
    // The owner pointer is the key by which Remove finds a question, so a question without one
    // could not be withdrawn and is refused.
    if (text.isEmpty() || owner == nullptr) {
        return false;
    }
    queue_.push_back({text, owner, std::move(reply)});
    // Only the front question is on screen. A later one just waits, and ShowFirst reaches it when
    // those before it are answered or removed.
    if (queue_.size() == 1) {
        ShowFirst();
    }
    return true;
}

void TextPanel::Remove(const void* owner) {
    // Withdraws the owner's earliest question only; an owner with two queued questions has to call
    // this twice.
    const auto it = std::find_if(queue_.begin(), queue_.end(), [&](const Question& q) { return q.owner == owner; });
    if (it == queue_.end()) {
        return;
    }
    // Taken before the erase, which invalidates the iterator. Removing a question that was still
    // waiting leaves the screen as it is.
    const bool wasShown = it == queue_.begin();
    queue_.erase(it);
    if (wasShown) {
        ShowFirst();
    }
}

void TextPanel::Answer(bool yes) {
    if (queue_.empty()) {
        Hide();
        return;
    }
    // Out of the queue before the owner hears the answer, which may queue or
    // withdraw questions of its own.
    Question answered = std::move(queue_.front());
    queue_.pop_front();
    if (answered.reply) {
        answered.reply(yes);
    }
    // Looks at the queue afresh, because the reply may have changed it: this shows whatever is now
    // in front, or hides the panel when nothing is left.
    ShowFirst();
}

void TextPanel::ShowFirst() {
    if (queue_.empty()) {
        static_->SetText(QString());
        Hide();
        return;
    }
    static_->SetText(queue_.front().text);
}

void TextPanel::resizeEvent(QResizeEvent* event) {
    SubPanelBase::resizeEvent(event);
    PlacePictureAndText(this, picture_, {static_});
}


// --- InputNumberDlg ---

InputNumberDlg::InputNumberDlg(QWidget* parent) : SubPanelBase(307, parent) {
    SetDesignSize(kPanelSize);
    caption_ = MakeStatic(this, 1533);
    caption_->SetText(twl::LoadString(call_text::kInputNumber));
    caption_->setGeometry(kMargin, kMargin, kPanelSize.width() - 2 * kMargin, 20);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(twl::ControlName(1508));
    edit_->setAlignment(Qt::AlignRight);
    edit_->setMaxLength(kMaxChars);
    QFont big = edit_->font();
    big.setPointSize(big.pointSize() + 4);
    edit_->setFont(big);
    edit_->setGeometry(kMargin, 40, kPanelSize.width() - 2 * kMargin, 32);
    edit_->installEventFilter(this);
    // Every change of the text passes through OnTextChanged, so pasted or preset text is filtered
    // like typed text.
    connect(edit_, &QLineEdit::textChanged, this, &InputNumberDlg::OnTextChanged);
    timer_ = MakeTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { Hide(); });
    InitPanel();
    hide();
}

// The search is case-sensitive, which is why P and W are listed in both cases.
bool InputNumberDlg::Allowed(QChar ch) { return QStringLiteral("0123456789*#+PpWw").contains(ch); }

void InputNumberDlg::Show(int mode, bool clear) {
    mode_ = mode;
    if (clear) {
        // Clearing for a new entry must not count as the user emptying the box, which would run
        // OnTextChanged and its short closing time.
        const QSignalBlocker quiet(edit_);
        edit_->clear();
    }
    edit_->setMaxLength(kMaxChars);
    EnableInput(true);
    timer_->start(kIdleCloseMs);
}

QString InputNumberDlg::GetText() const { return edit_->text(); }

void InputNumberDlg::SetText(const QString& text) {
    // Goes through OnTextChanged when the text differs from the old one: characters that are not
    // allowed drop out, and a text ending in # is reported as if typed.
    edit_->setText(text);
    edit_->setFocus();
    edit_->end(false);
}

void InputNumberDlg::Prefill(const QString& text) {
    SetText(text);
    // With everything selected, the first character typed replaces the suggested number.
    edit_->selectAll();
}

void InputNumberDlg::EnableInput(bool enable) { edit_->setEnabled(enable); }

bool InputNumberDlg::HandleKey(int ch) {
    const QChar c(ch);
    const bool backspace = c == QLatin1Char('\b');
    if (!Allowed(c) && !backspace) {
        return false;
    }
    // As if typed into the edit, so that the edit's own rules apply.
    QKeyEvent press(QEvent::KeyPress, backspace ? Qt::Key_Backspace : 0, Qt::NoModifier,
                    backspace ? QString() : QString(c));
    // Sent synchronously, so the event may live on the stack. It passes eventFilter first, which
    // means a character entered this way also reaches the parent as kSpKey.
    QApplication::sendEvent(edit_, &press);
    edit_->setFocus();
    return true;
}

void InputNumberDlg::HandleOk() {
    QString text = edit_->text();
    // OK on an empty box means cancel, so the parent never gets an empty number from here.
    if (text.isEmpty()) {
        HandleCancel();
        return;
    }
    // Mode 1 delivers the number for deflecting a call, any other mode as ordinary input. The
    // pointer is to a local string, so the parent must copy the text if it needs it after the
    // call.
    NotifyParent(mode_ == 1 ? kSpDeflectNumber : kSpInputDone, &text);
}

void InputNumberDlg::showEvent(QShowEvent* event) {
    SubPanelBase::showEvent(event);
    edit_->setFocus();
}

void InputNumberDlg::hideEvent(QHideEvent* event) {
    SubPanelBase::hideEvent(event);
    timer_->stop();
    // A hidden edit that still held the mouse grab would keep the mouse from the other widgets.
    if (QWidget::mouseGrabber() == edit_) {
        edit_->releaseMouse();
    }
}

bool InputNumberDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched != edit_ || event->type() != QEvent::KeyPress) {
        return SubPanelBase::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (OkOrCancelKey(*this, key)) {
        return true;
    }
    if (key->modifiers() & Qt::ControlModifier) {
        // Copy, cut, paste and undo only.
        const int k = key->key();
        // False lets the edit carry out the shortcut, true swallows it. Pasted text is not checked
        // here; OnTextChanged strips it afterwards.
        return !(k == Qt::Key_C || k == Qt::Key_X || k == Qt::Key_V || k == Qt::Key_Z);
    }
    if (key->key() == Qt::Key_Backspace) {
        // Swallowed when there is nothing to delete, otherwise left to the edit.
        return edit_->text().isEmpty();
    }
    if (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right || key->key() == Qt::Key_Home ||
        key->key() == Qt::Key_End || key->key() == Qt::Key_Delete) {
        return false;
    }
    // Keys that yield no single character, such as function keys, are dropped below. An allowed
    // one travels to the parent as a number inside the pointer argument, '5' as 53, so the parent
    // must not dereference it.
    const QString typed = key->text();
    if (typed.size() != 1 || !Allowed(typed[0])) {
        return true;  // swallowed
    }
    // The key goes into the edit, and to the panel for DTMF during a call.
    NotifyParent(kSpKey, reinterpret_cast<void*>(static_cast<intptr_t>(typed[0].unicode())));
    // The edit still has to insert the character itself.
    return false;
}

void InputNumberDlg::OnTextChanged() {
    // Each change starts the closing time anew; which time applies depends on the text that
    // remains.
    timer_->stop();
    const QString text = edit_->text();
    QString kept;
    // The caret moves back by one for each dropped character before it. Pasting "12-34" leaves it
    // at 5; the dash at index 2 goes, so the text becomes "1234" with the caret at 4.
    int caret = edit_->cursorPosition();
    for (int i = 0; i < text.size(); ++i) {
        if (Allowed(text[i])) {
            kept += text[i];
        } else if (i < edit_->cursorPosition()) {
            --caret;
        }
    }
    if (kept != text) {
        // Without the blocker, setText would call this method again from within itself.
        const QSignalBlocker quiet(edit_);
        edit_->setText(kept);
        edit_->setCursorPosition(std::max(0, caret));
    }
    if (kept.isEmpty()) {
        timer_->start(kEmptyCloseMs);  // an emptied box closes shortly after
        return;
    }
    // Tests the whole remaining text rather than the last key, so a pasted string that ends in #
    // counts too.
    if (kept.endsWith(QLatin1Char('#'))) {
        QString copy = kept;
        NotifyParent(kSpHashTyped, &copy);
    }
    // The parent may have hidden the box in answer to the #, and a hidden box must not get a
    // running timer.
    if (isVisible() || !isHidden()) {
        timer_->start(kIdleCloseMs);
    }
}

// --- UssdMessagePanel ---

UssdMessagePanel::UssdMessagePanel(QWidget* parent) : SubPanelBase(498, parent) {
    SetDesignSize(kPanelSize);
    caption_ = MakeStatic(this, 1534);
    caption_->setGeometry(kMargin, kMargin, kPanelSize.width() - 2 * kMargin, 20);
    edit_ = new QPlainTextEdit(this);
    edit_->setObjectName(twl::ControlName(1555));
    edit_->setGeometry(kMargin, 32, kPanelSize.width() - 2 * kMargin, kPanelSize.height() - 32 - kMargin);
    edit_->installEventFilter(this);
    edit_->viewport()->installEventFilter(this);
    connect(edit_, &QPlainTextEdit::textChanged, this, [this] {
        // A plain text edit has no length limit of its own, so a reply is cut here, with signals
        // blocked to avoid re-entry. Excess typed in the middle pushes characters off the end.
        // Messages being shown are exempt and stay whole.
        if (editable_ && edit_->toPlainText().size() > kReplyMaxChars) {
            const QSignalBlocker quiet(edit_);
            edit_->setPlainText(edit_->toPlainText().left(kReplyMaxChars));
            edit_->moveCursor(QTextCursor::End);
        }
    });
    InitPanel();
    hide();
}

void UssdMessagePanel::ShowMessage(const QString& text) {
    // Must come before setPlainText: while editable_ is still true from a reply, the textChanged
    // handler would cut a long message to the reply limit.
    editable_ = false;
    caption_->SetText(twl::LoadString(call_text::kUssdMessage));
    edit_->setReadOnly(true);
    edit_->setPlainText(text);
    // Has to follow setReadOnly, which sets interaction flags of its own that would still allow
    // selecting text. The zero cursor width hides the caret.
    edit_->setTextInteractionFlags(Qt::NoTextInteraction);
    edit_->setCursorWidth(0);
}

void UssdMessagePanel::ShowReply() {
    editable_ = true;
    caption_->SetText(twl::LoadString(call_text::kUssdReply));
    edit_->setReadOnly(false);
    edit_->setTextInteractionFlags(Qt::TextEditorInteraction);
    edit_->setCursorWidth(1);
    edit_->clear();
}

QString UssdMessagePanel::Text() const { return edit_->toPlainText(); }
QString UssdMessagePanel::Caption() const { return caption_->Text(); }

bool UssdMessagePanel::HandleKey(int ch) {
    // A message takes no input, so the key is left to the caller.
    if (!editable_) {
        return false;
    }
    const QChar c(ch);
    QKeyEvent press(QEvent::KeyPress, c == QLatin1Char('\b') ? Qt::Key_Backspace : 0, Qt::NoModifier,
                    c == QLatin1Char('\b') ? QString() : QString(c));
    // The event passes this panel's filter and then the edit, so the reply limit applies as it
    // does to real typing.
    QApplication::sendEvent(edit_, &press);
    edit_->setFocus();
    return true;
}

void UssdMessagePanel::HandleOk() {
    // For a message the parent decides what OK means. A reply is handed over as text, and an empty
    // one just closes the panel without sending anything.
    if (!editable_) {
        NotifyParent(kSpOk, this);
        return;
    }
    QString text = edit_->toPlainText();
    if (text.isEmpty()) {
        Hide();
        return;
    }
    NotifyParent(kSpUssdReply, &text);
}

void UssdMessagePanel::HandleCancel() {
    // Cancelling a message is reported to the parent, while cancelling a reply only hides the
    // panel and tells it nothing.
    if (!editable_) {
        NotifyParent(kSpCancel, this);
    } else {
        Hide();
    }
}

void UssdMessagePanel::showEvent(QShowEvent* event) {
    SubPanelBase::showEvent(event);
    if (editable_) {
        edit_->setFocus();
    }
}

bool UssdMessagePanel::eventFilter(QObject* watched, QEvent* event) {
    // Because the filter takes Enter first, it sends the reply instead of adding a line break.
    if (watched == edit_ && event->type() == QEvent::KeyPress &&
        OkOrCancelKey(*this, static_cast<QKeyEvent*>(event))) {
        return true;
    }
    // A double-click on a message acts as OK; in a reply it keeps its usual meaning of selecting a
    // word.
    if (!editable_ && watched == edit_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        HandleOk();
        return true;
    }
    if (!editable_ && watched == edit_ && event->type() == QEvent::FocusIn) {
        edit_->moveCursor(QTextCursor::Start);  // nothing selected
    }
    return SubPanelBase::eventFilter(watched, event);
}

// --- CallsOngoingPanel ---

CallsOngoingPanel::CallsOngoingPanel(QWidget* parent) : SubPanelBase(310, parent) {
    SetDesignSize(kPanelSize);
    caption_ = MakeStatic(this, 1534);
    caption_->SetText(twl::LoadString(call_text::kCallsOngoing));
    caption_->setGeometry(kMargin, kMargin, kPanelSize.width() - 2 * kMargin, 20);
    waiting_ = MakeStatic(this, 1539);
    activeName_ = MakeStatic(this, 1535);
    activeDuration_ = MakeStatic(this, 1536);
    heldName_ = MakeStatic(this, 1537);
    heldDuration_ = MakeStatic(this, 1538);
    twl::CreateImageListFromBitmap(icons_, twl::ImageId{464}, 32, 32);
    InitPanel();
    hide();
}

bool CallsOngoingPanel::Show(const CCallList& calls) {
    lines_ = FillOngoingLines(calls);
    // A negative icon index marks a line as unused. With neither an active nor a held call there
    // is nothing to show, even if a call is waiting, and the caller learns this from the false.
    if (lines_.activeIcon < 0 && lines_.heldIcon < 0) {
        return false;
    }
    Fill();
    LayOut();
    return true;
}

void CallsOngoingPanel::Update(const CCallList& calls) {
    const OngoingLines fresh = FillOngoingLines(calls);
    // Takes over the durations alone, which suits a periodic tick. Names, icons and layout stay as
    // Show left them, so a change in the calls themselves needs a new Show.
    lines_.activeDuration = fresh.activeDuration;
    lines_.heldDuration = fresh.heldDuration;
    activeDuration_->SetText(lines_.activeDuration);
    heldDuration_->SetText(lines_.heldDuration);
}

void CallsOngoingPanel::Fill() {
    waiting_->SetText(lines_.waiting);
    activeName_->SetText(lines_.activeName);
    activeDuration_->SetText(lines_.activeDuration);
    heldName_->SetText(lines_.heldName);
    heldDuration_->SetText(lines_.heldDuration);
}

QString CallsOngoingPanel::Text() const {
    QStringList rows;
    if (!lines_.waiting.isEmpty()) {
        rows << lines_.waiting;
    }
    if (lines_.activeIcon >= 0) {
        rows << lines_.activeName + u' ' + lines_.activeDuration;
    }
    if (lines_.heldIcon >= 0) {
        rows << lines_.heldName + u' ' + lines_.heldDuration;
    }
    return rows.join(u'\n');
}

void CallsOngoingPanel::LayOut() {
    // The lines in use, spread evenly below the caption, each with its icon
    // at the left.
    struct Row {
        twl::TransparentStatic* name;
        twl::TransparentStatic* duration;
        bool used;
    };
    // The waiting line has no duration, hence the null pointer that the loop below tests for.
    const Row rows[] = {{waiting_, nullptr, !lines_.waiting.isEmpty()},
                        {activeName_, activeDuration_, lines_.activeIcon >= 0},
                        {heldName_, heldDuration_, lines_.heldIcon >= 0}};
    int used = 0;
    for (const Row& r : rows) {
        used += r.used ? 1 : 0;
    }
    const int top = caption_->geometry().bottom() + kMargin;
    // With two lines in use at the design height, top is 27 + 8 = 35 and each band is (241 - 35) /
    // 2 = 103, so the middles fall at 86 and 189. The test avoids dividing by zero when no line is
    // used.
    const int band = used > 0 ? (height() - top) / used : 0;
    int at = top;
    for (const Row& r : rows) {
        r.name->setVisible(r.used);
        if (r.duration != nullptr) {
            r.duration->setVisible(r.used);
        }
        if (!r.used) {
            continue;
        }
        // Icon offset 30, icon width 32 and a gap of 6. The offset and the width must match those
        // in paintEvent and the constructor's image list.
        const int textLeft = 30 + 32 + 6;
        const int w = width() - textLeft - kMargin;
        const int mid = at + band / 2;
        if (r.duration != nullptr) {
            r.name->setGeometry(textLeft, mid - 20, w, 20);
            r.duration->setGeometry(textLeft, mid, w, 20);
        } else {
            r.name->setGeometry(textLeft, mid - 10, w, 20);
        }
        // Unused rows were skipped above, so they take no band and leave no gap.
        at += band;
    }
    // The icons are painted on the panel, not held in child controls, so they move with the lines
    // only through a repaint.
    update();
}

void CallsOngoingPanel::resizeEvent(QResizeEvent* event) {
    SubPanelBase::resizeEvent(event);
    LayOut();
}

void CallsOngoingPanel::paintEvent(QPaintEvent* event) {
    SubPanelBase::paintEvent(event);
    QPainter p(this);
    auto icon = [&](int index, const QWidget* line) {
        if (index >= 0 && line->isVisibleTo(this)) {
            // A name above a duration ends at mid - 1, which puts the 32-pixel icon at mid - 17
            // and so centres it on the pair.
            icons_.Draw(p, index, QPoint(30, line->geometry().bottom() - 16));
        }
    };
    // The waiting line has no icon index of its own in lines_, so its text decides: image 1, or -1
    // for none.
    icon(lines_.waiting.isEmpty() ? -1 : 1, waiting_);
    icon(lines_.activeIcon, activeName_);
    icon(lines_.heldIcon, heldName_);
}

void CallsOngoingPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        NotifyParent(kSpClicked, this);
        return;
    }
    SubPanelBase::mousePressEvent(event);
}

// --- CallEndedPanel ---

CallEndedPanel::CallEndedPanel(QWidget* parent) : SubPanelBase(311, parent) {
    SetDesignSize(kPanelSize);
    heading_ = MakeStatic(this, 1534);
    cost_ = MakeStatic(this, 1556);
    static_ = MakeStatic(this, 1603);
    static_->installEventFilter(this);
    edit_ = new twl::ReadOnlyEdit(this);
    edit_->setObjectName(twl::ControlName(1555));
    edit_->installEventFilter(this);
    edit_->viewport()->installEventFilter(this);
    edit_->hide();
    timer_ = MakeTimer(this);
    connect(timer_, &QTimer::timeout, this, &CallEndedPanel::NextPage);
    // Scrolling restarts the page time, so a text being read is not turned away.
    connect(edit_, &twl::ReadOnlyEdit::Scrolled, this, [this] { timer_->start(kPageMs); });
    // ShowPage measures the text against the static, so the static needs its geometry before the
    // first resize event arrives.
    LayOut();
    InitPanel();
    hide();
}

bool CallEndedPanel::AddCall(const CCall& call, int cause, int cost) {
    ended_.AddCall(call, cause, cost);
    return ShowPage();
}

bool CallEndedPanel::AddCalls(const CCallList& calls, int cause, int cost) {
    // Nothing was taken over, so the current page and its timer are left alone.
    if (!ended_.AddCalls(calls, cause, cost)) {
        return false;
    }
    return ShowPage();
}

QString CallEndedPanel::Heading() const { return heading_->Text(); }
QString CallEndedPanel::Text() const { return ended_.Text(); }
QString CallEndedPanel::CostText() const { return cost_->Text(); }
bool CallEndedPanel::CostShown() const { return !cost_->isHidden(); }
bool CallEndedPanel::InEdit() const { return !edit_->isHidden(); }

bool CallEndedPanel::ShowPage() {
    // Reached when paging runs past the last entry: the panel closes itself, and false tells the
    // caller that there is no page.
    if (ended_.Empty()) {
        timer_->stop();
        Hide();
        return false;
    }
    heading_->SetText(ended_.Heading());
    // The lines end in CR LF as the trace gets them; the screen breaks at LF.
    const QString text = QString(ended_.Text()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QString cost = ended_.CostText();
    cost_->SetText(cost);
    cost_->setVisible(!cost.isEmpty());
    // The lines go to the static when they fit its height, else to the
    // scrolling edit.
    const QFontMetrics fm(static_->font());
    // The static's width sets where the words wrap, and the resulting height is compared with its
    // own. At the design size that is 173 pixels, so a text needing 180 goes to the edit.
    const int needed = fm.boundingRect(static_->rect(), Qt::TextWordWrap, text).height();
    if (needed <= static_->height()) {
        static_->SetText(text);
        static_->show();
        edit_->hide();
    } else {
        edit_->SetTextAutoScroll(text);
        edit_->show();
        static_->hide();
    }
    twl::TraceWrite(QStringLiteral("\r\nCALL LOST:\r\n%1\r\n").arg(ended_.Heading()).toStdString());
    twl::TraceWrite(QStringLiteral("CALL COST:%1\r\n").arg(ended_.Cost()).toStdString());
    timer_->start(kPageMs);
    return true;
}

void CallEndedPanel::NextPage() {
    // The timer, keys and clicks all turn the page through here, and ShowPage hides the panel once
    // no entry is left.
    ended_.Next();
    ShowPage();
}

bool CallEndedPanel::HandleKey(int) {
    NextPage();
    return true;
}

void CallEndedPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        NextPage();
        return;
    }
    SubPanelBase::mousePressEvent(event);
}

bool CallEndedPanel::eventFilter(QObject* watched, QEvent* event) {
    // The text controls cover most of the panel and would take these events themselves, so they
    // are watched to make a click there turn the page as well.
    if ((watched == edit_ || watched == edit_->viewport() || watched == static_) && IsMouseOrKey(event)) {
        NextPage();
        return true;
    }
    return SubPanelBase::eventFilter(watched, event);
}

void CallEndedPanel::resizeEvent(QResizeEvent* event) {
    SubPanelBase::resizeEvent(event);
    LayOut();
}

void CallEndedPanel::LayOut() {
    const int w = width() - 2 * kMargin;
    heading_->setGeometry(kMargin, kMargin, w, 20);
    cost_->setGeometry(kMargin, height() - kMargin - 20, w, 20);
    // At the design height of 241 the text runs from 36 for 173 pixels and ends at 209; the cost
    // line starts at 213, which leaves a gap of 4.
    const QRect text(kMargin, 36, w, height() - 36 - kMargin - 24);
    static_->setGeometry(text);
    edit_->setGeometry(text);
}

// --- window utilities ---

bool IsWndVisible(const QWidget* window) { return window != nullptr && window->isVisible(); }

// The left and top arguments are ignored. The edges set are in the parent's coordinates, and a
// window without a parent is not touched.
void SetWindowEdges(QWidget* window, int, int, int right, int bottom, int flags) {
    if (window == nullptr || window->parentWidget() == nullptr) {
        return;
    }
    QRect r = window->geometry();
    if (flags & kEdgeRight) {
        // The right edge passed in is exclusive while QRect's is inclusive: with x 0, a right of
        // 197 is stored as 196 and gives a width of 197. The left edge stays, so the window is
        // resized, not moved.
        r.setRight(right - 1);
    }
    if (flags & kEdgeBottom) {
        r.setBottom(bottom - 1);
    }
    window->setGeometry(r);
}

void MoveWindowOffset(QWidget* window, const QRect& rect, int dx, int dy) {
    if (window == nullptr) {
        return;
    }
    // Besides moving, the window also takes the size of the rectangle.
    window->setGeometry(rect.translated(dx, dy));
    window->update();
}
