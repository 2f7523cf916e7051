/*
 * Keeps how a run began and which control changed before which frame, and writes both out as
 * German lines or as a batch command. Start or StartLoaded empties the change list for a new
 * world; Change then appends to it, so the list stays in frame order as long as the frame counts
 * passed in never go down. The current values and the texts come from reading that list over
 * start_.
 */
#include "steer/runlog.h"

namespace orvalis {

int& TControlPositions::operator[](TRunControl c) {
    switch (c) {
        case TRunControl::ProdKost: return ProdKost;
        case TRunControl::FahrtKost: return FahrtKost;
        case TRunControl::Skalen: return Skalen;
        case TRunControl::Move: break;
    }
    return Move;
}

// Borrows the switch of the other overload, which only selects a member and writes nothing; the
// int is copied out, so no reference into a const object escapes.
int TControlPositions::operator[](TRunControl c) const { return const_cast<TControlPositions&>(*this)[c]; }

const char* ControlOptionName(TRunControl c) {
    switch (c) {
        case TRunControl::ProdKost: return "prod-kost";
        case TRunControl::FahrtKost: return "fahrt-kost";
        case TRunControl::Skalen: return "skalen";
        case TRunControl::Move: break;
    }
    return "move";
}

void TRunLog::Start(std::uint32_t seed, int markets, const TControlPositions& start) {
    seed_ = seed;
    markets_ = markets;
    start_ = start;
    changes_.clear();
    stateFile_.clear();
    stateFrame_ = 0;
}

void TRunLog::StartLoaded(std::string path, std::int64_t frame, int markets, const TControlPositions& start) {
    // Must run before the two assignments below, because Start clears both fields. The old seed_
    // is passed through unchanged.
    Start(seed_, markets, start);
    stateFile_ = std::move(path);
    stateFrame_ = frame;
}

int TRunLog::ValueBefore(std::size_t end, TRunControl control) const {
    int value = start_[control];
    // Later entries overwrite earlier ones, so the last change before end wins.
    for (std::size_t i = 0; i < end; ++i)
        if (changes_[i].Control == control) value = changes_[i].Value;
    return value;
}

// Example: Skalen stands at 21 and 10 frames have run. Setting 30 logs {11, Skalen, 30}; setting
// 21 again before frame 11 removes that entry, finds 21 as the value before, and logs nothing.
void TRunLog::Change(std::int64_t framesRun, TRunControl control, int value) {
    const std::int64_t frame = framesRun + 1;
    // An earlier step of the same control before the same frame gives way.
    for (std::size_t i = changes_.size(); i-- > 0 && changes_[i].Frame == frame;) {
        if (changes_[i].Control != control) continue;
        changes_.erase(changes_.begin() + std::ptrdiff_t(i));
        // One removal is enough: every call clears its predecessor, so a control has at most one
        // entry per frame.
        break;
    }
    if (ValueBefore(changes_.size(), control) == value) return;
    changes_.push_back({frame, control, value});
}

TControlPositions TRunLog::Current() const {
    TControlPositions p = start_;
    for (const TLoggedChange& c : changes_) p[c.Control] = c.Value;
    return p;
}

std::vector<std::string> TRunLog::Lines() const {
    std::vector<std::string> lines;
    if (!stateFile_.empty())
        lines.push_back("Start: Zustand " + stateFile_ + " nach Bild " + std::to_string(stateFrame_) + ", " +
                        std::to_string(markets_) + " Märkte, prod-kost " + std::to_string(start_.ProdKost) +
                        ", fahrt-kost " + std::to_string(start_.FahrtKost) + ", skalen " +
                        std::to_string(start_.Skalen) + ", move " + std::to_string(start_.Move));
    else
        lines.push_back("Start: Startwert " + std::to_string(seed_) + ", " + std::to_string(markets_) +
                    " Märkte, prod-kost " + std::to_string(start_.ProdKost) + ", fahrt-kost " +
                    std::to_string(start_.FahrtKost) + ", skalen " + std::to_string(start_.Skalen) + ", move " +
                    std::to_string(start_.Move));
    for (const TLoggedChange& c : changes_)
        lines.push_back("vor Bild " + std::to_string(c.Frame) + ": " + ControlOptionName(c.Control) + " = " +
                        std::to_string(c.Value));
    return lines;
}

std::string ShellWord(const std::string& text) {
    // An empty text needs the quotes too, or the word would vanish from the command.
    const bool plain = !text.empty() && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                                "0123456789_./+,:=@%-") == std::string::npos;
    if (plain) return text;
    std::string s = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the word, adds \' and opens
    // it again: it's becomes 'it'\''s'.
    for (char c : text) s += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return s + "'";
}

std::string TRunLog::BatchCommand(std::int64_t frames) const {
    std::string s;
    if (!stateFile_.empty()) {
        // The saved world fixes the start and the controls' positions.
        s = "orvalis-batch --load-state " + ShellWord(stateFile_);
    } else {
        s = "orvalis-batch --seed " + std::to_string(seed_) + " --markets " + std::to_string(markets_);
        s += " --prod-kost " + std::to_string(start_.ProdKost);
        s += " --fahrt-kost " + std::to_string(start_.FahrtKost);
        s += " --skalen " + std::to_string(start_.Skalen);
        if (start_.Move != 0) s += " --move";
    }
    for (const TLoggedChange& c : changes_) {
        // A change before a frame that has not run yet acts on nothing so far.
        if (c.Frame > frames) continue;
        s += " --change " + std::to_string(c.Frame) + ":" + ControlOptionName(c.Control) + "=" +
             std::to_string(c.Value);
    }
    // Changes keep whole-run frame numbers, but this is the count still to run: a state saved
    // after frame 200 and followed to frame 500 gives --frames 300. For a seeded start stateFrame_
    // is 0.
    s += " --frames " + std::to_string(frames - stateFrame_);
    return s;
}

}  // namespace orvalis
