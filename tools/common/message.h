// Messages of one line: values and paths from the command line shown quoted, their
// control characters escaped.
#pragma once

#include <string>
#include <string_view>

namespace orvalis::tools {

// text with its control characters as \n, \r, \t or \xHH.
std::string Escaped(std::string_view text);
// 'text', escaped.
std::string Quoted(std::string_view text);

}  // namespace orvalis::tools
