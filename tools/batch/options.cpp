/*
 * Turns the argument list into TOptions or a one-line error. TParser walks the arguments once and
 * offers each to the Take steps in turn. Switches, file names and changes go straight into the
 * options, while whole numbers collect in 64-bit members that Store copies over at the end. The
 * first error stops the parse. Checks that need more than one option wait until all arguments are
 * read, so a --change may come before the --frames it depends on.
 */
#include "tools/batch/options.h"

#include <charconv>
#include <limits>
#include <string_view>

#include "steer/settings.h"
#include "files/message.h"
#include "files/output_set.h"

namespace orvalis::batch {

namespace {

using files::Quoted;

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// A whole-number option and the values it allows.
struct TRange {
    std::int64_t Min;
    std::int64_t Max;
};

constexpr TRange kFramesRange{0, kFramesMax};
constexpr TRange kProdKostRange{kProdKostSetting.Min, kProdKostSetting.Max};
constexpr TRange kFahrtKostRange{kFahrtKostSetting.Min, kFahrtKostSetting.Max};
constexpr TRange kSkalenRange{kSkalenSetting.Min, kSkalenSetting.Max};
constexpr TRange kMoveRange{0, 1};
constexpr TRange kPictureRange{kPictureSideMin, kPictureSideMax};
constexpr TRange kMarketsRange{kMarketsMin, kMarketsMax};
// The upper end is the largest 32-bit unsigned number, so the cast in Store loses nothing.
constexpr TRange kSeedRange{0, 4294967295};
// Starting at 0 keeps the default of -1, which means no early stop, out of reach of the command
// line.
constexpr TRange kStopSurvivorsRange{0, kMarketsMax};
// Zero must stay out: the run divides by --every, and a GIF interval of 0 in the run plan stands
// for no GIF.
constexpr TRange kEveryRange{1, kFramesMax};
constexpr TRange kGifDelayRange{20, 655350};

// Words the range for error messages. A range open at the top ends in "up" rather than showing the
// 64-bit limit, and {20, 655350} gives "a whole number from 20 to 655350".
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
    // from_chars moves p past all the digits even when the number overflows, so twenty nines pass
    // this test and are reported as too large below, while "12x" stops at the x. A leading plus is
    // refused too, as from_chars does not accept one.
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
    const std::string quoted = Quoted(text);
    if (!v && !tooLarge)
        return std::string(what) + ": " + quoted + " is not a whole number; allowed: " + Allowed(range);
    // A number too big for 64 bits arrives here without a value but with tooLarge set, so the
    // message says out of range, not that it is no number.
    if (!v || *v < range.Min || *v > range.Max)
        return std::string(what) + ": " + quoted + " is out of range; allowed: " + Allowed(range);
    // Written only on success, so a refused value leaves the target as it was.
    out = *v;
    return {};
}

// Ties a name used in --change to its control and its range. A new control needs a row in the
// table below, its name in the messages of ParseChange, and a case in the run's mapping of
// controls.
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
    const std::string quoted = Quoted(text);
    const auto colon = text.find(':');
    // Searching from the colon on guarantees that the equals sign lies behind it; otherwise the
    // length taken for the name could wrap around. In "5:skalen=30" the colon is at 1 and the
    // equals sign at 8, so the name is the 6 characters from position 2 and the value is "30".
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
        return "--change: frame " + Quoted(frame) + " in " + quoted +
               " is not a whole number; allowed: a frame from 1 to --frames";
    // Frame 0 is the setup, before which nothing can be changed, so 0 and negative numbers are
    // refused along with those too large for 64 bits.
    if (!f || *f < 1)
        return "--change: frame " + Quoted(frame) + " in " + quoted +
               " is out of range; allowed: a frame from 1 to --frames";
    const TControlName* control = nullptr;
    for (const auto& c : kControls)
        if (c.Name == name) control = &c;
    if (!control)
        return "--change: " + Quoted(name) + " in " + quoted +
               " is no control; allowed: prod-kost, fahrt-kost, skalen or move";
    std::int64_t v = 0;
    std::string error = CheckValue("--change: " + std::string(name) + " value", value, control->Range, v);
    // CheckValue names only the control, so the whole argument is added to tell repeated --change
    // options apart.
    if (!error.empty()) return error + " (in " + quoted + ")";
    // Filled in only after every part has passed. The control's range has bounded v, which is what
    // makes the cast to int below lossless.
    change.Frame = *f;
    change.Control = control->Control;
    change.Value = int(v);
    return {};
}

