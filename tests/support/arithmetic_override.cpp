// Linked into the tests' copies of the tools, never into a program: the variable
// ORVALIS_TEST_ARITHMETIC (sixteen hex digits) of the environment makes the process
// act as a machine of that arithmetic, so that the tests can show what the tools do
// on one. The programs themselves read no such variable.
#include <cstdlib>

#include "platform/arithmetic.h"

namespace {

const bool kClaimed = [] {
    std::uint64_t fingerprint = 0;
    const char* claimed = std::getenv("ORVALIS_TEST_ARITHMETIC");
    if (claimed && orvalis::ParseArithmeticHex(claimed, fingerprint)) orvalis::SetArithmeticForTests(fingerprint);
    return true;
}();

}  // namespace
