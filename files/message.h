// Messages of one line: values and paths from the command line shown quoted, their
// control characters escaped.
#pragma once

#include <string>
#include <string_view>

namespace orvalis::files {

// text with its control characters as \n, \r, \t or \xHH.
std::string Escaped(std::string_view text);
// 'text', escaped.
std::string Quoted(std::string_view text);
// text as one word of a POSIX shell's command line, to be pasted: as it is when
// it needs no quotes, else in '...', or in $'...' where it holds control characters.
std::string ShellQuoted(std::string_view text);

}  // namespace orvalis::files
