#include "tools/batch/options.h"

#include <charconv>
#include <limits>
#include <string_view>

namespace orvalis::batch {

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// A whole-number option and the values it allows.
struct TRange {
    std::int64_t Min;
    std::int64_t Max;
};

constexpr TRange kFramesRange{0, kInt64Max};
constexpr TRange kProdKostRange{kProdKostSetting.Min, kProdKostSetting.Max};
constexpr TRange kFahrtKostRange{kFahrtKostSetting.Min, kFahrtKostSetting.Max};
constexpr TRange kSkalenRange{kSkalenSetting.Min, kSkalenSetting.Max};
constexpr TRange kMoveRange{0, 1};
constexpr TRange kPictureRange{8, 4096};
constexpr TRange kMarketsRange{1, 100};
constexpr TRange kEveryRange{1, kInt64Max};

std::string Allowed(TRange r) {
    if (r.Max == kInt64Max) return "a whole number from " + std::to_string(r.Min) + " up";
    if (r.Min == 0 && r.Max == 1) return "0 or 1";
    return "a whole number from " + std::to_string(r.Min) + " to " + std::to_string(r.Max);
}

// Decimal digits with an optional minus sign, nothing else.
std::optional<std::int64_t> WholeNumber(std::string_view text, bool& tooLarge) {
    tooLarge = false;
    std::int64_t v = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || p != end) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        tooLarge = true;
        return std::nullopt;
    }
    if (ec != std::errc()) return std::nullopt;
    return v;
}

// Checks a value against its range; an empty result means it fits.
std::string CheckValue(std::string_view what, std::string_view text, TRange range, std::int64_t& out) {
    bool tooLarge = false;
    const auto v = WholeNumber(text, tooLarge);
    const std::string quoted = "'" + std::string(text) + "'";
    if (!v && !tooLarge)
        return std::string(what) + ": " + quoted + " is not a whole number; allowed: " + Allowed(range);
    if (!v || *v < range.Min || *v > range.Max)
        return std::string(what) + ": " + quoted + " is out of range; allowed: " + Allowed(range);
    out = *v;
    return {};
}

struct TControlName {
    std::string_view Name;
    TChange::TControl Control;
    TRange Range;
};

constexpr TControlName kControls[] = {
    {"prod-kost", TChange::TControl::ProdKost, kProdKostRange},
    {"fahrt-kost", TChange::TControl::FahrtKost, kFahrtKostRange},
    {"skalen", TChange::TControl::Skalen, kSkalenRange},
    {"move", TChange::TControl::Move, kMoveRange},
};

// "F:NAME=V"; the frame is checked against --frames once every option is read.
std::string ParseChange(std::string_view text, TChange& change) {
    const std::string quoted = "'" + std::string(text) + "'";
    const auto colon = text.find(':');
    const auto equals = text.find('=', colon == std::string_view::npos ? 0 : colon);
    if (colon == std::string_view::npos || equals == std::string_view::npos)
        return "--change: " + quoted +
               " is malformed; expected F:NAME=V with NAME prod-kost, fahrt-kost, skalen or move";
    const std::string_view frame = text.substr(0, colon);
    const std::string_view name = text.substr(colon + 1, equals - colon - 1);
    const std::string_view value = text.substr(equals + 1);
    bool tooLarge = false;
    const auto f = WholeNumber(frame, tooLarge);
    if (!f && !tooLarge)
        return "--change: frame '" + std::string(frame) + "' in " + quoted +
               " is not a whole number; allowed: a frame from 1 to --frames";
    if (!f || *f < 1)
        return "--change: frame '" + std::string(frame) + "' in " + quoted +
               " is out of range; allowed: a frame from 1 to --frames";
    const TControlName* control = nullptr;
    for (const auto& c : kControls)
        if (c.Name == name) control = &c;
    if (!control)
        return "--change: '" + std::string(name) + "' in " + quoted +
               " is no control; allowed: prod-kost, fahrt-kost, skalen or move";
    std::int64_t v = 0;
    std::string error = CheckValue("--change: " + std::string(name) + " value", value, control->Range, v);
    if (!error.empty()) return error + " (in " + quoted + ")";
    change.Frame = *f;
    change.Control = control->Control;
    change.Value = int(v);
    return {};
}

}  // namespace

