// The frame's inner loop with AVX2: eight cells of a row at a time. Built for that
// instruction set and called only where the processor has it; it shares no code
// with the rest of the program but the plain job.
#include <immintrin.h>

#include "steer/fast/frame_kernel.h"

namespace orvalis::kernel {
namespace {

constexpr int kLanes = 8;

// Nearest whole roots of S, 0 <= S <= 2^29.
__m256i NarrowRoots(__m256i S) {
    const __m256i n = _mm256_cvtps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(S)));
    const __m256i nn = _mm256_mullo_epi32(n, n);
    // All ones where n is one too small, and where it is one too large.
    const __m256i up = _mm256_cmpgt_epi32(S, _mm256_add_epi32(nn, n));
    const __m256i down = _mm256_andnot_si256(_mm256_cmpgt_epi32(S, _mm256_sub_epi32(nn, n)),
                                             _mm256_cmpgt_epi32(n, _mm256_setzero_si256()));
    return _mm256_add_epi32(_mm256_sub_epi32(n, up), down);
}

// Nearest whole roots of dx^2 + dy^2 formed exactly in double precision.
__m128i WideRoots(__m128i dx, double dy) {
    const __m256d x = _mm256_cvtepi32_pd(dx);
    const __m256d S = _mm256_add_pd(_mm256_mul_pd(x, x), _mm256_set1_pd(dy * dy));
    return _mm256_cvtpd_epi32(_mm256_sqrt_pd(S));
}

// A run of cells: their x, in single precision, and as doubles less the run's middle x.
struct TRun {
    std::int64_t mid = 0;
    __m256 xSingle;
    __m256d t[2];
    alignas(32) std::int32_t x[kLanes];

    explicit TRun(__m256i cx, std::int32_t firstX)
        : mid(std::int64_t(firstX) + kGridSpacing / 2 * (kLanes - 1)), xSingle(_mm256_cvtepi32_ps(cx)) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(x), cx);
        const __m256d m = _mm256_set1_pd(double(mid));
        t[0] = _mm256_sub_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(cx)), m);
        t[1] = _mm256_sub_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(cx, 1)), m);
    }
};

// Distances as whole numbers (unsigned) and as floats.
struct TRoots {
    __m256i n;
    __m256 single;
};

// Distances to a near market [E 2]: the single-precision
// root rounded, with no correction.
TRoots NearRoots(__m256 x, float marketX, float dy) {
    const __m256 dx = _mm256_sub_ps(x, _mm256_set1_ps(marketX));
    const __m256 S = _mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_set1_ps(dy * dy));
    const __m256 single = _mm256_round_ps(_mm256_sqrt_ps(S), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    return {_mm256_cvttps_epi32(single), single};
}

// The lanes of n whose estimate z lies near a half-integer, measured exactly.
[[gnu::noinline, gnu::cold]] void FarNearHalf(TRoots& roots, const __m256d z[2], int unsure, const TRun& run,
                                              std::int64_t mx, std::int64_t dy) {
    alignas(32) std::uint32_t out[kLanes];
    alignas(32) double estimate[kLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(out), roots.n);
    _mm256_store_pd(estimate, z[0]);
    _mm256_store_pd(estimate + 4, z[1]);
    alignas(32) float single[kLanes];
    for (int i = 0; i < kLanes; ++i) {
        if (unsure >> i & 1) {
            const std::uint64_t ax = std::uint64_t(run.x[i] > mx ? run.x[i] - mx : mx - run.x[i]);
            const std::uint64_t ay = std::uint64_t(dy < 0 ? -dy : dy);
            out[i] = FarRootNearHalf(estimate[i], ax * ax + ay * ay);
        }
        single[i] = float(double(out[i]));
    }
    roots.n = _mm256_load_si256(reinterpret_cast<const __m256i*>(out));
    roots.single = _mm256_load_ps(single);
}

