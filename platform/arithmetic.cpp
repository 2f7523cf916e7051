#include "platform/arithmetic.h"

#include <cpuid.h>
#include <gnu/libc-version.h>
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/rtl.h"
// The steering formulas and the sizes the tools allow: header-only, the one place
// these facts are written.
#include "steer/settings.h"

namespace orvalis {

namespace {

// A 64-bit hash over a sequence of words, each mixed in after the ones before
// (MurmurHash3's finaliser: every bit of a word moves half the bits of the result).
class THash {
public:
    void Word(std::uint64_t w) {
        std::uint64_t x = h_ ^ w;
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdull;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ull;
        x ^= x >> 33;
        h_ = x;
    }
    // The 80 bits of an extended real: its 64-bit significand and its sign and exponent.
    void Extended(long double v) {
        std::uint64_t significand = 0;
        std::uint16_t exponent = 0;
        std::memcpy(&significand, &v, 8);
        std::memcpy(&exponent, reinterpret_cast<const char*>(&v) + 8, 2);
        Word(significand);
        Word(exponent);
    }
    void Double(double v) { Word(std::bit_cast<std::uint64_t>(v)); }
    void Float(float v) { Word(std::bit_cast<std::uint32_t>(v)); }
    std::uint64_t Value() const { return h_; }

private:
    std::uint64_t h_ = 0x6a09e667f3bcc908ull;
};

// The customer counts Power is taken at: every count from 0 (a market without
// customers) to kEveryCountUpTo, then every kSpreadStep-th up to the most a field of
// the largest picture has, which comes last.
constexpr int kEveryCountUpTo = 8192;
constexpr int kSpreadStep = 251;
constexpr int kMostCustomers = (kPictureSideMax / kGridSpacing) * (kPictureSideMax / kGridSpacing);
static_assert(kMostCustomers == 262144);

std::vector<int> CustomerCounts() {
    std::vector<int> counts;
    for (int n = 0; n <= kEveryCountUpTo; ++n) counts.push_back(n);
    for (int n = kEveryCountUpTo + kSpreadStep; n < kMostCustomers; n += kSpreadStep) counts.push_back(n);
    counts.push_back(kMostCustomers);
    return counts;
}

// Power at every count for the skalen positions first ... last - 1, as a market's
// price takes it: the exponent held as a Double. One hash per position.
void PowersOf(TPowerFunction power, const std::vector<int>& counts, int first, int last, std::uint64_t* out) {
    for (int p = first; p < last; ++p) {
        const double exponent = static_cast<double>(SkalenertragOf(p));
        THash h;
        for (const int n : counts) h.Extended(power(static_cast<long double>(n), exponent));
        out[p - first] = h.Value();
    }
}

void Powers(THash& hash, TPowerFunction power, int threads) {
    const std::vector<int> counts = CustomerCounts();
    const int first = kSkalenSetting.Min, positions = kSkalenSetting.Max - kSkalenSetting.Min + 1;
    std::vector<std::uint64_t> each(std::size_t(positions), 0);
    std::vector<std::thread> helpers;
    const int parts = std::max(1, std::min(threads, positions));
    const auto part = [&](int k) { return first + positions * k / parts; };
    for (int k = 1; k < parts; ++k) {
        try {
            helpers.emplace_back(PowersOf, power, std::cref(counts), part(k), part(k + 1),
                                 &each[std::size_t(part(k) - first)]);
        } catch (const std::system_error&) {
            PowersOf(power, counts, part(k), part(k + 1), &each[std::size_t(part(k) - first)]);
        }
    }
    PowersOf(power, counts, part(0), part(1), each.data());
    for (std::thread& t : helpers) t.join();
    for (const std::uint64_t h : each) hash.Word(h);
}

// The steering parameters of every position, in extended precision (which the x87
// unit's precision control decides) and the exponent as a Double.
void Steering(THash& hash) {
    for (int p = kFahrtKostSetting.Min; p <= kFahrtKostSetting.Max; ++p) hash.Extended(FahrtKostOf(p));
    for (int p = kSkalenSetting.Min; p <= kSkalenSetting.Max; ++p) {
        hash.Extended(SkalenertragOf(p));
        hash.Double(static_cast<double>(SkalenertragOf(p)));
    }
}

// Whole numbers as the model rounds them: Round (the C library's roundevenl) of the
// grid's sizes and of ties, RoundDouble and nearbyint (the processor's rounding
// mode), and the single-precision conversion the vector kernels round with.
void Rounding(THash& hash) {
    for (int side = kPictureSideMin; side <= kPictureSideMax; ++side)
        hash.Word(std::uint64_t(Round(static_cast<long double>(side) / kGridSpacing)));
    // Read at run time, so that no rounding is folded by the compiler in the default mode.
    static const volatile long double ties[] = {
        -2.5L, -1.5L, -0.5L, -0.0L, 0.5L, 1.5L, 2.5L, 1e18L + 0.5L, 0x1p62L + 0.5L,  // halves
        0x1p63L, -0x1p63L, 1e30L, -1e30L, HUGE_VALL, -HUGE_VALL, NAN};              // beyond the range
    for (const volatile long double& tie : ties) {
        const long double t = tie;
        hash.Word(std::uint64_t(Round(t)));
        const double d = static_cast<double>(t);
        hash.Word(std::uint64_t(RoundDouble(d)));
        hash.Double(std::nearbyint(d));
        const float f = static_cast<float>(t);
        if (std::fabs(f) < 0x1p31f) hash.Word(std::uint64_t(std::int64_t(_mm_cvtss_si32(_mm_set_ss(f)))));
    }
}

// The cell's distance is made of: an integer of up to 65 bits as an extended real
// (libgcc's conversion), its root in extended precision, held as a Double.
void CellDistances(THash& hash) {
    std::uint32_t x = 0x9e3779b9u, y = 0x7f4a7c15u;
    for (int k = 0; k < 4096; ++k) {
        x = x * 1664525u + 1013904223u;
        y = y * 22695477u + 1u;
        const unsigned __int128 dx = x >> (k % 32), dy = y >> (k % 29);
        const unsigned __int128 s = dx * dx + dy * dy;
        const long double ls = static_cast<long double>(static_cast<__int128>(s));
        hash.Extended(ls);
        const double r = static_cast<double>(sqrtl(ls));
        hash.Double(r);
        hash.Word(std::uint64_t(RoundDouble(r)));
    }
}

// The sums of squares whose roots the frame's kernels take: in single precision up
// to 2^29 (near and narrow markets), in double precision up to 2^50 (wide ones).
constexpr int kRoots = 4096;
struct TRootInputs {
    alignas(64) float single[kRoots];
    alignas(64) double wide[kRoots];
    TRootInputs() {
        for (int k = 0; k < kRoots; ++k) {
            const std::uint64_t n = std::uint64_t(k) * 0x9e3779b97f4a7c15ull;
            single[k] = float(std::uint32_t(n >> 35));  // below 2^29
            wide[k] = double(n >> 14);                  // below 2^50
        }
    }
};

struct TRoots {
    alignas(64) float single[kRoots];
    alignas(64) double wide[kRoots];
    alignas(64) std::int32_t nearest[kRoots];  // the single root converted as the processor rounds
    bool operator==(const TRoots& o) const {
        return std::memcmp(single, o.single, sizeof single) == 0 && std::memcmp(wide, o.wide, sizeof wide) == 0 &&
               std::memcmp(nearest, o.nearest, sizeof nearest) == 0;
    }
};

void ScalarRoots(const TRootInputs& in, TRoots& out) {
    for (int k = 0; k < kRoots; ++k) {
        out.single[k] = _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(in.single[k])));
        out.wide[k] = _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(in.wide[k])));
        out.nearest[k] = _mm_cvtss_si32(_mm_set_ss(out.single[k]));
    }
}

