#pragma once
// The process-wide cache of Wi-Fi icons: 16-pixel list images in one shared
// image list and 13-pixel menu bitmaps, both built on first use from the
// base strips (signal bucket columns) and the overlay strip. Pages that show
// Wi-Fi icons hold a WlanIconList while they exist; the last one gone empties
// the cache.

#include "managers/wifi_mgr.h"

#include <QIcon>
#include <QImage>

#include <cstdint>

namespace twl::conn {

class WlanIconList {
public:
    WlanIconList();
    ~WlanIconList();
    WlanIconList(const WlanIconList&) = delete;
    WlanIconList& operator=(const WlanIconList&) = delete;

    // The position of the icon in the shared list (built when missing); -1
    // when it cannot be built.
    int ListImage(uint32_t iconIndex);
    int NetworkImage(const WlanNetworkEntry& network);
    int ProfileImage(const WlanProfileEntry& profile, int quality);
    QIcon Icon(int position) const;
    // The 13-pixel bitmap of a visible network for menus.
    QImage MenuBitmap(const WlanNetworkEntry& network);

    // How many images the shared list holds (tests).
    static int ImageCount();
    static int References();
};

}  // namespace twl::conn
