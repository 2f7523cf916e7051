// The arithmetic's fingerprint: this machine's is the reference's, it is the same
// however it is computed, and one unit in the last place of one power changes it.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>
#include <vector>

#include "platform/arithmetic.h"
#include "platform/rtl.h"
#include "steer/settings.h"

namespace orvalis {
namespace {

// The build machine computes the reference's arithmetic. Where it does not, every
// test that compares outputs with recorded bytes may fail for that reason alone.
TEST(Arithmetic, ThisMachineComputesTheReferencesArithmetic) {
    EXPECT_EQ(ArithmeticHex(ArithmeticFingerprint()), ArithmeticHex(kReferenceArithmetic))
        << "This machine computes another arithmetic than the reference machine: Power's logarithm and "
           "exponential, or a rounding or root, give other bits here, so outputs here may differ from the "
           "reference's bytes.\n  this machine:  "
        << ProcessorName() << "; " << LibraryName() << "\n  the reference: " << kReferenceProcessor << "; "
        << kReferenceLibrary;
}

TEST(Arithmetic, IsTheSameOnAnyNumberOfThreadsAndOnThreadsAtOnce) {
    const std::uint64_t own = ArithmeticFingerprint();
    for (const int threads : {1, 3, 4, 200}) EXPECT_EQ(ComputeArithmetic(Power, threads), own) << threads << " threads";
    std::vector<std::uint64_t> seen(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = ComputeArithmetic(Power, 2); });
    for (std::thread& t : threads) t.join();
    for (const std::uint64_t f : seen) EXPECT_EQ(f, own);
}

// Power changed by one unit in the last place at one count and one position.
int gCount = 0;
double gExponent = 0;
long double PowerOffByOne(long double base, long double exponent) {
    const long double p = Power(base, exponent);
    return base == gCount && exponent == gExponent ? std::nextafterl(p, HUGE_VALL) : p;
}

TEST(Arithmetic, OneUnitInTheLastPlaceOfOnePowerChangesIt) {
    struct TCase {
        int Count, Position;
    };
    // The ends and the middle of the counts taken one by one, of their spread, and
    // of the skalen positions (21 is the start, 20 the exponent 1 itself).
    const TCase cases[] = {{0, 0}, {1, 21}, {2, 20}, {8192, 150}, {8192 + 251, 75}, {262144, 150}, {4099, 1}};
    const std::uint64_t own = ComputeArithmetic(Power, 2);
    std::set<std::uint64_t> changed;
    for (const TCase& c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.Count) + ", position " + std::to_string(c.Position));
        gCount = c.Count;
        gExponent = static_cast<double>(SkalenertragOf(c.Position));
        const std::uint64_t f = ComputeArithmetic(PowerOffByOne, 2);
        EXPECT_NE(f, own);
        EXPECT_TRUE(changed.insert(f).second) << "the same fingerprint as another case";
    }
}

TEST(Arithmetic, HexTextsGoBothWaysAndOnlyWhole) {
    for (const std::uint64_t f :
         {std::uint64_t(0), std::uint64_t(1), std::uint64_t(0x0123456789abcdefull), ~std::uint64_t(0)}) {
        std::uint64_t back = 7;
        EXPECT_EQ(ArithmeticHex(f).size(), 16u);
        EXPECT_TRUE(ParseArithmeticHex(ArithmeticHex(f), back));
        EXPECT_EQ(back, f);
    }
    for (const char* bad :
         {"", "0123456789abcde", "0123456789abcdef0", "0123456789ABCDEF", "0123456789abcdeg", " 123456789abcdef"}) {
        std::uint64_t back = 7;
        EXPECT_FALSE(ParseArithmeticHex(bad, back)) << "'" << bad << "'";
        EXPECT_EQ(back, 7u);
    }
}

TEST(Arithmetic, TheLineAndTheReportSayWhetherItIsTheReferences) {
    const std::uint64_t own = ArithmeticFingerprint();
    for (const std::uint64_t claimed : {kReferenceArithmetic, kReferenceArithmetic ^ 1}) {
        SetArithmeticForTests(claimed);
        const bool reference = claimed == kReferenceArithmetic;
        EXPECT_EQ(IsReferenceArithmetic(), reference);
        const std::string line = ArithmeticLine(), report = ArithmeticReport();
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_EQ(line.rfind("arithmetic " + ArithmeticHex(claimed) +
                                 (reference ? ", the reference's (" : ", not the reference's "),
                             0),
                  0u)
            << line;
        EXPECT_NE(line.find(ProcessorName()), std::string::npos) << line;
        EXPECT_NE(line.find(LibraryName()), std::string::npos) << line;
        EXPECT_EQ(report.rfind("fingerprint  " + ArithmeticHex(claimed) + "\n", 0), 0u) << report;
        EXPECT_NE(report.find(kReferenceProcessor), std::string::npos) << report;
        EXPECT_NE(report.find(reference ? "computes the reference's arithmetic" : "computes another arithmetic"),
                  std::string::npos)
            << report;
    }
    SetArithmeticForTests(0);
    EXPECT_EQ(ArithmeticFingerprint(), own);
}

}  // namespace
}  // namespace orvalis
