/*
 * Builds the tray menu from one list of command ids and hands each pick, and a double click on the
 * icon, to the frame's command function. The icon id and tooltip are kept in shown_ and tip_
 * whether or not the desktop has a tray. Without one icon_ stays null, while the menu, Shown() and
 * Tip() work as usual.
 */
#include "app/tray_icon.h"

#include "app/frame_messages.h"
#include "app/skin.h"
#include "app/ui/skin_menu.h"
#include "app/ui/ui_services.h"

#include "modem/link/debug_out.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include <iterator>
#include <vector>

namespace {

struct TrayItem {
    int id;
    const char* text;
};
// The tray menu: these, then the pages (kPageMenu), then Exit.
constexpr TrayItem kTrayHead[] = {
    {ID_TRAY_OPEN, "&Open Tarnwell"}, {ID_TRAY_ABOUT, "&About Tarnwell..."}, {0, nullptr}};

// A null text stands for a separator. Page i gets the id ID_TRAY_PAGE_FIRST + i, so i = 2 gives
// ID_TRAY_PAGE_FIRST + 2; the constructor's range test for checkable entries relies on these ids
// being consecutive.
std::vector<TrayItem> TrayMenuItems() {
    std::vector<TrayItem> items(std::begin(kTrayHead), std::end(kTrayHead));
    for (int i = 0; i < kPageCount; ++i) {
        items.push_back({ID_TRAY_PAGE_FIRST + i, kPageMenu[i].text});
    }
    items.push_back({0, nullptr});
    items.push_back({ID_TRAY_EXIT, "E&xit"});
    return items;
}

}  // namespace

TrayIcon::TrayIcon(QWidget* frame, std::function<void(int)> commands)
    : QObject(frame), frame_(frame), commands_(std::move(commands)) {
    if (!frame_) {
        DebugOutW("tray msg: invalid main window\n");
    }
    menu_ = new QMenu(frame_);
    menu_->setObjectName(QStringLiteral("menu_519"));
    for (const TrayItem& item : TrayMenuItems()) {
        if (!item.text) {
            menu_->addSeparator();
            continue;
        }
        QAction* action = menu_->addAction(QString::fromLatin1(item.text));
        action->setObjectName(QStringLiteral("cmd_%1").arg(item.id));
        if (item.id >= ID_TRAY_PAGE_FIRST && item.id < ID_TRAY_PAGE_FIRST + kPageCount) {
            action->setCheckable(true);
        }
        // Captured by value, because the item list is gone when a pick arrives.
        const int id = item.id;
        QObject::connect(action, &QAction::triggered, this, [this, id] { commands_(id); });
    }
    // Open has to stay first in kTrayHead to be the default, matching what a double click sends.
    menu_->setDefaultAction(menu_->actions().first());
    twl::ConvertToSkinMenu(menu_);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        icon_ = new QSystemTrayIcon(this);
        QObject::connect(icon_, &QSystemTrayIcon::activated, this,
                         [this](QSystemTrayIcon::ActivationReason reason) { OnActivated(reason); });
    }
}

TrayIcon::~TrayIcon() {
    // icon_ is a child of this object, so it is still alive here and ~QObject deletes it
    // afterwards.
    if (icon_) {
        icon_->hide();
    }
}

bool TrayIcon::SetIcon(int iconId, const QString& tip) {
    // An empty tip keeps the last one, whereas SetTip with an empty text clears it.
    if (!tip.isEmpty()) {
        tip_ = tip.left(128);
    }
    if (iconId == 0) {
        if (shown_ != 0) {
            DebugOutW("tray msg = NIM_DELETE\n");
            if (icon_) {
                icon_->hide();
            }
        }
        shown_ = 0;
        return true;
    }
    if (icon_) {
        icon_->setIcon(AppIcon(iconId));
        icon_->setToolTip(tip_);
        icon_->show();
    }
    shown_ = iconId;
    return true;
}

void TrayIcon::SetTip(const QString& tip) {
    tip_ = tip.left(128);
    // With no icon shown the text is only stored, and the next SetIcon with an empty tip shows it.
    if (icon_ && shown_ != 0) {
        icon_->setToolTip(tip_);
    }
}

void TrayIcon::OnActivated(int reason) {
    // Not under a modal dialog: a message box or counted dialog of the
    // program, or any Qt modal window (none of which disables the frame).
    if (!frame_ || !frame_->isEnabled() || twl::GetModalDepth() > 0 || QApplication::activeModalWidget()) {
        return;
    }
    if (reason == QSystemTrayIcon::DoubleClick) {
        DebugOutW("left button double click\n");
        commands_(ID_TRAY_OPEN);
    } else if (reason == QSystemTrayIcon::Context) {
        frame_->activateWindow();
        // popup returns at once; the pick comes later through the triggered connections.
        menu_->popup(QCursor::pos());
        DebugOutW("Click right button up\n");
    }
}