[[gnu::target("avx2")]] void Avx2Roots(const TRootInputs& in, TRoots& out) {
    for (int k = 0; k < kRoots; k += 8) {
        const __m256 r = _mm256_sqrt_ps(_mm256_load_ps(in.single + k));
        _mm256_store_ps(out.single + k, r);
        _mm256_store_si256(reinterpret_cast<__m256i*>(out.nearest + k), _mm256_cvtps_epi32(r));
        _mm256_store_pd(out.wide + k, _mm256_sqrt_pd(_mm256_load_pd(in.wide + k)));
        _mm256_store_pd(out.wide + k + 4, _mm256_sqrt_pd(_mm256_load_pd(in.wide + k + 4)));
    }
}

[[gnu::target("avx512f")]] void Avx512Roots(const TRootInputs& in, TRoots& out) {
    for (int k = 0; k < kRoots; k += 16) {
        const __m512 r = _mm512_sqrt_ps(_mm512_load_ps(in.single + k));
        _mm512_store_ps(out.single + k, r);
        _mm512_store_si512(out.nearest + k, _mm512_cvtps_epi32(r));
        _mm512_store_pd(out.wide + k, _mm512_sqrt_pd(_mm512_load_pd(in.wide + k)));
        _mm512_store_pd(out.wide + k + 8, _mm512_sqrt_pd(_mm512_load_pd(in.wide + k + 8)));
    }
}

// The roots in scalar instructions; and whether the vector instructions this
// processor has give the same, which they must (a processor without them gives the
// same fingerprint as one whose vectors agree).
void Roots(THash& hash) {
    static const TRootInputs in;
    auto scalar = std::make_unique<TRoots>();
    ScalarRoots(in, *scalar);
    for (int k = 0; k < kRoots; ++k) {
        hash.Float(scalar->single[k]);
        hash.Double(scalar->wide[k]);
        hash.Word(std::uint64_t(std::int64_t(scalar->nearest[k])));
    }
    auto vector = std::make_unique<TRoots>();
    if (__builtin_cpu_supports("avx2")) {
        Avx2Roots(in, *vector);
        if (!(*vector == *scalar)) hash.Word(0xa5a2);
    }
    if (__builtin_cpu_supports("avx512f")) {
        Avx512Roots(in, *vector);
        if (!(*vector == *scalar)) hash.Word(0xa512);
    }
}