// Distances to a far market, as the model measures them: from the root and its slope
// at the run's middle [E 4].
[[gnu::always_inline]] inline TRoots FarRoots(const TRun& run, double root, double slope, std::int64_t mx,
                                              std::int64_t dy) {
    const __m256d k = _mm256_set1_pd(slope), base = _mm256_set1_pd(root);
    const __m256d magic = _mm256_set1_pd(0x1.8p52), unsure = _mm256_set1_pd(kFarUnsure);
    const __m256d sign = _mm256_set1_pd(-0.0);
    // The low 32 bits of each 64-bit lane, in the low half.
    const __m256i low = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    __m256d z[2];
    __m128i n[2];
    __m128 single[2];
    int sure = 0;
    for (int h = 0; h < 2; ++h) {
        z[h] = _mm256_add_pd(_mm256_mul_pd(k, run.t[h]), base);
        // z rounded to a whole number, which the low 32 bits of q hold.
        const __m256d q = _mm256_add_pd(z[h], magic);
        const __m256d whole = _mm256_sub_pd(q, magic);
        const __m256d off = _mm256_andnot_pd(sign, _mm256_sub_pd(z[h], whole));
        sure |= _mm256_movemask_pd(_mm256_cmp_pd(off, unsure, _CMP_LE_OQ)) << (4 * h);
        n[h] = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(q), low));
        single[h] = _mm256_cvtpd_ps(whole);
    }
    TRoots roots{_mm256_set_m128i(n[1], n[0]), _mm256_set_m128(single[1], single[0])};
    if (sure != 0xFF) FarNearHalf(roots, z, ~sure & 0xFF, run, mx, dy);
    return roots;
}

// The cells' least and second least estimate, and the market of the least (as a
// float, which holds every market number the kernel sees exactly).
struct TBest {
    __m256 least = _mm256_set1_ps(__builtin_inff());
    __m256 second = _mm256_set1_ps(__builtin_inff());
    __m256 chosen = _mm256_setzero_ps();

    void Take(__m256 c, __m256 market) {
        const __m256 below = _mm256_cmp_ps(c, least, _CMP_LT_OQ);
        // Each takes the second operand where one is NaN: a NaN c changes nothing.
        second = _mm256_min_ps(_mm256_max_ps(least, c), second);
        least = _mm256_min_ps(c, least);
        chosen = _mm256_blendv_ps(chosen, market, below);
    }
    // The chosen market where it is certain [E 7], -1 elsewhere.
    __m256i Result() const {
        const __m256 bound = _mm256_mul_ps(least, _mm256_set1_ps(kMarginFloat));
        const __m256 certain = _mm256_and_ps(_mm256_cmp_ps(bound, _mm256_set1_ps(kNoCostFloat), _CMP_LT_OQ),
                                             _mm256_cmp_ps(second, bound, _CMP_GT_OQ));
        return _mm256_cvtps_epi32(_mm256_blendv_ps(_mm256_set1_ps(-1.0f), chosen, certain));
    }
};

// Rows r[0 .. 8) become columns: afterwards r[c] holds entry c of every row.
[[gnu::always_inline]] inline void Transpose(__m256i r[8]) {
    __m256i q[8];
    for (int g = 0; g < 8; g += 4) {
        // Within 128-bit lanes: lane k of q[g + i] holds rows g .. g + 3 of column 4k + i.
        const __m256i t0 = _mm256_unpacklo_epi32(r[g], r[g + 1]), t1 = _mm256_unpackhi_epi32(r[g], r[g + 1]);
        const __m256i t2 = _mm256_unpacklo_epi32(r[g + 2], r[g + 3]), t3 = _mm256_unpackhi_epi32(r[g + 2], r[g + 3]);
        q[g] = _mm256_unpacklo_epi64(t0, t2);
        q[g + 1] = _mm256_unpackhi_epi64(t0, t2);
        q[g + 2] = _mm256_unpacklo_epi64(t1, t3);
        q[g + 3] = _mm256_unpackhi_epi64(t1, t3);
    }
    for (int i = 0; i < 4; ++i) {
        r[i] = _mm256_permute2x128_si256(q[i], q[4 + i], 0x20);
        r[4 + i] = _mm256_permute2x128_si256(q[i], q[4 + i], 0x31);
    }
}

