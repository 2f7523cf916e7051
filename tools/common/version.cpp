/*
 * Supplies the version defined by the build, or "unknown" without one, and the --version text,
 * which ends with ArithmeticLine on its own line.
 */
#include "tools/common/version.h"

#include "platform/arithmetic.h"

#ifndef ORVALIS_VERSION
#define ORVALIS_VERSION "unknown"
#endif

namespace orvalis::tools {

const char* Version() { return ORVALIS_VERSION; }

std::string VersionText(std::string_view program) {
    std::string text(program);
    text += ' ';
    text += Version();
    text += '\n';
    text += ArithmeticLine();
    text += '\n';
    return text;
}

}  // namespace orvalis::tools