// One argument: "--name" or "--name=value".
struct TArgument {
    // These are views into the caller's strings, which must outlive them. Text keeps the whole
    // argument for messages.
    std::string_view Text;
    std::string_view Name;
    // Set but empty for "--trace=", which differs from no value at all: Value then does not go on
    // to the next argument.
    std::optional<std::string_view> InlineValue;
};

// Reads the arguments one after the other into the options. The whole numbers are
// held in 64 bits until every one has been checked against its range.
class TParser {
public:
    explicit TParser(const std::vector<std::string>& args);
    TParsed Parse();

private:
    struct TWholeOption {
        std::string_view Name;
        // Points at one of the parser's 64-bit members, not at the option itself, whose type may
        // be narrower.
        std::int64_t* Target;
        TRange Range;
    };
    struct TFileOption {
        std::string_view Name;
        std::optional<std::string>* Target;
    };
    struct TSwitch {
        std::string_view Name;
        bool* Target;
    };

    // Each Take step returns whether the argument is its kind of option; a value
    // that does not fit leaves its message in error_.
    bool TakeSwitch(const TArgument& a);
    bool TakeWhole(const TArgument& a);
    bool TakeFile(const TArgument& a);
    bool TakeChange(const TArgument& a);
    // The option's value: the rest of the argument or the next one.
    std::optional<std::string_view> Value(const TArgument& a, std::string_view what);
    // Every --change within --frames, once the last --frames is known.
    bool CheckChangeFrames();
    void Store();

    // Held by reference, so the caller's vector must stay alive and unchanged while the parser
    // works.
    const std::vector<std::string>& args_;
    std::size_t next_ = 0;  // the argument after the one being read
    // Must stay declared ahead of the members below: they are initialised in order, the references
    // bind to it and the numbers read its defaults. The tables hold pointers to these members, so
    // a copied parser would still write into the original.
    TParsed result_;
    std::string& error_ = result_.Error;
    TOptions& o_ = result_.Options;
    // Starting from the defaults lets Store copy every number without asking which were given.
    std::int64_t frames_ = o_.Frames, every_ = o_.Every;
    std::int64_t prodKost_ = o_.ProdKost, fahrtKost_ = o_.FahrtKost, skalen_ = o_.Skalen;
    std::int64_t width_ = o_.Width, height_ = o_.Height, markets_ = o_.Markets;
    std::int64_t seed_ = o_.Seed, stopSurvivors_ = o_.StopSurvivors;
    std::int64_t gifEvery_ = o_.GifEvery, gifDelay_ = o_.GifDelay;
    void Given(std::string_view name);
    // A new whole-number option needs a row here, a larger array length, a 64-bit member, a line
    // in Store and an entry in the usage text.
    const TWholeOption wholeOptions_[12] = {
        {"--frames", &frames_, kFramesRange},       {"--prod-kost", &prodKost_, kProdKostRange},
        {"--fahrt-kost", &fahrtKost_, kFahrtKostRange}, {"--skalen", &skalen_, kSkalenRange},
        {"--width", &width_, kPictureRange},        {"--height", &height_, kPictureRange},
        {"--markets", &markets_, kMarketsRange},    {"--every", &every_, kEveryRange},
        {"--seed", &seed_, kSeedRange},             {"--stop-survivors", &stopSurvivors_, kStopSurvivorsRange},
        {"--gif-every", &gifEvery_, kEveryRange},   {"--gif-delay", &gifDelay_, kGifDelayRange},
    };
    const TFileOption fileOptions_[8] = {{"--trace", &o_.Trace},         {"--cells", &o_.Cells},
                                         {"--png", &o_.Png},             {"--plot", &o_.Plot},
                                         {"--metrics", &o_.Metrics},     {"--gif", &o_.Gif},
                                         {"--save-state", &o_.SaveState}, {"--load-state", &o_.LoadState}};
    const TSwitch switches_[4] = {{"--move", &o_.Move},
                                  {"--help", &o_.Help},
                                  {"--version", &o_.Version},
                                  {"--arithmetic", &o_.Arithmetic}};
};

