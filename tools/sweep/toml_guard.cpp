#include "tools/sweep/toml_guard.h"

#include <string_view>

namespace orvalis::sweep {

namespace {

// Walks the text outside strings and comments, counting the open brackets and
// braces and the dots of a key (the dots between two separators).
class TNestingScan {
public:
    explicit TNestingScan(std::string_view text) : text_(text) {}

    std::string Run() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '#') SkipTo("\n", false);
            else if (StartsWith("\"\"\"")) SkipString("\"\"\"", true);
            else if (StartsWith("'''")) SkipString("'''", false);
            else if (c == '"') SkipString("\"", true);
            else if (c == '\'') SkipString("'", false);
            else if (!Step(c)) return Where() + "nested deeper than " + std::to_string(kNestingMax) +
                                      " levels; an experiment needs two";
        }
        return {};
    }

private:
    // One character of the text outside strings; false where it nests too deep.
    bool Step(char c) {
        switch (c) {
            case '[':
            case '{': dots_ = 0; ++depth_; break;
            case ']':
            case '}': dots_ = 0; depth_ = depth_ > 0 ? depth_ - 1 : 0; break;
            case '\n': dots_ = 0; ++line_; lineStart_ = at_ + 1; break;
            case '=':
            case ',': dots_ = 0; break;
            case '.': ++dots_; break;
            default: break;
        }
        if (depth_ > kNestingMax || dots_ + 1 > kNestingMax) return false;
        ++at_;
        return true;
    }

    bool StartsWith(std::string_view s) const { return text_.substr(at_, s.size()) == s; }

    void SkipString(std::string_view quote, bool escapes) {
        at_ += quote.size();
        SkipTo(quote, escapes);
        at_ = at_ < text_.size() ? at_ + quote.size() : at_;
    }

    // Up to the next end (not after a backslash, where escapes count), newlines counted.
    void SkipTo(std::string_view end, bool escapes) {
        while (at_ < text_.size() && !StartsWith(end)) {
            if (escapes && text_[at_] == '\\') ++at_;
            if (at_ < text_.size() && text_[at_] == '\n') {
                ++line_;
                lineStart_ = at_ + 1;
                if (end == "\n") return;
            }
            ++at_;
        }
    }

    std::string Where() const {
        return std::to_string(line_) + ":" + std::to_string(at_ - lineStart_ + 1) + ": ";
    }

    std::string_view text_;
    std::size_t at_ = 0, lineStart_ = 0;
    std::size_t line_ = 1;
    int depth_ = 0, dots_ = 0;
};

}  // namespace

std::string NestingProblem(const std::string& text) { return TNestingScan(text).Run(); }

}  // namespace orvalis::sweep
