/*
 * Holds the steering window's design as constant data and hands it out read-only: the window
 * itself, its fonts and the component table are written here, while the scroll bar settings are
 * passed on from the shared settings. A row names its parent by string, so parents stand before
 * their children in the table. Left and Top count from the parent's corner: SB_Tempo at 148 in a
 * group at 492 lies at 640 in Panel2. The font column only selects a source, and the constants
 * above the table supply it. Scroll bar rows carry no range, which comes from ScrollBars and
 * TempoBar.
 */
#include "steer/window/layout.h"

namespace orvalis::layout {

using enum TKind;
using enum TColorFrom;
using enum TFontFrom;

// The name doubles as the Parent string of Panel1, Panel2 and ApplicationEvents1, so renaming it
// means changing those rows too. The size is the outer one: the panels reach 6 + 779 = 785 across
// and 468 + 103 = 571 down, which leaves 15 and 39 pixels of the 800 x 610 for margins, borders
// and title bar.
const TForm kForm = {"MovePlate", 0, 0, 800, 610, "Orvalis", clSilver};

// The height is in pixels, not points, so the text does not grow with the screen's resolution
// setting while the boxes in the table stay fixed. The colour is a system colour and needs
// ToQColor to become a real one.
const TLayoutFont kWindowFont = {"Tahoma", 10, clWindowText};
// White because the strip, Panel2, is black and its labels take their parent's colour. MakeFont
// ignores the Color field, so the colour has to be applied separately from the font.
const TLayoutFont kStripFont = {"Tahoma", 11, clWhite};
// Both group boxes ask for this through StripCaption. It is a flagged system colour, 0x80000001,
// not a plain one: read as bytes it would give red 1, green 0, blue 0, nearly black on the black
// strip, so it has to go through ToQColor.
const TColor kStripCaptionColor = clWindow;

namespace {

// clang-format off
constexpr TComponent kComponents[] = {
//   Name                 Kind        Parent       Left  Top  Width Height Text               Colour from  Colour     Font     Tab     Event       Handler
    {"ApplicationEvents1", ApplicationEvents, "MovePlate", 0, 0, 0, 0,  nullptr,           Face,   0,         Window, kNoTab, "OnIdle",   "ApplicationEvents1Idle"},
    {"Panel1",        Panel,     "MovePlate",   6,    6,  779,  463,  "Panel1",          Own,    clSilver,  Window, 0,      nullptr,    nullptr},
    {"ImagePaint",    Image,     "Panel1",      7,    5,  770,  450,  nullptr,           Face,   0,         Window, kNoTab, nullptr,    nullptr},
    {"Panel2",        Panel,     "MovePlate",   6,  468,  779,  103,  "Panel2",          Own,    clBlack,   Window, 1,      nullptr,    nullptr},
    {"Label1",        Label,     "Panel2",     84,   19,   72,   13,  "Anzahl Märkte:",  Parent, 0,         Strip,  kNoTab, nullptr,    nullptr},
    {"Label2",        Label,     "Panel2",    162,   19,   24,   13,  "0000",            Parent, 0,         Strip,  kNoTab, nullptr,    nullptr},
    {"GroupBox3",     GroupBox,  "Panel2",    224,   12,  257,   79,  "Einstellungen",   Parent, 0,  StripCaption,  0,      nullptr,    nullptr},
    {"Label4",        Label,     "GroupBox3",  15,   19,   92,   13,  "Produktionskosten:", Parent, 0,      Strip,  kNoTab, nullptr,    nullptr},
    {"Lbl_ProdKost",  Label,     "GroupBox3", 115,   19,   24,   13,  "____",            Parent, 0,         Strip,  kNoTab, nullptr,    nullptr},
    {"Label9",        Label,     "GroupBox3",  44,   37,   62,   13,  "Fahrtkosten:",    Parent, 0,         Strip,  kNoTab, nullptr,    nullptr},
    {"Lbl_FahrtKost", Label,     "GroupBox3", 115,   37,   24,   13,  "____",            Parent, 0,         Strip,  kNoTab, nullptr,    nullptr},
    {"Label12",       Label,     "GroupBox3",  41,   55,   65,   13,  "Skalenertrag:",   Parent, 0,         Strip,  kNoTab, nullptr,    nullptr},
    {"Lbl_Skalen",    Label,     "GroupBox3", 115,   55,   24,   13,  "____",            Parent, 0,         Strip,  kNoTab, nullptr,    nullptr},
    {"SB_ProdKost",   ScrollBar, "GroupBox3", 148,   16,   97,   15,  nullptr,           Face,   0,         Window, 0,      "OnChange", "SB_ProdKostChange"},
    {"SB_FahrtKost",  ScrollBar, "GroupBox3", 148,   34,   97,   15,  nullptr,           Face,   0,         Window, 1,      "OnChange", "SB_FahrtKostChange"},
    {"SB_Skalen",     ScrollBar, "GroupBox3", 148,   52,   97,   15,  nullptr,           Face,   0,         Window, 2,      "OnChange", "SB_SkalenChange"},
    {"CB_moveMarkt",  CheckBox,  "Panel2",     84,   36,   97,   13,  "Märkte bewegen",  Parent, 0,         Strip,  1,      nullptr,    nullptr},
    {"ButtonPause",   Button,    "Panel2",     84,   72,   56,   19,  "Pause",           Face,   0,         Window, 2,      "OnClick",  "ButtonPauseClick"},
    // Opens the evaluation window; in tab order after the run's group.
    {"ButtonAuswertung", Button, "Panel2",      8,   72,   70,   19,  "Auswertung…",     Face,   0,         Window, 4,      "OnClick",  "ButtonAuswertungClick"},
    // The picture on the whole screen, the strip below it (F11; Esc leaves it).
    {"ButtonVollbild", Button,   "Panel2",      8,   47,   70,   19,  "Vollbild",        Face,   0,         Window, 5,      "OnClick",  "ButtonVollbildClick"},
    // The run: tempo, frame counter, single step, restart and the picture's export.
    {"GroupBoxAblauf", GroupBox, "Panel2",    492,   12,  279,   79,  "Ablauf",          Parent, 0,  StripCaption,  3,      nullptr,    nullptr},
    {"LabelTempo",    Label,     "GroupBoxAblauf", 15, 19,  35,   13,  "Tempo:",          Parent, 0,         Strip,  kNoTab, nullptr,    nullptr},
    {"Lbl_Tempo",     Label,     "GroupBoxAblauf", 60, 19,  24,   13,  "____",            Parent, 0,         Strip,  kNoTab, nullptr,    nullptr},
    {"SB_Tempo",      ScrollBar, "GroupBoxAblauf",148, 16,  97,   15,  nullptr,           Face,   0,         Window, 0,      "OnChange", "SB_TempoChange"},
    {"LabelBilder",   Label,     "GroupBoxAblauf", 15, 37,  35,   13,  "Bilder:",         Parent, 0,         Strip,  kNoTab, nullptr,    nullptr},
    {"Lbl_Bilder",    Label,     "GroupBoxAblauf", 60, 37,  24,   13,  "____",            Parent, 0,         Strip,  kNoTab, nullptr,    nullptr},
    {"ButtonSchritt", Button,    "GroupBoxAblauf", 15, 54,  56,   19,  "Schritt",         Face,   0,         Window, 1,      "OnClick",  "ButtonSchrittClick"},
    {"ButtonNeustart", Button,   "GroupBoxAblauf", 77, 54,  56,   19,  "Neustart",        Face,   0,         Window, 2,      "OnClick",  "ButtonNeustartClick"},
    {"ButtonBildSpeichern", Button, "GroupBoxAblauf", 139, 54, 106, 19, "Bild speichern…", Face,  0,         Window, 3,      "OnClick",  "ButtonBildSpeichernClick"},
};

// clang-format on

}  // namespace

// The span points into a constant array that lives as long as the program, so callers may keep it.
// Its order is part of the contract: a new row goes below the row of its parent.
std::span<const TComponent> Components() { return kComponents; }
// A view of kControlSettings, not a copy. The tempo bar is not among them, so a loop over this
// span does not reach it.
std::span<const TScrollBarSettings> ScrollBars() { return kControlSettings; }
// Kept apart from the parameter bars because its page step and thumb are 1 where theirs are 8.
const TScrollBarSettings& TempoBar() { return kTempoSetting; }

}  // namespace orvalis::layout
