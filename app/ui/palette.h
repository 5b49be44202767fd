#pragma once
// The colours of the skinned interface.

#include <QColor>

#include <cstdint>

namespace twl {

// A colour given as a Windows colour value: blue in the high byte, red low.
constexpr QRgb FromColorRef(std::uint32_t bgr) {
    return 0xFF000000u | ((bgr & 0xFFu) << 16) | (bgr & 0xFF00u) | ((bgr >> 16) & 0xFFu);
}

inline constexpr QRgb kFrameBackground = FromColorRef(0xEFEADB);  // 219, 234, 239
inline constexpr QRgb kLabelText = FromColorRef(0x8000FF);        // 255, 0, 128
inline constexpr QRgb kFillLabel = FromColorRef(0x00CCF5);        // 245, 204, 0
inline constexpr QRgb kBarBackground = FromColorRef(0xDFDFDF);
inline constexpr QRgb kSliderBackground = FromColorRef(0xF8E8E0);  // 224, 232, 248
inline constexpr QRgb kMenuSelectedTop = FromColorRef(0xC2AA00);   // 0, 170, 194
inline constexpr QRgb kMenuDisabledText = FromColorRef(0x989694);  // 148, 150, 152
inline constexpr QRgb kMenuSeparator = FromColorRef(0x808080);

}  // namespace twl