// Rows r[0 .. 4) of eight: afterwards lane half h of r[i] holds entry 4h + i of
// each of the four rows.
[[gnu::always_inline]] inline void TransposeFour(__m256i r[4]) {
    const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    r[0] = _mm256_unpacklo_epi64(t0, t2);
    r[1] = _mm256_unpackhi_epi64(t0, t2);
    r[2] = _mm256_unpacklo_epi64(t1, t3);
    r[3] = _mm256_unpackhi_epi64(t1, t3);
}

// Lanes below valid, as maskstore takes them.
__m256i LaneMask32(std::size_t valid) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(int(valid)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// The choices of a run of `cells` cells.
[[gnu::always_inline]] inline void StoreChoices(std::int32_t* chosen, int cells, const TBest& best) {
    if (cells == kLanes)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(chosen), best.Result());
    else
        _mm256_maskstore_epi32(chosen, LaneMask32(std::size_t(cells)), best.Result());
}

// The root and its slope at the run's middle for each of `count` markets from `x`
// and `y`; used for the far ones only.
struct TFarStart {
    alignas(32) double root[kLanes];
    alignas(32) double slope[kLanes];

    void Fill(const TRun& run, std::int32_t cy, const std::int32_t* x, const std::int32_t* y, int count) {
        const __m256i valid = LaneMask32(std::size_t(count));
        const __m256i mx = _mm256_maskload_epi32(x, valid), my = _mm256_maskload_epi32(y, valid);
        const __m256d mid = _mm256_set1_pd(double(run.mid)), row = _mm256_set1_pd(double(cy));
        for (int h = 0; h < 2; ++h) {
            const __m128i hx = h ? _mm256_extracti128_si256(mx, 1) : _mm256_castsi256_si128(mx);
            const __m128i hy = h ? _mm256_extracti128_si256(my, 1) : _mm256_castsi256_si128(my);
            const __m256d dx = _mm256_sub_pd(mid, _mm256_cvtepi32_pd(hx));
            const __m256d dy = _mm256_sub_pd(row, _mm256_cvtepi32_pd(hy));
            // At least 1, so that no other market's lane divides by 0; a far one's is far more.
            const __m256d S = _mm256_max_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)),
                                            _mm256_set1_pd(1.0));
            const __m256d r = _mm256_sqrt_pd(S);
            _mm256_store_pd(root + 4 * h, r);
            _mm256_store_pd(slope + 4 * h, _mm256_div_pd(dx, r));
        }
    }
};

// Four distances as doubles: unsigned where a far market may give one above 2^31.
__m256d Doubles(__m128i n, bool far) {
    if (!far) return _mm256_cvtepi32_pd(n);
    return _mm256_add_pd(_mm256_cvtepi32_pd(_mm_xor_si128(n, _mm_set1_epi32(INT32_MIN))), _mm256_set1_pd(0x1p31));
}

// The first `valid` (1 to 4) of four doubles to out, by plain stores: masked stores
// are slow on some processors.
void Store(double* out, int valid, __m256d d) {
    if (valid >= 4) {
        _mm256_storeu_pd(out, d);
        return;
    }
    const __m128d low = _mm256_castpd256_pd128(d);
    if (valid >= 2) _mm_storeu_pd(out, low);
    if (valid == 1) _mm_store_sd(out, low);
    if (valid == 3) _mm_store_sd(out + 2, _mm256_extractf128_pd(d, 1));
}

// A block of five to eight markets' distances, [market][cell] in r, to each of
// `cells` cells' own row.
[[gnu::always_inline]] inline void StoreBlock(double* const* out, std::size_t k, int cells, int markets, bool far,
                                              __m256i (&r)[kLanes]) {
    Transpose(r);
    for (int c = 0; c < cells; ++c) {
        _mm256_storeu_pd(out[c] + k, Doubles(_mm256_castsi256_si128(r[c]), far));
        Store(out[c] + k + 4, markets - 4, Doubles(_mm256_extracti128_si256(r[c], 1), far));
    }
}

// The same for one to four markets (lane half h of r[i] is then cell 4h + i).
[[gnu::always_inline]] inline void StoreFour(double* const* out, std::size_t k, int cells, int markets, bool far,
                                             __m256i (&r)[4]) {
    TransposeFour(r);
    for (int c = 0; c < cells; ++c) {
        const __m256i q = r[c & 3];
        Store(out[c] + k, markets, Doubles(c < 4 ? _mm256_castsi256_si128(q) : _mm256_extracti128_si256(q, 1), far));
    }
}

