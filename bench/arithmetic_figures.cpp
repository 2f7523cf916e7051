// How far the model's logarithm and exponential (glibc's logl and expl, on the x87
// unit) are from correctly rounded on this machine, the figures of the exactness
// notes (steer/fast/EXACTNESS.md). The reference is libquadmath's logq and expq in
// 113 bits, rounded once to the 64 bits of the extended format.
//
//   orvalis_arithmetic_figures        # every count 1 ... 262144, every 337th for expl
#include <quadmath.h>

#include <cmath>
#include <cstdio>

#include "steer/settings.h"

namespace {

long double Rounded(__float128 x) { return static_cast<long double>(x); }

constexpr int kMostCustomers =
    (orvalis::kPictureSideMax / orvalis::kGridSpacing) * (orvalis::kPictureSideMax / orvalis::kGridSpacing);

}  // namespace

int main() {
    const long double ln2 = Rounded(logq(static_cast<__float128>(2)));
    int correct = 0, once = 0;
    for (int n = 1; n <= kMostCustomers; ++n) {
        const long double l = logl(static_cast<long double>(n));
        correct += l == Rounded(logq(n));
        once += l == Rounded(static_cast<__float128>(ln2) * log2q(n));
    }
    std::printf(
        "logl(n), n = 1 ... %d: correctly rounded %d (%.1f %%), ln 2 (rounded) x log2 n rounded once %d "
        "(%.1f %%)\n",
        kMostCustomers, correct, 100.0 * correct / kMostCustomers, once, 100.0 * once / kMostCustomers);
    int wrong = 0, products = 0;
    for (int p = orvalis::kSkalenSetting.Min; p <= orvalis::kSkalenSetting.Max; ++p) {
        const double e = static_cast<double>(orvalis::SkalenertragOf(p));
        for (int n = 1; n <= kMostCustomers; n += 337, ++products) {
            const long double x = static_cast<long double>(e) * logl(static_cast<long double>(n));
            wrong += expl(x) != Rounded(expq(x));
        }
    }
    std::printf(
        "expl(e x logl(n)), every skalen position, every 337th count: not correctly rounded %d of %d "
        "(%.1f %%)\n",
        wrong, products, 100.0 * wrong / products);
    return 0;
}