TParser::TParser(const std::vector<std::string>& args) : args_(args) {}

TParsed TParser::Parse() {
    while (next_ < args_.size()) {
        // next_ moves on before the option is handled, so that Value finds the following argument
        // there.
        const std::string_view text = args_[next_++];
        if (text == "-h") {
            o_.Help = true;
            continue;
        }
        if (text.size() < 3 || text.substr(0, 2) != "--") {
            error_ = "unexpected argument " + Quoted(text) + "; options start with -- (see --help)";
            return result_;
        }
        TArgument a{text, text, std::nullopt};
        // Only the first equals sign splits, so "--change=5:skalen=30" keeps "5:skalen=30" whole
        // as its value.
        if (const auto eq = text.find('='); eq != std::string_view::npos) {
            a.Name = text.substr(0, eq);
            a.InlineValue = text.substr(eq + 1);
        }
        // The first step that knows the name ends the search, and it may also have consumed the
        // next argument as the value.
        const bool known = TakeSwitch(a) || TakeWhole(a) || TakeFile(a) || TakeChange(a);
        if (!known) error_ = "unknown option " + Quoted(a.Name) + " (see --help)";
        if (!error_.empty()) return result_;
    }
    // This asks whether the option was given, not whether its value differs, so "--width 770" is
    // refused although 770 is the default.
    if (o_.LoadState) {
        for (const char* fixed : {"--width", "--height", "--markets"})
            if (o_.WasGiven(fixed)) {
                error_ = std::string(fixed) + " cannot go with --load-state: the saved world fixes it";
                return result_;
            }
    }
    // When a change does not fit, error_ is already set and the whole numbers in the options keep
    // their defaults.
    if (CheckChangeFrames()) Store();
    return result_;
}

bool TParser::TakeSwitch(const TArgument& a) {
    for (const auto& s : switches_) {
        if (s.Name != a.Name) continue;
        // An inline value is refused even when empty, as in "--move=". The step still returns
        // true, since the option is known and Parse would otherwise overwrite this message with
        // "unknown option".
        if (a.InlineValue)
            error_ = std::string(a.Name) + " takes no value, got " + Quoted(a.Text);
        else
            *s.Target = true;
        Given(a.Name);
        return true;
    }
    return false;
}

std::optional<std::string_view> TParser::Value(const TArgument& a, std::string_view what) {
    if (a.InlineValue) return a.InlineValue;
    // The next argument is taken even if it starts with a dash, which lets "-5" reach the range
    // check and "-" stand for standard output. Moving next_ on keeps Parse from reading it as an
    // option.
    if (next_ < args_.size()) return std::string_view(args_[next_++]);
    error_ = std::string(a.Name) + " needs a value: " + std::string(what);
    return std::nullopt;
}

bool TParser::TakeWhole(const TArgument& a) {
    for (const auto& w : wholeOptions_) {
        if (w.Name != a.Name) continue;
        // Without a value, the message from Value stays in error_. With one, the result of
        // CheckValue goes there, and an empty result means success.
        if (const auto v = Value(a, Allowed(w.Range))) error_ = CheckValue(a.Name, *v, w.Range, *w.Target);
        Given(a.Name);
        return true;
    }
    return false;
}

bool TParser::TakeFile(const TArgument& a) {
    for (const auto& f : fileOptions_) {
        if (f.Name != a.Name) continue;
        const auto v = Value(a, "a file name");
        if (!v) return true;
        error_ = files::OutputNameProblem(a.Name, *v);
        if (error_.empty()) *f.Target = std::string(*v);
        return true;
    }
    return false;
}