// Two blocks, eight markets in r and `second` more (at most four) in q, stored a
// cell at a time: each cell's distances go out in one piece.
[[gnu::always_inline]] inline void StoreTwoBlocks(double* const* out, int cells, int second, bool far,
                                                  __m256i (&r)[kLanes], __m256i (&q)[4]) {
    Transpose(r);
    TransposeFour(q);
    for (int c = 0; c < cells; ++c) {
        _mm256_storeu_pd(out[c], Doubles(_mm256_castsi256_si128(r[c]), far));
        _mm256_storeu_pd(out[c] + 4, Doubles(_mm256_extracti128_si256(r[c], 1), far));
        const __m256i h = q[c & 3];
        Store(out[c] + 8, second, Doubles(c < 4 ? _mm256_castsi256_si128(h) : _mm256_extracti128_si256(h, 1), far));
    }
}

// FarRoots out of line, for blocks that mix far markets with others.
[[gnu::noinline]] TRoots FarRootsApart(const TRun& run, double root, double slope, std::int64_t mx, std::int64_t dy) {
    return FarRoots(run, root, slope, mx, dy);
}

// What a block of markets k .. k + 7 holds: a far one, only near ones, only far
// ones. The first kKindBlocks blocks' are found once per job.
constexpr std::uint8_t kAnyFar = 1, kAllNear = 2, kAllFar = 4;
constexpr int kKindBlocks = 64;
std::uint8_t BlockKind(const TJob& job, int k) {
    bool far = false, allFar = true, near = job.near != nullptr;
    for (int j = k; j < job.marketCount && j < k + kLanes; ++j)
        far |= job.wide[j] == 2, allFar &= job.wide[j] == 2, near = near && job.near[j];
    return std::uint8_t((far ? kAnyFar : 0) | (near ? kAllNear : 0) | (allFar ? kAllFar : 0));
}

// What the markets of a run are measured against.
struct TRunJob {
    const TJob& job;
    const TRun& run;
    __m256i cx;
    std::int32_t cy;
    __m256 fahrtKost;
    const std::uint8_t* kinds;  // BlockKind of the first kKindBlocks blocks
};

// Market j's distances to the run's cells, start holding its root and slope at
// start's entry i where it is far.
[[gnu::always_inline]] inline TRoots RootsOf(const TRunJob& r, int j, const TFarStart& start, int i) {
    const TJob& job = r.job;
    const std::int32_t mx = job.marketX[j], my = job.marketY[j];
    if (job.near != nullptr && job.near[j]) return NearRoots(r.run.xSingle, float(mx), float(r.cy - my));
    if (job.wide[j] == 2) return FarRootsApart(r.run, start.root[i], start.slope[i], mx, std::int64_t(r.cy) - my);
    TRoots roots;
    const __m256i dx = _mm256_sub_epi32(r.cx, _mm256_set1_epi32(mx));
    const std::int32_t dy = r.cy - my;
    if (job.wide[j] == 0)
        roots.n = NarrowRoots(_mm256_add_epi32(_mm256_mullo_epi32(dx, dx), _mm256_set1_epi32(dy * dy)));
    else
        roots.n = _mm256_set_m128i(WideRoots(_mm256_extracti128_si256(dx, 1), double(dy)),
                                   WideRoots(_mm256_castsi256_si128(dx), double(dy)));
    roots.single = _mm256_cvtepi32_ps(roots.n);
    return roots;
}

