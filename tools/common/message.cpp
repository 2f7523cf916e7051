/*
 * Makes text fit for a one-line message by escaping control characters; backslashes and quotes
 * pass unchanged, so the result is for reading, not for parsing back.
 */
#include "tools/common/message.h"

namespace orvalis::tools {

std::string Escaped(std::string_view text) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, the bytes of UTF-8 sequences would be negative and fail the test
        // against 0x20.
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
                out += digits[b >> 4];
                out += digits[b & 15];
        }
    }
    return out;
}

std::string Quoted(std::string_view text) { return "'" + Escaped(text) + "'"; }

}  // namespace orvalis::tools
