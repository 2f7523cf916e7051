/*
 * Sorts the arguments into three outcomes: a text to print, a refusal with one line of
 * explanation, or a start. ReadCommandLine looks for help and version requests first, then checks
 * each remaining argument against the table of Qt options through QtOption. It changes nothing in
 * argv, so the application can still read those options itself.
 */
#include "app/command_line.h"

#include <string_view>

#include "tools/common/version.h"

namespace orvalis::app {

namespace {

struct TQtOption {
    std::string_view Name;  // without its leading dash
    bool TakesValue;
};

// The options every Qt program reads itself (QGuiApplication, QApplication and the
// X11 platform); each may start with one dash or two, a value follows it or "=".
constexpr TQtOption kQtOptions[] = {
    {"platform", true},   {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},   {"qwindowtitle", true},  {"session", true},
    {"display", true},    {"geometry", true},           {"name", true},          {"title", true},
    {"style", true},      {"stylesheet", true},         {"qmljsdebugger", true}, {"reverse", false},
    {"widgetcount", false}, {"nograb", false},          {"dograb", false},       {"sync", false},
};

// The Qt option arg names (nullptr if none); "=" in it tells whether it holds its value.
const TQtOption* QtOption(std::string_view arg, bool& inlineValue) {
    if (arg.size() < 2 || arg[0] != '-') return nullptr;
    arg.remove_prefix(arg.substr(0, 2) == "--" ? 2 : 1);
    // For "--platform=xcb" the dashes are gone and eq is 8, so "platform" is compared; without "="
    // eq is npos and substr takes the whole argument.
    const std::size_t eq = arg.find('=');
    inlineValue = eq != std::string_view::npos;
    // A flag given a value, such as "-reverse=1", matches nothing and is refused as unknown.
    for (const TQtOption& o : kQtOptions)
        if (arg.substr(0, eq) == o.Name && (o.TakesValue || !inlineValue)) return &o;
    return nullptr;
}

}  // namespace

std::string HelpText() {
    return "Usage: orvalis [options]\n"
           "Opens the Orvalis window: markets competing for the cells of a field, steered by\n"
           "scroll bars while the world runs.\n"
           "\n"
           "  -h, --help          show this text\n"
           "  --version           show the version\n"
           "\n"
           "Qt's own options work as in every Qt program, among them -style NAME, -platform\n"
           "NAME (offscreen, xcb, wayland), -reverse, -qwindowgeometry WxH+X+Y and -display\n"
           "HOST:SCREEN. The runs are those of orvalis-batch, whose command the window's\n"
           "\"Als Befehl kopieren\" writes.\n"
           "\n"
           "Exit status: 0 closed, 1 no display to show the window on, 2 bad command line.\n";
}

TCommandLine ReadCommandLine(int argc, const char* const* argv) {
    // A pass of its own, so that a help or version request wins wherever it stands, even after an
    // argument the second pass would refuse.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") return {TCommandLine::Answer, HelpText(), {}};
        if (arg == "--version") return {TCommandLine::Answer, tools::VersionText("orvalis"), {}};
    }
    TCommandLine start;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        bool inlineValue = false;
        const TQtOption* qt = QtOption(arg, inlineValue);
        if (!qt) {
            const std::string what = arg.substr(0, 1) == "-" ? "unknown option '" : "unexpected argument '";
            return {TCommandLine::Refuse, "orvalis: " + what + std::string(arg) + "' (see --help)", {}};
        }
        // The increment steps over the separate value, which is therefore not checked as an
        // option, even if it starts with a dash.
        if (qt->TakesValue && !inlineValue && ++i >= argc)
            return {TCommandLine::Refuse, "orvalis: " + std::string(arg) + " needs a value", {}};
        // Without "=", i already points at the value here. A later -platform replaces an earlier
        // one.
        if (qt->Name == "platform") start.Platform = inlineValue ? arg.substr(arg.find('=') + 1) : argv[i];
    }
    return start;
}

}  // namespace orvalis::app