// Markets k .. k + markets - 1 (1 to N of them) measured from the run's cells into
// n, [market][cell], and taken into best; the entries past `markets` are 0. Whether
// one of them is far.
template <int N>
[[gnu::always_inline]] inline bool MeasureBlock(const TRunJob& r, int k, int markets, __m256i (&n)[N], TBest& best) {
    const TJob& job = r.job;
    const std::uint8_t kind = k / kLanes < kKindBlocks ? r.kinds[k / kLanes] : BlockKind(job, k);
    const auto keep = [&](int i, const TRoots& roots) {
        n[i] = roots.n;
        const __m256 transport = _mm256_mul_ps(r.fahrtKost, roots.single);
        best.Take(_mm256_add_ps(_mm256_set1_ps(job.priceSingle[k + i]), transport), _mm256_set1_ps(float(k + i)));
    };
    // Every loop unrolled, so that the block stays in registers; blocks of near
    // markets alone (the field) and of far ones alone (late in a moving run) each
    // on their own. Entries past the block's markets are never stored.
    if (kind & kAllNear) {
#pragma GCC unroll 8
        for (int i = 0; i < N; ++i) {
            if (i < markets)
                keep(i, NearRoots(r.run.xSingle, float(job.marketX[k + i]), float(r.cy - job.marketY[k + i])));
            else
                n[i] = _mm256_setzero_si256();
        }
        return false;
    }
    TFarStart start;
    if (kind & kAnyFar) start.Fill(r.run, r.cy, job.marketX + k, job.marketY + k, markets);
    if (kind & kAllFar) {
#pragma GCC unroll 8
        for (int i = 0; i < N; ++i) {
            if (i < markets)
                keep(i, FarRoots(r.run, start.root[i], start.slope[i], job.marketX[k + i],
                                 std::int64_t(r.cy) - job.marketY[k + i]));
            else
                n[i] = _mm256_setzero_si256();
        }
        return true;
    }
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) {
        if (i < markets)
            keep(i, RootsOf(r, k + i, start, i));
        else
            n[i] = _mm256_setzero_si256();
    }
    return kind & kAnyFar;
}

// A row's markets as the bounds of its runs take them, in blocks of eight: x, and
// dy^2 to the row, in single precision; the prices, +infinity past the last market.
struct TDecideRow {
    alignas(32) float mx[kDecideMarkets];
    alignas(32) float dy2[kDecideMarkets];
    alignas(32) float price[kDecideMarkets];
    int blocks = 0;
    std::uint64_t markets = 0;  // bit j for market j

    void Fill(const TJob& job, std::int32_t cy) {
        const int count = job.marketCount;
        blocks = (count + kLanes - 1) / kLanes;
        markets = count < 64 ? (std::uint64_t(1) << count) - 1 : ~std::uint64_t(0);
        for (int j = 0; j < blocks * kLanes; ++j) {
            const float dy = j < count ? float(cy) - float(job.marketY[j]) : 0.0f;
            mx[j] = j < count ? float(job.marketX[j]) : 0.0f;
            dy2[j] = dy * dy;
            price[j] = j < count ? job.priceSingle[j] : __builtin_inff();
        }
    }
};

// What the bounds of a run's costs tell [E 9, 10]: the market every cell of the run chooses, where that
// is certain, -1 elsewhere; and the markets that may be a cell's least or second
// least estimate below the margin (bit j for market j): the others' estimates lie
// above the margin of every cell's least, so the cells' own tests come out the same
// without them.
struct TRunBounds {
    int market;
    std::uint64_t candidates;
};

// Lane by lane, a market's estimated cost at the least and at the greatest distance
// any cell of a run from x0 to x1 can have from it (the bounds L and U).
struct TCostBounds {
    __m256 low, high;
};
[[gnu::always_inline]] inline TCostBounds CostBounds(__m256 from, __m256 to, __m256 mx, __m256 dy2, __m256 price,
                                                      __m256 fahrtKost) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 right = _mm256_sub_ps(from, mx), left = _mm256_sub_ps(mx, to);
    // The nearest x is x0 or x1 or the market's own; the farthest x0 or x1 (right + left <= 0).
    const __m256 nearX = _mm256_max_ps(_mm256_max_ps(right, left), zero);
    const __m256 farX = _mm256_sub_ps(zero, _mm256_min_ps(right, left));
    const __m256 nearS = _mm256_add_ps(_mm256_mul_ps(nearX, nearX), dy2);
    const __m256 farS = _mm256_add_ps(_mm256_mul_ps(farX, farX), dy2);
    const __m256 low = _mm256_max_ps(
        _mm256_sub_ps(_mm256_mul_ps(_mm256_sqrt_ps(nearS), _mm256_set1_ps(kBoundShrink)), _mm256_set1_ps(kBoundReach)),
        zero);
    const __m256 high =
        _mm256_add_ps(_mm256_mul_ps(_mm256_sqrt_ps(farS), _mm256_set1_ps(kBoundGrow)), _mm256_set1_ps(kBoundReach));
    return {_mm256_add_ps(price, _mm256_mul_ps(fahrtKost, low)), _mm256_add_ps(price, _mm256_mul_ps(fahrtKost, high))};
}

