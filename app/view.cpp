/*
 * Builds the pages on demand, switches between them beside the fixed phone panel, and passes the
 * agent's reports on to the frame. Look-ups that may build a page go through PageAt, which joins
 * the data file's load first where the page needs it and keeps the result in pages_. Page commands
 * and reports arrive on the view's own message window, which hands them to ShowPage and OnReport.
 * The document's m_nActivePage records the current page: ShowPage reads it to hide the old page
 * and writes it once the new one is shown.
 */
#include "app/view.h"

#include "app/document.h"
#include "app/frame_core.h"
#include "app/frame_messages.h"
#include "app/main_toolbar.h"
#include "app/page_api.h"
#include "app/page_registry.h"

#include "app/ui/skin_dialog.h"
#include "modem/agent/urc_units.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A page whose own widgets come with its page's work: it shows the page's
// name in the page area.
twl::SkinDialog* MakePageHost(const PageInfo& info, QWidget* parent) {
    auto* page = new twl::SkinDialog(info.dialogId, parent);
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(QString::fromLatin1(info.name), page);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSize(font.pointSize() + 6);
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: rgb(255, 0, 128);"));
    layout->addWidget(label);
    page->setFocusPolicy(Qt::StrongFocus);
    page->hide();
    return page;
}

}  // namespace

CTWLView::CTWLView(twl::CTwlDoc& doc, FrameCore& frame, MainToolBar& toolbar, twl::MessageLoop& loop, QWidget* parent)
    : QWidget(parent), doc_(doc), frame_(frame), toolbar_(toolbar) {
    setObjectName(QStringLiteral("view"));
    // The handler captures this, so the destructor destroys the window along with the view.
    // Commands outside the page range go to DefWindowProc; passed to ShowPage, they would be
    // clamped and switch to a page nobody chose.
    hwnd_ = twl::CreateMessageWindow(loop, [this](twl::HWND h, twl::UINT msg, twl::WPARAM w, twl::LPARAM l) {
        if (msg == WM_AGENT_REPLY_A) {
            OnReport(w, l);
            return twl::LRESULT{0};
        }
        if (msg == WM_COMMAND && static_cast<int>(w) >= kFirstPageCommand &&
            static_cast<int>(w) <= kLastPageCommand) {
            ShowPage(static_cast<int>(w));
            return twl::LRESULT{0};
        }
        return twl::DefWindowProc(h, msg, w, l);
    });
    signal_.fill(0);
}

CTWLView::~CTWLView() {
    twl::DestroyWindow(hwnd_);
}

void CTWLView::OnInitialUpdate() {
    while (BuildNextPage()) {
    }
    BuildFirstPages();  // all built: shows the phone panel and the active page
    RegisterForReports();
}

// firstPages_ is set only around these two steps, so that PageAt can build the message page
// without waiting for the load. In OnInitialUpdate the pages exist already and the flag changes
// nothing.
void CTWLView::BuildFirstPages() {
    firstPages_ = true;
    PageAt(0)->show();
    ShowPage(doc_.m_nActivePage);
    firstPages_ = false;
    if (doc_.DataLoadAtFirstPaint()) {
        if (twl::SkinDialog* page = GetActivePage()) {
            page->installEventFilter(this);
        }
    }
}