bool TParser::TakeChange(const TArgument& a) {
    if (a.Name != "--change") return false;
    const auto v = Value(a, "F:NAME=V, before frame F set NAME to V");
    if (!v) return true;
    TChange change;
    error_ = ParseChange(*v, change);
    // Changes are appended, never merged, so two for the same frame and control both stay, in
    // command-line order.
    if (error_.empty()) o_.Changes.push_back(change);
    return true;
}

// Keeps an owned copy of each name once, however often the option is repeated. The switch and
// whole-number steps call it; for a file option, the optional in TOptions shows whether it was
// given.
void TParser::Given(std::string_view name) {
    if (!o_.WasGiven(name)) o_.Given.emplace_back(name);
}

bool TParser::CheckChangeFrames() {
    // A loaded run's frames go on from the state's; its changes are checked once it is read.
    if (o_.LoadState) return true;
    // Only the upper end is tested, as ParseChange has refused frames below 1. With --frames 100,
    // a change at frame 100 passes and one at 101 fails; the first misfit in command-line order is
    // reported.
    for (const TChange& c : o_.Changes) {
        if (c.Frame <= frames_) continue;
        // The general message would offer a frame from 1 to 0 here, so this case has its own
        // wording.
        if (frames_ == 0) {
            error_ = "--change: frame " + std::to_string(c.Frame) + " is beyond --frames 0; with no frames to run " +
                     "there is no frame to change";
            return false;
        }
        error_ = "--change: frame " + std::to_string(c.Frame) + " is beyond --frames " + std::to_string(frames_) +
                 "; allowed: a frame from 1 to " + std::to_string(frames_);
        return false;
    }
    return true;
}

// The narrowing casts rely on the range checks made as each number was read, so this must run only
// after an error-free parse.
void TParser::Store() {
    o_.Frames = frames_;
    o_.Every = every_;
    o_.ProdKost = int(prodKost_);
    o_.FahrtKost = int(fahrtKost_);
    o_.Skalen = int(skalen_);
    o_.Width = int(width_);
    o_.Height = int(height_);
    o_.Markets = int(markets_);
    o_.Seed = std::uint32_t(seed_);
    o_.StopSurvivors = stopSurvivors_;
    o_.GifEvery = gifEvery_;
    o_.GifDelay = int(gifDelay_);
}

}  // namespace

// The parser lasts only for this expression; the returned result is a copy that owns its strings.
TParsed ParseOptions(const std::vector<std::string>& args) { return TParser(args).Parse(); }

// Names are compared exactly, dashes included: "--seed" can match, "seed" cannot.
bool TOptions::WasGiven(std::string_view name) const {
    for (const std::string& g : Given)
        if (g == name) return true;
    return false;
}

// The ranges and defaults are written out by hand, so a change to the range constants or to the
// defaults in TOptions must be repeated here.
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
  --seed S            start state of the random source, 0..4294967295 (default 0, the
                      program's own start)
  --metrics FILE      survivors, top market and share, hhi and mean price as CSV, after
                      every K-th frame (--every), the last one and the stopping one
  --stop-survivors N  end the run after the first frame with at most N markets that
                      serve cells, 0..100
  --gif FILE          the picture after setup, after every K-th frame (--gif-every) and
                      after the last, as an animated GIF
  --gif-every K       frames between two GIF pictures (default 1)
  --gif-delay MS      milliseconds per GIF picture, 20..655350 (default 50)
  --save-state FILE   after the last frame: the world, to go on from with --load-state
  --load-state FILE   start from a saved world instead of the setup; --frames counts the
                      frames still to run, frame numbers go on from the state's; the
                      controls given set the saved ones, --seed replaces the random
                      source's state; --width, --height and --markets are refused
  --arithmetic        show this machine's arithmetic (its fingerprint, processor and C
                      library) and whether it is the reference's, run nothing
  -h, --help          show this text
  --version           show the version and the arithmetic in one line

Exit status: 0 done, 1 an output could not be written, 2 bad command line; with
--arithmetic 0 for the reference's arithmetic, 3 for another.
)";
}

}  // namespace orvalis::batch
