#pragma once
// The icon in the notification area: shows the icon the frame chose, its
// tooltip, and the tray menu; double click opens the program.

#include <QObject>
#include <QString>

#include <functional>

class QMenu;
class QSystemTrayIcon;
class QWidget;

class TrayIcon final : public QObject {
public:
    // commands receives the tray menu's command ids.
    TrayIcon(QWidget* frame, std::function<void(int)> commands);
    ~TrayIcon() override;

    // Shows the icon (0 removes it) with the tooltip (cut to 128
    // characters); true when done.
    bool SetIcon(int iconId, const QString& tip);
    int Shown() const { return shown_; }
    // Replaces the tooltip of the icon shown (cut to 128 characters).
    void SetTip(const QString& tip);
    QString Tip() const { return tip_; }
    // The tray menu as the tray shows it (tests look at it).
    QMenu* Menu() const { return menu_; }
    // A click on the icon: the menu on a right click, "Open" on a double
    // click; both only while no modal dialog runs.
    void OnActivated(int reason);

private:
    QWidget* frame_;
    std::function<void(int)> commands_;
    QSystemTrayIcon* icon_ = nullptr;
    QMenu* menu_ = nullptr;
    int shown_ = 0;
    QString tip_;
};
