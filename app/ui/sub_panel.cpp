/*
 * Lets all live sub-panels share one background picture: constructor and destructor count the
 * panels, InitPanel loads the picture, paintEvent draws it, and the last destructor frees it.
 * Until InitPanel has run, or when the picture is null, painting falls back to the palette's
 * window colour. The key and button handlers do nothing here, so a derived panel overrides just
 * those it needs.
 */
#include "app/ui/sub_panel.h"

#include "app/ui/bitmap_draw.h"

#include <QApplication>
#include <QPainter>

#include <memory>

namespace twl {

namespace {
int g_liveCount = 0;
std::unique_ptr<QImage> g_background;
}

SubPanelBase::SubPanelBase(int dialogId, QWidget* parent) : SkinDialog(dialogId, parent) {
    ++g_liveCount;
    // A sub-panel paints its background picture and keeps the dialog's
    // default colours for its controls, not the frame's colour rule.
    setAutoFillBackground(false);
    QPalette pal = QApplication::palette();
    pal.setColor(QPalette::Window, QApplication::palette().color(QPalette::Window));
    pal.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::WindowText));
    setPalette(pal);
}

SubPanelBase::~SubPanelBase() {
    if (--g_liveCount < 1) g_background.reset();
}

bool SubPanelBase::HandleKey(int) { return false; }
void SubPanelBase::HandleOk() {}
void SubPanelBase::HandleCancel() {}
void SubPanelBase::EnableInput(bool) {}
int SubPanelBase::Query() { return 0; }

void SubPanelBase::InitPanel() {
    // The QImage object is kept and refilled, so a pointer from SharedBackground() survives a
    // second InitPanel, but not the last panel's destruction.
    if (!g_background) g_background = std::make_unique<QImage>();
    *g_background = LoadBitmapObject(kSubPanelBackground);
}

bool SubPanelBase::IsShown() const { return isVisible(); }

void SubPanelBase::Hide() {
    hide();
    // Sent after hide(), so a host that asks IsShown() while answering gets false.
    NotifyParent(kSubPanelHidden, this);
}

bool SubPanelBase::MoveTo(const QRect& rectInParent) {
    setGeometry(rectInParent);
    update();
    return true;
}

long SubPanelBase::NotifyParent(int code, void* lParam) {
    return host_ ? host_->OnSubPanelNotify(code, lParam) : 0;
}

const QImage* SubPanelBase::SharedBackground() { return g_background.get(); }

int SubPanelBase::LiveCount() { return g_liveCount; }

void SubPanelBase::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    if (g_background && !g_background->isNull()) {
        DrawBitmapInRect(p, *g_background, rect());
    } else {
        p.fillRect(rect(), palette().window());
    }
    SkinDialog::paintEvent(event);
}

}  // namespace twl