// What the processor's modes decide besides: numbers below the normal range (which
// flush-to-zero or denormals-are-zero would make 0) and the x87 unit's precision.
void Modes(THash& hash) {
    volatile double tinyDouble = 0x1p-1060;
    volatile float tinyFloat = 0x1p-140f;
    volatile long double one = 1.0L, three = 3.0L;
    hash.Double(tinyDouble * 3.0);
    hash.Double(tinyDouble + tinyDouble);
    hash.Float(tinyFloat * 3.0f);
    hash.Extended(one / three);
    hash.Double(static_cast<double>(one / three));
}

std::atomic<std::uint64_t> gForTests{0};

std::string Trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::uint64_t ComputeArithmetic(TPowerFunction power, int threads) {
    THash hash;
    Powers(hash, power, threads);
    Steering(hash);
    Rounding(hash);
    CellDistances(hash);
    Roots(hash);
    Modes(hash);
    return hash.Value();
}

std::uint64_t ArithmeticFingerprint() {
    if (const std::uint64_t f = gForTests.load()) return f;
    static std::once_flag once;
    static std::uint64_t own = 0;
    std::call_once(once, [] {
        own = ComputeArithmetic(Power, int(std::min(4u, std::max(1u, std::thread::hardware_concurrency()))));
    });
    return own;
}

bool IsReferenceArithmetic() { return ArithmeticFingerprint() == kReferenceArithmetic; }

void SetArithmeticForTests(std::uint64_t fingerprint) { gForTests.store(fingerprint); }

std::string ArithmeticHex(std::uint64_t fingerprint) {
    static const char digits[] = "0123456789abcdef";
    std::string s(16, '0');
    for (int i = 15; i >= 0; --i, fingerprint >>= 4) s[std::size_t(i)] = digits[fingerprint & 15];
    return s;
}

bool ParseArithmeticHex(const std::string& text, std::uint64_t& fingerprint) {
    if (text.size() != 16) return false;
    std::uint64_t v = 0;
    for (const char c : text) {
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return false;
        v = v << 4 | std::uint64_t(d);
    }
    fingerprint = v;
    return true;
}

std::string ProcessorName() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    char brand[49] = {};
    if (__get_cpuid(0x80000000u, &a, &b, &c, &d) && a >= 0x80000004u)
        for (unsigned i = 0; i < 3; ++i) {
            unsigned r[4] = {};
            __get_cpuid(0x80000002u + i, &r[0], &r[1], &r[2], &r[3]);
            std::memcpy(brand + 16 * i, r, sizeof r);
        }
    char vendor[13] = {};
    __get_cpuid(0, &a, &b, &c, &d);
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    __get_cpuid(1, &a, &b, &c, &d);
    unsigned family = (a >> 8) & 15, model = (a >> 4) & 15;
    if (family == 15) family += (a >> 20) & 255;
    if (family >= 6) model |= ((a >> 16) & 15) << 4;
    const std::string name = Trimmed(brand);
    return (name.empty() ? std::string() : name + " (") + vendor + " family " + std::to_string(family) + " model " +
           std::to_string(model) + " stepping " + std::to_string(a & 15) + (name.empty() ? "" : ")");
}

std::string LibraryName() { return std::string("glibc ") + gnu_get_libc_version(); }

std::string ArithmeticLine() {
    const std::uint64_t f = ArithmeticFingerprint();
    const std::string where = " (" + ProcessorName() + "; " + LibraryName() + ")";
    if (f == kReferenceArithmetic) return "arithmetic " + ArithmeticHex(f) + ", the reference's" + where;
    return "arithmetic " + ArithmeticHex(f) + ", not the reference's " + ArithmeticHex(kReferenceArithmetic) + where;
}

std::string ArithmeticReport() {
    const std::uint64_t f = ArithmeticFingerprint();
    std::string s = "fingerprint  " + ArithmeticHex(f) + "\n";
    s += "processor    " + ProcessorName() + "\n";
    s += "C library    " + LibraryName() + "\n";
    s += "reference    " + ArithmeticHex(kReferenceArithmetic) + " (" + kReferenceProcessor + "; " + kReferenceLibrary +
         ")\n";
    if (f == kReferenceArithmetic)
        s += "This machine computes the reference's arithmetic: the model's results here are the reference's, bit for "
             "bit.\n";
    else
        s += "This machine computes another arithmetic than the reference's: the model's results here, and every "
             "output made of them, may differ from the reference's in their bits.\n";
    return s;
}

}  // namespace orvalis
