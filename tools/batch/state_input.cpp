/*
 * Loads a saved state named by a command-line option; an empty result means success, otherwise it
 * is one line naming the option, the path and the reason.
 */
#include "tools/batch/state_input.h"

#include "tools/common/input_file.h"
#include "tools/common/message.h"

namespace orvalis::batch {

std::string LoadStateFile(std::string_view option, const std::string& path, TSavedState& state) {
    std::string bytes, error;
    const std::string where = std::string(option) + " " + tools::Quoted(path) + ": ";
    if (!tools::ReadInputFile(path, kMaxStateFileBytes, bytes, error)) return where + "cannot read: " + error;
    error = ReadState(bytes, state);
    // ReadState reports success as an empty string, which must reach the caller without the
    // prefix.
    return error.empty() ? error : where + error;
}

const char* ProgramVersion() { return ORVALIS_VERSION; }

}  // namespace orvalis::batch