TParsed ParseOptions(const std::vector<std::string>& args) {
    TParsed result;
    TOptions& o = result.Options;
    std::int64_t frames = o.Frames, every = o.Every;
    std::int64_t prodKost = o.ProdKost, fahrtKost = o.FahrtKost, skalen = o.Skalen;
    std::int64_t width = o.Width, height = o.Height, markets = o.Markets;

    struct TWholeOption {
        std::string_view Name;
        std::int64_t* Target;
        TRange Range;
    };
    const TWholeOption wholeOptions[] = {
        {"--frames", &frames, kFramesRange},       {"--prod-kost", &prodKost, kProdKostRange},
        {"--fahrt-kost", &fahrtKost, kFahrtKostRange}, {"--skalen", &skalen, kSkalenRange},
        {"--width", &width, kPictureRange},        {"--height", &height, kPictureRange},
        {"--markets", &markets, kMarketsRange},    {"--every", &every, kEveryRange},
    };
    struct TFileOption {
        std::string_view Name;
        std::optional<std::string>* Target;
    };
    const TFileOption fileOptions[] = {
        {"--trace", &o.Trace}, {"--cells", &o.Cells}, {"--png", &o.Png}, {"--plot", &o.Plot}};
    struct TSwitch {
        std::string_view Name;
        bool* Target;
    };
    const TSwitch switches[] = {{"--move", &o.Move}, {"--help", &o.Help}, {"--version", &o.Version}};

    auto fail = [&](std::string message) {
        result.Error = std::move(message);
        return result;
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg.size() < 3 || arg.substr(0, 2) != "--")
            return fail("unexpected argument '" + std::string(arg) + "'; options start with -- (see --help)");
        const auto eq = arg.find('=');
        const std::string_view name = arg.substr(0, eq);
        std::optional<std::string_view> inlineValue;
        if (eq != std::string_view::npos) inlineValue = arg.substr(eq + 1);

        bool known = false;
        for (const auto& s : switches) {
            if (s.Name != name) continue;
            if (inlineValue) return fail(std::string(name) + " takes no value, got '" + std::string(arg) + "'");
            *s.Target = true;
            known = true;
        }
        if (known) continue;

        // Every other option takes a value: the rest of the argument or the next one.
        auto value = [&](std::string_view what) -> std::optional<std::string_view> {
            if (inlineValue) return inlineValue;
            if (i + 1 < args.size()) return std::string_view(args[++i]);
            result.Error = std::string(name) + " needs a value: " + std::string(what);
            return std::nullopt;
        };
        for (const auto& w : wholeOptions) {
            if (w.Name != name) continue;
            known = true;
            const auto v = value(Allowed(w.Range));
            if (!v) return result;
            std::string error = CheckValue(name, *v, w.Range, *w.Target);
            if (!error.empty()) return fail(std::move(error));
        }
        for (const auto& f : fileOptions) {
            if (f.Name != name) continue;
            known = true;
            const auto v = value("a file name");
            if (!v) return result;
            *f.Target = std::string(*v);
        }
        if (name == "--change") {
            known = true;
            const auto v = value("F:NAME=V, before frame F set NAME to V");
            if (!v) return result;
            TChange change;
            std::string error = ParseChange(*v, change);
            if (!error.empty()) return fail(std::move(error));
            o.Changes.push_back(change);
        }
        if (!known) return fail("unknown option '" + std::string(name) + "' (see --help)");
    }

    for (const TChange& c : o.Changes) {
        if (c.Frame > frames)
            return fail("--change: frame " + std::to_string(c.Frame) + " is beyond --frames " +
                        std::to_string(frames) + "; allowed: a frame from 1 to " + std::to_string(frames));
    }
    o.Frames = frames;
    o.Every = every;
    o.ProdKost = int(prodKost);
    o.FahrtKost = int(fahrtKost);
    o.Skalen = int(skalen);
    o.Width = int(width);
    o.Height = int(height);
    o.Markets = int(markets);
    return result;
}

std::string UsageText() {
    return R"(Usage: orvalis-batch [options]
Runs the Orvalis world without a window for a number of frames and writes what happened.

  --frames N          frames to run after setup (default 1000; 0 allowed)
  --prod-kost P       position of the production cost bar, 1..1000 (default 100)
  --fahrt-kost P      position of the transport cost bar, 1..100 (default 10)
  --skalen P          position of the returns-to-scale bar, 0..150 (default 21)
  --move              markets move (default off)
  --change F:NAME=V   before frame F (1-based) set NAME (prod-kost, fahrt-kost, skalen
                      or move) to V (move: 0 or 1); may be repeated
  --width W           picture width in pixels, 8..4096 (default 770)
  --height H          picture height in pixels, 8..4096 (default 450)
  --markets M         number of markets, 1..100 (default 10)
  --trace FILE        per-frame market trace as CSV ('-' for standard output)
  --every K           trace frame 0 and every K-th frame only (default 1)
  --cells FILE        after the last frame: each cell's chosen market, one grid row per line
  --png FILE          after the last frame: the picture, as a PNG
  --plot FILE         each market's share of the cells over the traced frames, as an SVG chart
  --help              show this text
  --version           show the version

Exit status: 0 done, 1 an output could not be written, 2 bad command line.
)";
}

}  // namespace orvalis::batch
