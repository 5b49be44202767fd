#pragma once
// Drives a widget's context menu the way a user does, for the offscreen
// tests: the widget asks for its menu (customContextMenuRequested), and while
// the menu's own event loop runs, meanwhile() runs (reports come in), then
// the entry with the text is chosen.

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace twl_test {

// False when no menu showed or it has no entry of that text.
inline bool ChooseFromMenu(QWidget* widget, const QPoint& at, const std::function<void()>& meanwhile,
                           const QString& entry) {
    bool chosen = false;
    QObject guard;
    QTimer::singleShot(0, &guard, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        meanwhile();
        for (QAction* action : menu->actions()) {
            if (action->text() == entry) {
                action->trigger();
                chosen = true;
            }
        }
        menu->close();
    });
    emit widget->customContextMenuRequested(at);
    return chosen;
}

}  // namespace twl_test
