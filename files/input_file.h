// Reading a whole input file of a tool, bounded in size, and the rule every path a
// front end is given keeps.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvalis::files {

// Empty where path can name a file, else why not, naming what gives it ("start",
// "save_state"): a name with a NUL byte would name only what comes before it.
std::string PathProblem(std::string_view what, std::string_view path);

// Why a read failed: the system's reason (Errno), a file larger than allowed, or a
// name no file can have (PathProblem).
struct TReadFailure {
    enum class TKind { None, System, TooLarge, BadName };
    TKind Kind = TKind::None;
    int Errno = 0;  // with System
};

// The bytes of the file at path ("-": standard input), at most maxBytes of them.
// False with error set to the system's reason, or to the file being too large or
// no regular file, without reading further; failure, where given, says which.
bool ReadInputFile(const std::string& path, std::size_t maxBytes, std::string& bytes, std::string& error,
                   TReadFailure* failure = nullptr);

}  // namespace orvalis::files
