/*
 * Turns unusable values of two environment variables into warning lines. EnvironmentWarnings reads
 * each variable through lookup and hands a value that is set and not empty to its checker; an
 * empty string back from the checker means that there is nothing to warn about.
 */
#include "tools/batch/environment.h"

#include <cstring>

#include "steer/fast/frame_fast.h"
#include "files/message.h"

namespace orvalis::batch {

namespace {

constexpr TFramePath kPaths[] = {TFramePath::Portable, TFramePath::Avx2, TFramePath::Avx512};

std::string PathWarning(const char* value) {
    const std::string best = FramePathName(BestFramePath());
    for (TFramePath p : kPaths) {
        // A name that matches but is unsupported gets its own warning; the one after the loop is
        // for values that match no name.
        if (std::strcmp(value, FramePathName(p)) != 0) continue;
        if (FramePathSupported(p)) return {};
        return "warning: ORVALIS_FRAME_PATH=" + files::Quoted(value) +
               " names a path this processor lacks; frames take " + best;
    }
    return "warning: ORVALIS_FRAME_PATH=" + files::Quoted(value) + " is not portable, avx2 or avx512; frames take " +
           best;
}

std::string ThreadsWarning(const char* value) {
    // Compared as text, so "01" or " 1" is warned about as well, although it reads as a number.
    for (const char* allowed : {"0", "1", "2"})
        if (std::strcmp(value, allowed) == 0) return {};
    return "warning: ORVALIS_FRAME_THREADS=" + files::Quoted(value) +
           " is not 0, 1 or 2; frames choose their number of threads";
}

}  // namespace

std::vector<std::string> EnvironmentWarnings(const std::function<const char*(const char*)>& lookup) {
    std::vector<std::string> warnings;
    if (const char* v = lookup("ORVALIS_FRAME_PATH"); v && *v)
        if (std::string w = PathWarning(v); !w.empty()) warnings.push_back(std::move(w));
    if (const char* v = lookup("ORVALIS_FRAME_THREADS"); v && *v)
        if (std::string w = ThreadsWarning(v); !w.empty()) warnings.push_back(std::move(w));
    return warnings;
}

}  // namespace orvalis::batch
