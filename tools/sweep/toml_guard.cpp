#include "tools/sweep/toml_guard.h"

#include <string_view>
#include <vector>

namespace orvalis::sweep {

namespace {

// Reads the text as TOML's lexical rules have it (comments, the four kinds of
// strings with their escapes and closing quotes, keys, table headers and values)
// and follows where it is: in a key or header, whose dots it counts, or in a
// value, whose lists and inline tables it counts as they open and close. A text
// the parser takes is read here as the parser reads it, so that nothing nested
// can hide in what looks like a string; where the text is no TOML, the parser
// stops at that place before anything after it is nested.
class TNestingTokenizer {
public:
    explicit TNestingTokenizer(std::string_view text) : text_(text) {}

    std::string Run() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '#') SkipComment();
            else if (c == '"' || c == '\'') SkipString(c);
            else if (c == '\n') NewLine();
            else if (!(inKey_ ? KeyStep(c) : ValueStep(c)))
                return Where() + "nested deeper than " + std::to_string(kNestingMax) +
                       " levels; an experiment needs two";
        }
        return {};
    }

private:
    // One character of a key or a table header; false where the key has too many parts.
    bool KeyStep(char c) {
        if (c == '[' && open_.empty()) {
            // A table header, "[" or "[[": its key follows.
            dots_ = 0;
        } else if (c == '.') {
            if (++dots_ + 1 > kNestingMax) return false;
        } else if (c == '=') {
            inKey_ = false;
            dots_ = 0;
        } else if (c == '}' || c == ']') {
            // An empty inline table, or the end of a header.
            if (c == '}' && !open_.empty()) Close();
            dots_ = 0;
        }
        ++at_;
        return true;
    }

    // One character of a value; false where its lists and tables nest too deep.
    bool ValueStep(char c) {
        if (c == '[' || c == '{') {
            open_.push_back(c);
            if (int(open_.size()) > kNestingMax) return false;
            if (c == '{') StartKey();
        } else if (c == ']' || c == '}') {
            Close();
        } else if (c == ',' && !open_.empty() && open_.back() == '{') {
            StartKey();
        }
        ++at_;
        return true;
    }

    void StartKey() {
        inKey_ = true;
        dots_ = 0;
    }

    // After a list or inline table: what follows belongs to the value around it.
    void Close() {
        if (!open_.empty()) open_.pop_back();
        inKey_ = false;
    }

    // A new line ends a key-value pair or header, unless a list goes on over it.
    void NewLine() {
        ++line_;
        lineStart_ = ++at_;
        if (open_.empty()) StartKey();
    }

    void SkipComment() {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
    }

    std::size_t Run(char q) const {
        std::size_t n = 0;
        while (at_ + n < text_.size() && text_[at_ + n] == q) ++n;
        return n;
    }

    // A basic ('"', with escapes) or literal string, on one line or, opened by three
    // quotes, on several; a multi-line string's closing quotes may follow one or two
    // quotes of its own.
    void SkipString(char q) {
        const bool escapes = q == '"';
        const bool multiLine = Run(q) >= 3;
        at_ += multiLine ? 3 : 1;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (escapes && c == '\\') {
                // The escaped character goes with it; a new line is counted as one.
                ++at_;
                if (at_ < text_.size() && text_[at_] != '\n') ++at_;
                continue;
            }
            if (c == '\n') {
                if (!multiLine) return;  // no string goes on past its line: the parser stops here
                ++line_;
                lineStart_ = at_ + 1;
            }
            if (c == q) {
                if (!multiLine) {
                    ++at_;
                    return;
                }
                const std::size_t n = Run(q);
                at_ += n >= 3 ? std::min<std::size_t>(n, 5) : n;
                if (n >= 3) return;
                continue;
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
    bool inKey_ = true;      // in a key or a table header, not in a value
    int dots_ = 0;           // the dots of the key so far
    std::vector<char> open_;  // the lists and inline tables of the value, innermost last
};

}  // namespace

std::string NestingProblem(const std::string& text) { return TNestingTokenizer(text).Run(); }

}  // namespace orvalis::sweep