bool CTWLView::eventFilter(QObject* watched, QEvent* event) {
    // Removing the filter first makes this happen once. The document is asked again because the
    // load may have begun since the filter was installed, for instance through JoinDataLoad in
    // PageAt. The event is passed on, so the page still paints.
    if (event->type() == QEvent::Paint) {
        watched->removeEventFilter(this);
        if (doc_.DataLoadAtFirstPaint()) {
            doc_.StartDataLoad();
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool CTWLView::BuildNextPage() {
    for (size_t i = 0; i < kPages.size(); ++i) {
        // A page under construction is passed over: PageAt would return null for it, and a caller
        // looping until false would never finish if its factory led back here.
        if (!pages_[i] && !building_[i]) {
            PageAt(i);
            return true;
        }
    }
    return false;
}

void CTWLView::RegisterForReports() {
    doc_.GetAgent().RegisterURC(URC_ECSQ, hwnd_, WM_AGENT_REPLY_A);
    doc_.GetAgent().RegisterURC(URC_SYSSTATE, hwnd_, WM_AGENT_REPLY_A);
}

namespace {

// The message, phonebook and call history pages show the stored folders.
bool ShowsStoredData(const PageInfo& info) {
    return info.dialogId == 133 || info.dialogId == 134 || info.dialogId == 135;
}

// The message page shown first paints before the load is joined: it fills
// its folders once the document says the load is joined.
bool FillsOnceJoined(const PageInfo& info) {
    return info.dialogId == 133;
}

}  // namespace

bool CTWLView::PageShowsStoredData(int command) {
    const int id = ClampPageCommand(command);
    return std::any_of(kPages.begin(), kPages.end(),
                       [id](const PageInfo& info) { return info.command == id && ShowsStoredData(info); });
}

bool CTWLView::PagePaintsBeforeData(int command) {
    const int id = ClampPageCommand(command);
    return std::any_of(kPages.begin(), kPages.end(),
                       [id](const PageInfo& info) { return info.command == id && FillsOnceJoined(info); });
}

// Returns the cached page or builds it. building_ covers the factory call, so a look-up made from
// inside the factory gets null instead of starting a second copy of the same page. The load is
// joined before the factory runs, because the page may read the stored folders while it is
// constructed.
twl::SkinDialog* CTWLView::PageAt(size_t index) const {
    if (pages_[index] || building_[index]) {
        return pages_[index];
    }
    const PageInfo& info = kPages[index];
    if (ShowsStoredData(info) && !(firstPages_ && FillsOnceJoined(info))) {
        doc_.JoinDataLoad();  // begun now when the start-up has not begun it
    }
    auto* self = const_cast<CTWLView*>(this);
    building_[index] = true;
    twl::SkinDialog* page = nullptr;
    if (const PageFactory factory = FindPageFactory(info.dialogId)) {
        // The factory must return a page; the result is used without a null check. It stays hidden
        // until ShowPage or BuildFirstPages shows it.
        page = factory(doc_, self);
        page->hide();
    } else {
        page = MakePageHost(info, self);
    }
    building_[index] = false;
    pages_[index] = page;
    // Comes after the page is stored, since PlacePage finds it through pages_ and does nothing for
    // a null entry.
    self->PlacePage(index);
    return page;
}

// The phone panel is a fixed column at the left; the pages fill the rest.
// The frame has a fixed size, so this runs once the frame's layout has given
// the view its size.
void CTWLView::LayoutPages() {
    for (size_t i = 0; i < kPages.size(); ++i) {
        PlacePage(i);
    }
}

// In a view 1000 wide the panel takes x 0 to 239 and a page starts at 240 with a width of 760.
void CTWLView::PlacePage(size_t index) {
    twl::SkinDialog* page = pages_[index];
    if (!page) {
        return;
    }
    const QRect client = rect();
    if (index == 0) {
        page->setGeometry(0, 0, kPhonePanelWidth, client.height());
    } else {
        page->setGeometry(kPhonePanelWidth, client.top(), client.width() - kPhonePanelWidth, client.height());
    }
}

void CTWLView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutPages();
}

twl::SkinDialog* CTWLView::PageForCommand(int command) const {
    // Starts at 1 because entry 0 is the phone panel, which has no command and is not switched.
    for (size_t i = 1; i < kPages.size(); ++i) {
        if (kPages[i].command == command) {
            return PageAt(i);
        }
    }
    return nullptr;
}

// The old page is hidden through pages_ directly, as PageForCommand would build a missing page
// just to hide it. repaint draws the new page at once instead of waiting for the event loop.
void CTWLView::ShowPage(int command) {
    const int id = ClampPageCommand(command);
    if (IsPageCommand(doc_.m_nActivePage) && doc_.m_nActivePage != id) {
        // A page not built yet was never shown.
        for (size_t i = 1; i < kPages.size(); ++i) {
            if (kPages[i].command == doc_.m_nActivePage && pages_[i]) {
                pages_[i]->hide();
            }
        }
    }
    if (twl::SkinDialog* page = PageForCommand(id)) {
        page->show();
        page->repaint();
        doc_.m_nActivePage = id;
        page->setFocus();
    }
    toolbar_.SetChecked(id, true);
}

twl::SkinDialog* CTWLView::GetActivePage() const {
    return IsPageCommand(doc_.m_nActivePage) ? PageForCommand(doc_.m_nActivePage) : nullptr;
}

twl::SkinDialog* CTWLView::GetPageByDialogId(int dialogId) const {
    for (size_t i = 0; i < kPages.size(); ++i) {
        if (kPages[i].dialogId == dialogId) {
            return PageAt(i);
        }
    }
    return nullptr;
}

twl::SkinDialog* CTWLView::BuiltPage(int dialogId) const {
    for (size_t i = 0; i < kPages.size(); ++i) {
        if (kPages[i].dialogId == dialogId) {
            return pages_[i];
        }
    }
    return nullptr;
}

void CTWLView::OnIdle() {
    // Pages still to be built have nothing to refresh.
    for (const int dialogId : {133, 134, 135}) {
        // The cast gives null both for a page not built and for one without the refresh interface,
        // so either is skipped.
        if (auto* page = dynamic_cast<IdleRefreshApi*>(BuiltPage(dialogId))) {
            page->OnIdleRefresh();
        }
    }
}

// The id decides which type the value is cast to, so the sender must post a matching pair. The
// value is released at the end on every path and must not be kept. For modem type 1 the whole
// signal record is replaced; for other types only element 0 changes and the rest keep their
// numbers. An empty report zeroes them all.
void CTWLView::OnReport(twl::WPARAM id, twl::LPARAM value) {
    auto* holder = reinterpret_cast<CUrcValue*>(value);
    if (holder && id == URC_ECSQ) {
        const auto* ecsq = static_cast<const CUrcEcsq*>(holder);
        doc_.m_nModemType = doc_.GetAgent().ModemType();
        SignalRecord values{};
        std::copy(ecsq->m_value.m_n.begin(), ecsq->m_value.m_n.end(), values.begin());
        if (holder->IsEmpty()) {
            signal_.fill(0);
        } else if (doc_.m_nModemType != 1) {
            signal_[0] = values[0];
        } else {
            signal_ = values;
        }
        frame_.ShowSignalLevel(BarsForReport(doc_.m_nModemType, signal_, holder->IsEmpty()));
    } else if (holder && id == URC_SYSSTATE) {
        // A first value of 6 or more shows as connected: 6 does, 5 does not. An empty value shows
        // as not connected and is passed on as SYS_NODEV.
        const auto* state = static_cast<const CUrcSysState*>(holder);
        // An empty value is no state report at all: the modem is not usable.
        frame_.ShowConnectionState(!holder->IsEmpty() && state->m_value.first >= 6);
        frame_.OnSysState(holder->IsEmpty() ? static_cast<int>(SYS_NODEV) : state->m_value.first);
    }
    ReleaseLParam(value);
}
