/*
 * Turns arbitrary text into one printable line, for messages or for pasting into a shell. Quoted
 * and ShellQuoted both rely on Escaped for control characters, but only ShellQuoted follows a
 * shell's quoting rules.
 */
#include "files/message.h"

namespace orvalis::files {

std::string Escaped(std::string_view text) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, count as printable and not as
        // negative numbers below 0x20.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != 0x7f) {
            out += c;
            continue;
        }
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\x";
                // Always two digits: the byte 0x1b becomes \x1b.
                out += digits[b >> 4];
                out += digits[b & 15];
        }
    }
    return out;
}

std::string Quoted(std::string_view text) { return "'" + Escaped(text) + "'"; }

std::string ShellQuoted(std::string_view text) {
    const auto plain = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("@%+=:,./_-").find(char(c)) != std::string_view::npos;
    };
    const auto control = [](unsigned char c) { return c < 0x20 || c == 0x7f; };
    // Empty text needs quotes, or the shell would see no word at all.
    bool quotes = text.empty(), controls = false;
    for (const char c : text) {
        quotes = quotes || !plain(static_cast<unsigned char>(c));
        controls = controls || control(static_cast<unsigned char>(c));
    }
    if (!quotes) return std::string(text);
    if (!controls) {
        std::string out = "'";
        // Nothing can be escaped inside '...', so a quote closes the string, adds \' and opens it
        // again: it's becomes 'it'\''s'.
        for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }
    std::string out = "$'";
    for (const char c : text) {
        // In $'...' a backslash starts an escape, so the text's own backslashes and quotes each
        // get one in front.
        if (c == '\'' || c == '\\') out += '\\';
        out += control(static_cast<unsigned char>(c)) ? Escaped(std::string_view(&c, 1)) : std::string(1, c);
    }
    return out + "'";
}

}  // namespace orvalis::files
