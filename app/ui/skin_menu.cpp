/*
 * Sizes and paints menu rows and menu bar items through a proxy style. The convert functions
 * install one style object per menu or bar; Qt then asks sizeFromContents for the size of an item
 * and drawControl for its painting, which passes pop-up rows and bar items to their own drawing
 * methods and leaves other elements to the base style. Sizing and drawing share fixed margins and
 * the row height, so a change to one has to be matched in the other. The background and check mark
 * are loaded once with the style, the row icons while a row is painted.
 */
#include "app/ui/skin_menu.h"

#include "app/ui/bitmap_draw.h"
#include "app/ui/palette.h"

#include <QLinearGradient>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStyleOptionMenuItem>

namespace twl {

namespace {

// Keeps hue and saturation and replaces only the lightness, capped at 255, the highest value
// QColor takes.
QColor Lighter(QColor base, int lightness) {
    const QColor hsl = base.toHsl();
    return QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), std::min(255, lightness));
}

// Runs from left to right, lightness 235 to 190, whatever the lightness of base: only its hue and
// saturation count.
void FillGradient(QPainter* p, const QRect& r, QColor base) {
    QLinearGradient g(r.topLeft(), r.topRight());
    g.setColorAt(0, Lighter(base, 235));
    g.setColorAt(1, Lighter(base, 190));
    p->fillRect(r, g);
}

}  // namespace

QSize SkinMenuItemSize(int textLength, bool topLevel, bool separator) {
    // The products are formed before the integer division, so little is lost to rounding: 10
    // characters give 20 * 10 * 7 / 36 + 26 = 64 here and 20 * 10 * 6 / 20 + 6 = 66 at the top
    // level.
    if (separator) return QSize(kMenuHeight * textLength * 7 / 36 + 26, 2);
    if (topLevel) return QSize(kMenuHeight * textLength * 6 / 20 + 6, kMenuHeight);
    return QSize(kMenuHeight * textLength * 7 / 36 + 26, kMenuHeight);
}

SkinMenuStyle::SkinMenuStyle(bool rowIcons) : rowIcons_(rowIcons) {
    background_ = LoadBitmapObject(kMenuBackground);
    checkMark_ = KeyToAlpha(LoadBitmapObject(kMenuCheckMark), 0xFFFFFFFF);
}

int SkinMenuStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
    case PM_MenuPanelWidth:
    case PM_MenuHMargin:
    case PM_MenuVMargin:
        return 1;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QSize SkinMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                      const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (item && (type == CT_MenuItem || type == CT_MenuBarItem)) {
        QString text = item->text;
        // The mnemonic marks take no room when drawn, so they count neither for the length rule
        // nor for the measured width.
        text.remove(u'&');
        const bool separator = item->menuItemType == QStyleOptionMenuItem::Separator;
        QSize s = SkinMenuItemSize(static_cast<int>(text.size()), type == CT_MenuBarItem, separator);
        // Never narrower than the text itself needs in this font.
        const int need = item->fontMetrics.horizontalAdvance(text.replace(u'\t', QStringLiteral("    "))) +
                         (type == CT_MenuBarItem ? 12 : 22 + 12 + 8);
        // In need, 22 and 12 are the margins DrawPopupItem leaves left and right of the text, and
        // 8 is spare. A separator without text therefore becomes 42 wide, not 26.
        s.setWidth(std::max(s.width(), need));
        return s;
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

void SkinMenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    // The cast gives null for an option of another type, which then falls through to the base
    // style.
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (item && element == CE_MenuItem) return DrawPopupItem(*item, painter);
    if (item && element == CE_MenuBarItem) return DrawBarItem(*item, painter);
    if (element == CE_MenuBarEmptyArea || element == CE_MenuEmptyArea) {
        painter->fillRect(option->rect, QColor::fromRgb(kFrameBackground));
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void SkinMenuStyle::DrawPopupItem(const QStyleOptionMenuItem& item, QPainter* p) const {
    const QRect r = item.rect;
    if (item.menuItemType == QStyleOptionMenuItem::Separator) {
        p->fillRect(r, Qt::white);
        // With the separator height of 2 the line is the lower of the two pixel rows.
        p->fillRect(QRect(r.left(), r.top() + r.height() / 2, r.width(), 1), QColor::fromRgb(kMenuSeparator));
        return;
    }
    const bool selected = item.state & QStyle::State_Selected;
    const bool enabled = item.state & QStyle::State_Enabled;
    const bool checked = item.checked;
    p->save();
    // The first match decides the background: a selected row that is disabled gets no highlight
    // but the checked or grey gradient, and the tile is left for plain enabled rows.
    if (selected && enabled) {
        p->setPen(QColor::fromRgb(kMenuSelectedTop));
        // A one-pixel pen draws the right and bottom edges one pixel beyond the rectangle's size,
        // so it is made smaller to stay inside the row.
        p->drawRect(r.adjusted(0, 0, -1, -1));
        FillGradient(p, r.adjusted(1, 1, -1, -1), QColor::fromRgb(kMenuSelectedTop));
    } else if (checked) {
        FillGradient(p, r, QColor(0, 120, 215));
    } else if (!enabled) {
        FillGradient(p, r, QColor(150, 150, 150));
    } else if (!background_.isNull()) {
        TileBitmap(*p, background_, r);
    } else {
        p->fillRect(r, Qt::white);
    }
    // The icon strip: the row's own icon, or the check mark alone.
    const QRect icon(r.left() + 2, r.top() + 2, 16, 16);
    if (rowIcons_) {
        // The row number comes from the position, not from the action. A separator adds only 2
        // pixels, which the division drops while the extra offset stays below 20: a row at y = 44,
        // after two rows and a separator, is still row 2.
        const int row = r.top() / kMenuHeight;
        if (row >= 0 && row < kMenuIconCount) {
            p->drawImage(icon.topLeft(), KeyToAlpha(LoadBitmapObject(kMenuIconBase + row), 0xFFFFFFFF));
        }
        if (checked) {
            // With row icons a checked row is shown by a sunken frame around the icon, dark at the
            // top and left and white at the bottom and right, as the icon takes the check mark's
            // place.
            const QRect f = icon.adjusted(-1, -1, 0, 0);
            p->setPen(QColor(0x64, 0x64, 0x64));
            p->drawLine(f.topLeft(), f.topRight());
            p->drawLine(f.topLeft(), f.bottomLeft());
            p->setPen(Qt::white);
            p->drawLine(f.bottomLeft(), f.bottomRight());
            p->drawLine(f.topRight(), f.bottomRight());
        }
    } else if (checked) {
        p->drawImage(QPoint(r.left() + 1, r.top() + 1), checkMark_);
    }
    p->setPen(enabled ? QColor(Qt::black) : QColor::fromRgb(kMenuDisabledText));
    p->setFont(item.font);
    const QString text = item.text;
    // A tab parts the label from the shortcut: "Open\tCtrl+O" puts "Open" at the left and "Ctrl+O"
    // at the right of the same rectangle.
    const qsizetype tab = text.indexOf(u'\t');
    const QRect textRect(r.left() + 22, r.top(), r.width() - 22 - 12, r.height());
    p->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextHideMnemonic | Qt::TextSingleLine,
                tab < 0 ? text : text.left(tab));
    if (tab >= 0) {
        p->drawText(textRect, Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine, text.mid(tab + 1));
    }
    p->restore();
}

void SkinMenuStyle::DrawBarItem(const QStyleOptionMenuItem& item, QPainter* p) const {
    const QRect r = item.rect;
    const bool selected = (item.state & QStyle::State_Selected) || (item.state & QStyle::State_Sunken);
    p->save();
    if (selected) {
        p->fillRect(r, QColor::fromRgb(kMenuSelectedTop));
    } else {
        p->fillRect(r, QColor::fromRgb(kFrameBackground));
    }
    const bool enabled = item.state & QStyle::State_Enabled;
    p->setPen(enabled ? QColor(Qt::black) : QColor::fromRgb(kMenuDisabledText));
    p->setFont(item.font);
    p->drawText(r, Qt::AlignCenter | Qt::TextHideMnemonic | Qt::TextSingleLine, item.text);
    p->restore();
}

void ConvertToSkinMenu(QMenu* menu, bool rowIcons) {
    if (!menu) return;
    auto* style = new SkinMenuStyle(rowIcons);
    // setStyle does not take ownership; as a child of the menu the style is deleted with it.
    style->setParent(menu);
    menu->setStyle(style);
    // Only submenus present now are reached; one added later has to be converted by itself.
    for (QAction* action : menu->actions()) {
        if (action->menu()) ConvertToSkinMenu(action->menu(), rowIcons);
    }
}

void ConvertToSkinMenuBar(QMenuBar* bar) {
    if (!bar) return;
    auto* style = new SkinMenuStyle(false);
    style->setParent(bar);
    bar->setStyle(style);
}

}  // namespace twl