// The bounds of the run from x0 to x1, the markets in the lanes. Without branches
// on the data.
TRunBounds DecideRun(const TDecideRow& d, std::int32_t x0, std::int32_t x1, __m256 fahrtKost) {
    const __m256 from = _mm256_set1_ps(float(x0)), to = _mm256_set1_ps(float(x1));
    __m256 lowCost[kDecideMarkets / kLanes];
    __m256 least = _mm256_set1_ps(__builtin_inff());
    for (int b = 0; b < d.blocks; ++b) {
        const TCostBounds c = CostBounds(from, to, _mm256_load_ps(d.mx + b * kLanes), _mm256_load_ps(d.dy2 + b * kLanes),
                                         _mm256_load_ps(d.price + b * kLanes), fahrtKost);
        lowCost[b] = c.low;
        // min takes its second operand where one is NaN: a NaN cost is left out.
        least = _mm256_min_ps(c.high, least);
    }
    __m128 m = _mm_min_ps(_mm256_castps256_ps128(least), _mm256_extractf128_ps(least, 1));
    m = _mm_min_ps(m, _mm_movehl_ps(m, m));
    m = _mm_min_ss(m, _mm_shuffle_ps(m, m, 1));
    const float bound = _mm_cvtss_f32(m) * kMarginFloat;
    // Every market but one must lie above the bound at its least cost; that one is
    // the market of the least greatest cost, below the bound.
    std::uint64_t below = 0;
    for (int b = 0; b < d.blocks; ++b) {
        const int mask = ~_mm256_movemask_ps(_mm256_cmp_ps(lowCost[b], _mm256_set1_ps(bound), _CMP_NLE_UQ)) & 0xFF;
        below |= std::uint64_t(mask) << (b * kLanes);
    }
    // Lanes past the last market (+infinity) are never below, but for an infinite bound.
    below &= d.markets;
    const bool one = bound < kNoCostFloat && below != 0 && (below & (below - 1)) == 0;
    return {one ? __builtin_ctzll(below) : -1, below};
}

// The bounds of eight runs of a row at once, the runs in the lanes: the same
// arithmetic as DecideRun's, market by market, so that each run comes out as
// DecideRun would make it. Run k of the eight is cells [8k, 8k + 8) from the first
// (those past the row's end left out).
struct TEightRunsBounds {
    alignas(32) float lowCost[kDecideMarkets][kLanes];
    alignas(32) float bound[kLanes];
    alignas(32) std::int32_t market[kLanes];

