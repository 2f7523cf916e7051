// The steering window's layout: the window, its components and the settings of the
// three parameter scroll bars, as data. The window makes its components from it when
// it is created; nothing else places or sizes a component.
#pragma once

#include <cstdint>
#include <span>

#include "platform/color.h"
#include "steer/settings.h"
#include "steer/window/looks.h"

namespace orvalis::layout {

enum class TKind : std::uint8_t {
    Panel,
    Image,
    Label,
    GroupBox,
    ScrollBar,
    CheckBox,
    Button,
    ApplicationEvents,  // not visible
};

// Where a component's background colour comes from: its own colour, its parent's
// (followed whenever the parent's changes), or the control's face as the style
// draws it.
enum class TColorFrom : std::uint8_t { Own, Parent, Face };

// Which font a component uses: the window's (inherited), or the strip font, in its
// own colour or in the caption colour of the settings group.
enum class TFontFrom : std::uint8_t { Window, Strip, StripCaption };

constexpr int kNoTab = -1;

struct TComponent {
    const char* Name;
    TKind Kind;
    const char* Parent;  // "MovePlate" for the window itself
    int Left, Top, Width, Height;
    const char* Text;  // UTF-8; nullptr for none
    TColorFrom ColorFrom;
    TColor Color;  // with TColorFrom::Own
    TFontFrom Font;
    int TabOrder;  // among the parent's components; kNoTab for none
    const char* Event;    // nullptr for none
    const char* Handler;  // the window's handler for Event
};

// The parameter scroll bars' ranges, start positions and large steps.
using TScrollBarSettings = TControlSetting;

struct TForm {
    const char* Name;
    int Left, Top, OuterWidth, OuterHeight;
    const char* Caption;
    TColor Color;
};

// The window.
extern const TForm kForm;
// The window's font and the strip font.
extern const TLayoutFont kWindowFont;
extern const TLayoutFont kStripFont;
// The caption colour of the settings group.
extern const TColor kStripCaptionColor;
// Every component, parents before their children.
std::span<const TComponent> Components();
// The three parameter scroll bars: horizontal, arrow step 1, thumb 8.
std::span<const TScrollBarSettings> ScrollBars();
constexpr int kScrollSmallChange = 1;
constexpr int kScrollPageSize = 8;
// The tempo scroll bar: horizontal, arrow and trough step 1, thumb 1.
const TScrollBarSettings& TempoBar();
constexpr int kTempoBarPageSize = kTempoPageSize;

}  // namespace orvalis::layout
