/*
 * Builds signal icons by cutting a square column from a base strip and drawing an overlay column
 * on top, then keeps the results in one cache for the process. A packed 32-bit index describes the
 * icon and is the key for both sizes. Every WlanIconList works on that same cache, and its
 * constructor and destructor only count references. Positions handed out are therefore valid only
 * while at least one holder is alive.
 */
#include "pages/settings/wifi_icons.h"

#include "app/ui/bitmap_draw.h"
#include "app/ui/ids.h"
#include "pages/settings/conn_texts.h"

#include <QPainter>
#include <QPixmap>

#include <map>
#include <mutex>

namespace twl::conn {

namespace {

struct IconCache {
    int references = 0;
    ImageList list;
    // Maps an icon index to its position in the list, so both must be emptied together.
    std::map<uint32_t, int> positions;
    std::map<uint32_t, QImage> menuBitmaps;
};

IconCache& Cache() {
    static IconCache cache;
    return cache;
}

// The strips: infrastructure base, ad hoc base, overlay, for 13 and 16 pixels.
struct Strips {
    uint32_t infrastructure, adhoc, overlay;
};
constexpr Strips kMenuStrips{582, 584, 586};
constexpr Strips kListStrips{583, 585, 587};

QImage Column(const QImage& strip, int column, int size) {
    if (strip.isNull())
        return {};
    return strip.copy(column * size, 0, size, size).convertToFormat(QImage::Format_ARGB32);
}

// White is the overlay's transparent colour.
QImage WhiteToTransparent(QImage image) {
    // The comparison ignores alpha. Writing 0 gives a transparent pixel because Column has
    // converted the image to ARGB32.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF)
                image.setPixel(x, y, 0);
    return image;
}

// For 0x01020001 the upper half is 258, giving the infrastructure strip and column 2; the lower
// half 1 gives overlay column 0. A lower half of 0 becomes -1 and draws no overlay.
QImage BuildIcon(uint32_t index, int size, const Strips& strips) {
    const int high = static_cast<int>(index >> 16);
    const bool infrastructure = high >= 256;
    const int bucket = high & 0xFF;
    const int overlay = static_cast<int>(index & 0xFFFF) - 1;
    QImage icon = Column(LoadBitmapObject(ImageId{infrastructure ? strips.infrastructure : strips.adhoc}), bucket, size);
    if (icon.isNull())
        return {};
    if (overlay >= 0) {
        const QImage top = WhiteToTransparent(Column(LoadBitmapObject(ImageId{strips.overlay}), overlay, size));
        QPainter p(&icon);
        p.drawImage(0, 0, top);
    }
    return icon;
}

uint32_t NetworkIndex(const WlanNetworkEntry& n) {
    return GetWlanIconIndex(n.state, n.adhoc == 1 ? kBssIndependent : kBssInfrastructure,
                            static_cast<int>(n.authAlgorithm), static_cast<int>(n.cipherAlgorithm), n.mode >= 1,
                            n.signalQuality);
}

}  // namespace

WlanIconList::WlanIconList() {
    IconCache& c = Cache();
    // Only the first holder creates the list; later ones share it.
    if (c.references++ == 0)
        c.list.Create(16, 16);
}

WlanIconList::~WlanIconList() {
    IconCache& c = Cache();
    if (--c.references == 0) {
        c.menuBitmaps.clear();
        c.positions.clear();
        c.list.Destroy();
    }
}

int WlanIconList::ListImage(uint32_t iconIndex) {
    IconCache& c = Cache();
    if (auto it = c.positions.find(iconIndex); it != c.positions.end())
        return it->second;
    // A failed build is not remembered, so the next request tries again.
    const QImage icon = BuildIcon(iconIndex, 16, kListStrips);
    if (icon.isNull())
        return -1;
    const int position = c.list.AddStrip(icon, qRgb(255, 255, 255));
    if (position >= 0)
        c.positions[iconIndex] = position;
    return position;
}

int WlanIconList::NetworkImage(const WlanNetworkEntry& n) { return ListImage(NetworkIndex(n)); }

int WlanIconList::ProfileImage(const WlanProfileEntry& p, int quality) {
    // Passes true where NetworkIndex tests the mode, since a profile is by definition stored.
    return ListImage(GetWlanIconIndex(p.state, p.adhoc == 1 ? kBssIndependent : kBssInfrastructure,
                                      static_cast<int>(p.authAlgorithm), static_cast<int>(p.cipherAlgorithm), true,
                                      quality));
}

QIcon WlanIconList::Icon(int position) const {
    const QImage image = Cache().list.Image(position);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

QImage WlanIconList::MenuBitmap(const WlanNetworkEntry& n) {
    IconCache& c = Cache();
    const uint32_t index = NetworkIndex(n);
    if (auto it = c.menuBitmaps.find(index); it != c.menuBitmaps.end())
        return it->second;
    // Uses the same index as the list image, but a separate map, because the 13-pixel icon is a
    // different picture.
    QImage image = BuildIcon(index, 13, kMenuStrips);
    if (!image.isNull())
        c.menuBitmaps[index] = image;
    return image;
}

int WlanIconList::ImageCount() { return Cache().list.Count(); }
int WlanIconList::References() { return Cache().references; }

}  // namespace twl::conn