    void Fill(const TDecideRow& d, int count, std::int32_t firstCell, std::int32_t lastX, __m256 fahrtKost) {
        constexpr int kRun = kLanes * kGridSpacing;
        const __m256i x0 = _mm256_add_epi32(_mm256_set1_epi32(std::int32_t(GridCentre(firstCell))),
                                            _mm256_setr_epi32(0, kRun, 2 * kRun, 3 * kRun, 4 * kRun, 5 * kRun,
                                                              6 * kRun, 7 * kRun));
        const __m256 from = _mm256_cvtepi32_ps(x0);
        const __m256 to = _mm256_cvtepi32_ps(_mm256_min_epi32(_mm256_add_epi32(x0, _mm256_set1_epi32((kLanes - 1) * kGridSpacing)),
                                                              _mm256_set1_epi32(lastX)));
        __m256 least = _mm256_set1_ps(__builtin_inff());
        for (int j = 0; j < count; ++j) {
            const TCostBounds c = CostBounds(from, to, _mm256_set1_ps(d.mx[j]), _mm256_set1_ps(d.dy2[j]),
                                             _mm256_set1_ps(d.price[j]), fahrtKost);
            _mm256_store_ps(lowCost[j], c.low);
            least = _mm256_min_ps(c.high, least);
        }
        const __m256 limit = _mm256_mul_ps(least, _mm256_set1_ps(kMarginFloat));
        _mm256_store_ps(bound, limit);
        // How many markets lie below the bound at their least cost, and the last of them.
        __m256i below = _mm256_setzero_si256(), which = _mm256_set1_epi32(-1);
        for (int j = 0; j < count; ++j) {
            const __m256i is = _mm256_castps_si256(_mm256_cmp_ps(_mm256_load_ps(lowCost[j]), limit, _CMP_LE_OQ));
            below = _mm256_sub_epi32(below, is);
            which = _mm256_blendv_epi8(which, _mm256_set1_epi32(j), is);
        }
        const __m256i one = _mm256_and_si256(_mm256_cmpeq_epi32(below, _mm256_set1_epi32(1)),
                                             _mm256_castps_si256(_mm256_cmp_ps(limit, _mm256_set1_ps(kNoCostFloat), _CMP_LT_OQ)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(market), _mm256_blendv_epi8(_mm256_set1_epi32(-1), which, one));
    }
    // Run k's candidates, as DecideRun gives them.
    std::uint64_t Candidates(int k, int count) const {
        std::uint64_t c = 0;
        for (int j = 0; j < count; ++j) c |= std::uint64_t(lowCost[j][k] <= bound[k]) << j;
        return c;
    }
};

// The markets of candidates (bit j for market j) measured from the run's cells and
// taken into best, eight at a time; their distances are not kept.
void TakeCandidates(const TRunJob& r, std::uint64_t candidates, TBest& best) {
    const TJob& job = r.job;
    while (candidates != 0) {
        int market[kLanes], n = 0;
        alignas(32) std::int32_t x[kLanes], y[kLanes];
        bool far = false;
        for (; candidates != 0 && n < kLanes; ++n, candidates &= candidates - 1) {
            const int j = __builtin_ctzll(candidates);
            market[n] = j, x[n] = job.marketX[j], y[n] = job.marketY[j];
            far |= job.wide[j] == 2;
        }
        TFarStart start;
        if (far) start.Fill(r.run, r.cy, x, y, n);
        for (int i = 0; i < n; ++i) {
            const TRoots roots = RootsOf(r, market[i], start, i);
            const __m256 transport = _mm256_mul_ps(r.fahrtKost, roots.single);
            best.Take(_mm256_add_ps(_mm256_set1_ps(job.priceSingle[market[i]]), transport),
                      _mm256_set1_ps(float(market[i])));
        }
    }
}

// The choices of cells [first, first + cells) of a row, all one market.
void ChooseAll(std::int32_t* chosen, int cells, int market) {
    const __m256i m = _mm256_set1_epi32(market);
    int c = 0;
    for (; c + kLanes <= cells; c += kLanes) _mm256_storeu_si256(reinterpret_cast<__m256i*>(chosen + c), m);
    for (; c < cells; ++c) chosen[c] = market;
}

}  // namespace

