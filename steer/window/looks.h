// The window's looks: the classic style and palette, the user's system colours, the
// two fonts of the layout, and how tall a line of text is.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

#include "platform/color.h"

namespace orvalis {

// System colours stand for the user's current colours and are looked up whenever a
// control paints with them. They are marked by the top bit, which no plain colour
// (0x00BBGGRR) has.
constexpr TColor kSystemColorFlag = 0x80000000u;
constexpr TColor clWindowText = kSystemColorFlag | 0;  // text in windows
constexpr TColor clWindow = kSystemColorFlag | 1;      // background of windows
constexpr TColor clInfoText = kSystemColorFlag | 2;    // tooltip text
constexpr TColor clBtnFace = kSystemColorFlag | 3;     // face of 3-D elements

constexpr bool IsSystemColor(TColor c) { return (c & kSystemColorFlag) != 0; }

// The colour a control paints with: a plain colour as it is, a system colour as the
// user has it now.
QColor ToQColor(TColor c);
// A painted colour back as a plain colour.
TColor ToTColor(const QColor& c);

// Sets the application's style to the classic one ("Windows", with a palette of
// classic bevels) and makes the Tahoma face available. Safe to call more than once;
// only the first call does anything.
void UseClassicLooks();

// Gives a control the classic colours of the application's palette as its own, so
// that it keeps them whatever colours its parents have (a scroll bar's face dither
// and black arrows on a black panel).
void UseClassicColors(QWidget& control);

// A font of the layout: family, character height in pixels (the em size, internal
// leading excluded) and colour. Regular, default character set.
struct TLayoutFont {
    const char* Name;
    int PixelHeight;
    TColor Color;
};

// The QFont of a layout font: Tahoma where it is available, a sans-serif face at the
// same pixel size otherwise; hinted fully and drawn without antialiasing.
QFont MakeFont(const TLayoutFont& font);

// Whether Tahoma was found (installed, or registered from its font file).
bool TahomaAvailable();

// The height of a line of text in the font (ascent plus descent, the ascent being the
// character height), and where the baseline of a line lies below its top.
int LineHeight(const QFont& font);
int Baseline(const QFont& font);
// How far the tallest letters (capitals with umlauts, Ä Ö Ü) reach above the font's
// ascent, and the lowest below its descent, in pixels (0 where they stay inside).
// Qt places a line of text by ascent and descent alone; Tahoma's capitals with
// umlauts reach above its ascent, and where a line lies at a widget's top edge their
// dots would be cut off.
int TopOvershoot(const QFont& font);
int BottomOvershoot(const QFont& font);

}  // namespace orvalis
