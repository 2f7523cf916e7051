/*
 * Reads a state within the size limit, then parses it, and puts the same option and path before
 * either failure's reason.
 */
#include "steer/outputs/state_input.h"

#include "files/input_file.h"
#include "files/message.h"

namespace orvalis {

std::string LoadStateFile(std::string_view option, const std::string& path, TSavedState& state) {
    std::string bytes, error;
    const std::string where = std::string(option) + " " + files::Quoted(path) + ": ";
    if (!files::ReadInputFile(path, kMaxStateFileBytes, bytes, error)) return where + "cannot read: " + error;
    error = ReadState(bytes, state);
    // Success stays empty; the prefix alone would read as an error.
    return error.empty() ? error : where + error;
}

const char* ProgramVersion() { return ORVALIS_VERSION; }

}  // namespace orvalis