void RunAvx2(const TJob& job) {
    const int count = job.marketCount, cols = job.cols;
    // Eight markets and at most four more are stored together, a cell at a time.
    const bool paired = count > kLanes && count <= kLanes + 4;
    constexpr int g = kGridSpacing;
    const __m256i lanes = _mm256_setr_epi32(0, g, 2 * g, 3 * g, 4 * g, 5 * g, 6 * g, 7 * g);
    const std::int32_t lastCentre = std::int32_t(GridCentre(cols - 1));
    const __m256i lastX = _mm256_set1_epi32(lastCentre);
    const __m256 fahrtKost = _mm256_set1_ps(float(job.fahrtKost));
    std::uint8_t kinds[kKindBlocks];
    for (int b = 0; b < kKindBlocks && b * kLanes < count; ++b) kinds[b] = BlockKind(job, b * kLanes);
    const bool decide = job.decide && count <= kDecideMarkets;
    TDecideRow bounds;
    TEightRunsBounds runs;
    for (int row = job.rowBegin; row < job.rowEnd; ++row) {
        const std::int32_t cy = std::int32_t(GridCentre(row));
        std::int32_t* const rowChosen = job.chosen + std::size_t(row) * std::size_t(cols);
        if (decide) {
            // The whole row first: where one market has it all, that is all there is to do.
            bounds.Fill(job, cy);
            const int market = DecideRun(bounds, std::int32_t(GridCentre(0)), lastCentre, fahrtKost).market;
            if (market >= 0) {
                ChooseAll(rowChosen, cols, market);
                continue;
            }
        }
        for (int first = 0; first < cols; first += kLanes) {
            const int cells = cols - first < kLanes ? cols - first : kLanes;
            // Lanes past the row's end measure its last cell again.
            const std::int32_t firstX = std::int32_t(GridCentre(first));
            const __m256i cx = _mm256_min_epi32(_mm256_add_epi32(_mm256_set1_epi32(firstX), lanes), lastX);
            const std::size_t cell0 = std::size_t(row) * std::size_t(cols) + std::size_t(first);
            double* const* const out = job.dist + cell0;
            // The run chosen whole, or from the markets that may be the choice: the
            // bounds of eight runs at a time.
            const int lane = (first / kLanes) % kLanes;
            if (decide && lane == 0) runs.Fill(bounds, count, first, lastCentre, fahrtKost);
            if (decide && runs.market[lane] >= 0) {
                ChooseAll(rowChosen + first, cells, runs.market[lane]);
                continue;
            }
            const TRun run(cx, firstX);
            const TRunJob r{job, run, cx, cy, fahrtKost, kinds};
            TBest best;
            if (decide) {
                TakeCandidates(r, runs.Candidates(lane, count), best);
                StoreChoices(job.chosen + cell0, cells, best);
                continue;
            }
            if (paired) {
                __m256i a[kLanes], b[4];
                // In market order, as best takes them.
                const bool farFirst = MeasureBlock(r, 0, kLanes, a, best);
                const bool far = MeasureBlock(r, kLanes, count - kLanes, b, best) || farFirst;
                StoreTwoBlocks(out, cells, count - kLanes, far, a, b);
            } else {
                for (int k = 0; k < count; k += kLanes) {
                    const int markets = count - k < kLanes ? count - k : kLanes;
                    if (markets <= 4) {
                        __m256i a[4];
                        const bool far = MeasureBlock(r, k, markets, a, best);
                        StoreFour(out, std::size_t(k), cells, markets, far, a);
                    } else {
                        __m256i a[kLanes];
                        const bool far = MeasureBlock(r, k, markets, a, best);
                        StoreBlock(out, std::size_t(k), cells, markets, far, a);
                    }
                }
            }
            StoreChoices(job.chosen + cell0, cells, best);
        }
    }
}

void ChooseKnownAvx2(const TJob& job) {
    const int count = job.marketCount, cols = job.cols;
    const float* const __restrict price = job.priceSingle;
    const __m256 fahrtKost = _mm256_set1_ps(float(job.fahrtKost));
    for (int row = job.rowBegin; row < job.rowEnd; ++row) {
        const float* const known = job.known + std::size_t(row) * std::size_t(count) * job.knownStride;
        for (int first = 0; first < cols; first += kLanes) {
            const int cells = cols - first < kLanes ? cols - first : kLanes;
            TBest best;
            for (int j = 0; j < count; ++j) {
                const __m256 single = _mm256_loadu_ps(known + std::size_t(j) * job.knownStride + std::size_t(first));
                const __m256 transport = _mm256_mul_ps(fahrtKost, single);
                best.Take(_mm256_add_ps(_mm256_set1_ps(price[j]), transport), _mm256_set1_ps(float(j)));
            }
            StoreChoices(job.chosen + std::size_t(row) * std::size_t(cols) + std::size_t(first), cells, best);
        }
    }
}

void FillAvx2(std::uint32_t* p, std::size_t n, std::uint32_t value) {
    const __m256i v = _mm256_set1_epi32(int(value));
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), v);
    if (i < n) _mm256_maskstore_epi32(reinterpret_cast<int*>(p + i), LaneMask32(n - i), v);
}

void CopyAvx2(std::uint32_t* to, const std::uint32_t* from, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i)));
    for (; i < n; ++i) to[i] = from[i];
}

}  // namespace orvalis::kernel
