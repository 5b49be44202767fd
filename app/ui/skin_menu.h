#pragma once
// Owner-drawn menus: a tiled background for pop-up items, a gradient for the
// selected, checked and disabled items, and a strip of row icons left of the
// text. Applied to a menu (and its submenus) or to a menu bar.

#include "app/ui/ids.h"

#include <QImage>
#include <QProxyStyle>

class QMenu;
class QMenuBar;
class QStyleOptionMenuItem;

namespace twl {

inline constexpr int kMenuHeight = 20;  // the system's menu row height
inline constexpr ImageId kMenuBackground{484};
inline constexpr ImageId kMenuIconBase{520};  // 520 + row: the row icons, 520 to 528
inline constexpr int kMenuIconCount = 9;
inline constexpr ImageId kMenuCheckMark{485};

// Item size: a row of the menu height for an item with text, 2 for a
// separator; width from the text length (pop-up and top-level rules).
QSize SkinMenuItemSize(int textLength, bool topLevel, bool separator);

class SkinMenuStyle : public QProxyStyle {
    Q_OBJECT
public:
    // rowIcons: pop-up rows show icon 520 + row; otherwise only checked rows
    // show the check mark 485 (the frame's menu bar).
    explicit SkinMenuStyle(bool rowIcons = true);

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;

private:
    void DrawPopupItem(const QStyleOptionMenuItem& item, QPainter* p) const;
    void DrawBarItem(const QStyleOptionMenuItem& item, QPainter* p) const;

    bool rowIcons_;
    QImage background_;
    QImage checkMark_;
};

// Makes the menu and all its submenus owner-drawn; the style lives with the menu.
void ConvertToSkinMenu(QMenu* menu, bool rowIcons = true);
// Makes the menu bar itself owner-drawn (only checked rows show the check
// mark); its menus are converted apart, with ConvertToSkinMenu.
void ConvertToSkinMenuBar(QMenuBar* bar);

}  // namespace twl
