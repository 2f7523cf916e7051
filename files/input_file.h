// Reading a whole input file of a tool, bounded in size.
#pragma once

#include <cstddef>
#include <string>

namespace orvalis::files {

// The bytes of the file at path ("-": standard input), at most maxBytes of them.
// False with error set to the system's reason, or to the file being too large or
// no regular file, without reading further.
bool ReadInputFile(const std::string& path, std::size_t maxBytes, std::string& bytes, std::string& error);

}  // namespace orvalis::files
