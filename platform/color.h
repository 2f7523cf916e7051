// Colours as the drawing code names them: 0x00BBGGRR, red in the low byte.
#pragma once

#include <cstdint>

namespace orvalis {

using TColor = std::uint32_t;

// RGB(0x12, 0x34, 0x56) gives 0x563412, so a constant reads blue, green, red from the left.
constexpr TColor RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}
// The narrowing cast drops the higher channels: for 0x563412, GetGValue shifts to 0x5634 and keeps
// 0x34.
constexpr std::uint8_t GetRValue(TColor c) { return std::uint8_t(c); }
constexpr std::uint8_t GetGValue(TColor c) { return std::uint8_t(c >> 8); }
constexpr std::uint8_t GetBValue(TColor c) { return std::uint8_t(c >> 16); }

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
// Red 0xA6, green 0xCA, blue 0xF0; written in the usual red-first order it would come out as
// another colour.
constexpr TColor clSkyBlue = 0xF0CAA6;

}  // namespace orvalis
