// The fingerprint of the model's arithmetic: a hash over the exact results of what
// the model computes beyond the correctly rounded operations of IEEE 754, which the
// processor and the C library decide (Power's logarithm and exponential on the x87
// unit, the rounding of whole numbers, the conversions and the square roots the frames
// rely on). Two machines with the same fingerprint give the same bytes for the same
// inputs; a machine with another one may not. steer/fast/EXACTNESS.md says what it
// covers and what to do where machines differ.
#pragma once

#include <cstdint>
#include <string>

namespace orvalis {

// The fingerprint of this repository's reference machine, with the processor and the
// C library it was taken on.
inline constexpr std::uint64_t kReferenceArithmetic = 0xbaf157e5602c3c19ull;
inline constexpr const char* kReferenceProcessor =
    "Oxide Virtual Turin-like Processor (AuthenticAMD family 26 model 2 stepping 1)";
inline constexpr const char* kReferenceLibrary = "glibc 2.36 (Debian 12)";

// The power the fingerprint takes Power's results from: Power itself, but for tests
// that change it.
using TPowerFunction = long double (*)(long double base, long double exponent);

// The fingerprint computed anew, Power's part on up to `threads` threads (the same
// value on any number).
std::uint64_t ComputeArithmetic(TPowerFunction power, int threads = 4);

// This process's fingerprint, computed the first time it is asked for.
std::uint64_t ArithmeticFingerprint();
bool IsReferenceArithmetic();

// Sixteen lower-case hex digits.
std::string ArithmeticHex(std::uint64_t fingerprint);
// Reads sixteen hex digits; false if the text is not that.
bool ParseArithmeticHex(const std::string& text, std::uint64_t& fingerprint);

// The processor (its name, vendor, family, model and stepping) and the C library
// this process runs on.
std::string ProcessorName();
std::string LibraryName();

// One line for --version: "arithmetic 0123456789abcdef, the reference's (processor;
// library)" or "..., not the reference's 0123... (...)".
std::string ArithmeticLine();
// What orvalis-batch --arithmetic prints: the fingerprint, this machine's processor
// and C library, the reference's, and whether they agree; lines ending in '\n'.
std::string ArithmeticReport();

// For tests only: the fingerprint this process gives from now on instead of its own
// (0: its own again). No program calls it; the tests' copies of the tools do, from a
// variable of their environment, to act as a machine of another arithmetic.
void SetArithmeticForTests(std::uint64_t fingerprint);

}  // namespace orvalis
