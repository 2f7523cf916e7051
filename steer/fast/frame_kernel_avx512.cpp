// The frame's inner loop with AVX-512: sixteen cells of a row at a time. Built for
// that instruction set and called only where the processor has it; it shares no
// code with the rest of the program but the plain job.
#include <immintrin.h>

#include "steer/fast/frame_kernel.h"

namespace orvalis::kernel {
namespace {

constexpr int kLanes = 16;

// Nearest whole roots of S, 0 <= S <= 2^29.
__m512i NarrowRoots(__m512i S) {
    const __m512i n = _mm512_cvtps_epi32(_mm512_sqrt_ps(_mm512_cvtepi32_ps(S)));
    const __m512i nn = _mm512_mullo_epi32(n, n);
    const __mmask16 up = _mm512_cmpgt_epi32_mask(S, _mm512_add_epi32(nn, n));
    const __mmask16 down = _mm512_cmple_epi32_mask(S, _mm512_sub_epi32(nn, n)) &
                           _mm512_cmpgt_epi32_mask(n, _mm512_setzero_si512());
    const __m512i one = _mm512_set1_epi32(1);
    return _mm512_mask_sub_epi32(_mm512_mask_add_epi32(n, up, n, one), down, n, one);
}

// Nearest whole roots of dx^2 + dy^2 formed exactly in double precision.
__m256i WideRoots(__m256i dx, double dy) {
    const __m512d x = _mm512_cvtepi32_pd(dx);
    const __m512d S = _mm512_add_pd(_mm512_mul_pd(x, x), _mm512_set1_pd(dy * dy));
    return _mm512_cvtpd_epi32(_mm512_sqrt_pd(S));
}

// A run of cells: their x, and as doubles less the run's middle x.
struct TRun {
    std::int64_t mid = 0;
    __m512d t[2];
    alignas(64) std::int32_t x[kLanes];

    explicit TRun(__m512i cx, std::int32_t firstX) : mid(std::int64_t(firstX) + kGridSpacing / 2 * (kLanes - 1)) {
        _mm512_store_si512(x, cx);
        const __m512d m = _mm512_set1_pd(double(mid));
        t[0] = _mm512_sub_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(cx)), m);
        t[1] = _mm512_sub_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(cx, 1)), m);
    }
};

// The lanes of n whose estimate z lies near a half-integer, measured exactly.
[[gnu::noinline, gnu::cold]] __m512i FarNearHalf(__m512i n, const __m512d z[2], __mmask16 unsure, const TRun& run,
                                                 std::int64_t mx, std::int64_t dy) {
    alignas(64) std::uint32_t out[kLanes];
    alignas(64) double estimate[kLanes];
    _mm512_store_si512(out, n);
    _mm512_store_pd(estimate, z[0]);
    _mm512_store_pd(estimate + 8, z[1]);
    for (int i = 0; i < kLanes; ++i) {
        if (!(unsure >> i & 1)) continue;
        const std::uint64_t ax = std::uint64_t(run.x[i] > mx ? run.x[i] - mx : mx - run.x[i]);
        const std::uint64_t ay = std::uint64_t(dy < 0 ? -dy : dy);
        const std::uint64_t S = ax * ax + ay * ay;
        out[i] = FarRootNearHalf(estimate[i], S);
    }
    return _mm512_load_si512(out);
}

// The root and its slope at the run's middle, for the far ones among `count` markets
// from `x` and `y` (at most kLanes).
struct TFarStart {
    alignas(64) double root[kLanes];
    alignas(64) double slope[kLanes];

    void Fill(const TRun& run, std::int32_t cy, const std::int32_t* x, const std::int32_t* y, __mmask16 far) {
        const __m512d mid = _mm512_set1_pd(double(run.mid)), row = _mm512_set1_pd(double(cy));
        for (int h = 0; h < 2; ++h) {
            const __mmask8 m = __mmask8(far >> (8 * h));
            if (m == 0) continue;
            const __m512d dx = _mm512_sub_pd(mid, _mm512_cvtepi32_pd(_mm256_maskz_loadu_epi32(m, x + 8 * h)));
            const __m512d dy = _mm512_sub_pd(row, _mm512_cvtepi32_pd(_mm256_maskz_loadu_epi32(m, y + 8 * h)));
            const __m512d S = _mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy));
            const __m512d r = _mm512_maskz_sqrt_pd(m, S);
            _mm512_store_pd(root + 8 * h, r);
            _mm512_store_pd(slope + 8 * h, _mm512_maskz_div_pd(m, dx, r));
        }
    }
};

// Distances to a far market, as the model measures them: from the root and its slope
// at the run's middle [E 4].
__m512i FarRoots(const TRun& run, double root, double slope, std::int64_t mx, std::int64_t dy) {
    const __m512d k = _mm512_set1_pd(slope), base = _mm512_set1_pd(root);
    const __m512d magic = _mm512_set1_pd(0x1.8p52), unsure = _mm512_set1_pd(kFarUnsure);
    __m512d z[2];
    __m256i n[2];
    __mmask16 sure = 0;
    for (int h = 0; h < 2; ++h) {
        z[h] = _mm512_fmadd_pd(k, run.t[h], base);
        // z rounded to a whole number, which the low 32 bits of q hold.
        const __m512d q = _mm512_add_pd(z[h], magic);
        const __m512d off = _mm512_sub_pd(z[h], _mm512_sub_pd(q, magic));
        sure |= __mmask16(_mm512_cmp_pd_mask(_mm512_abs_pd(off), unsure, _CMP_LE_OQ)) << (8 * h);
        n[h] = _mm512_cvtepi64_epi32(_mm512_castpd_si512(q));
    }
    const __m512i out = _mm512_inserti64x4(_mm512_castsi256_si512(n[0]), n[1], 1);
    return sure == 0xFFFF ? out : FarNearHalf(out, z, __mmask16(~sure), run, mx, dy);
}

// The cells' least and second least estimate, and the market of the least.
struct TBest {
    __m512 least = _mm512_set1_ps(__builtin_inff());
    __m512 second = _mm512_set1_ps(__builtin_inff());
    __m512i chosen = _mm512_setzero_si512();

    void Take(__m512 c, __m512i market) {
        const __mmask16 below = _mm512_cmp_ps_mask(c, least, _CMP_LT_OQ);
        // Each takes the second operand where one is NaN: a NaN c changes nothing.
        second = _mm512_min_ps(_mm512_max_ps(least, c), second);
        least = _mm512_min_ps(c, least);
        chosen = _mm512_mask_mov_epi32(chosen, below, market);
    }
    // The chosen market where it is certain [E 7], -1 elsewhere.
    __m512i Result() const {
        const __m512 bound = _mm512_mul_ps(least, _mm512_set1_ps(kMarginFloat));
        const __mmask16 certain = _mm512_cmp_ps_mask(bound, _mm512_set1_ps(kNoCostFloat), _CMP_LT_OQ) &
                                  _mm512_cmp_ps_mask(second, bound, _CMP_GT_OQ);
        return _mm512_mask_mov_epi32(_mm512_set1_epi32(-1), certain, chosen);
    }
};

// Rows r[0 .. 16) become columns: afterwards r[c] holds entry c of every row.
void Transpose(__m512i r[16]) {
    __m512i q[16];
    for (int g = 0; g < 16; g += 4) {
        // Within 128-bit lanes: lane k of q[g + i] holds rows g .. g + 3 of column 4k + i.
        const __m512i t0 = _mm512_unpacklo_epi32(r[g], r[g + 1]), t1 = _mm512_unpackhi_epi32(r[g], r[g + 1]);
        const __m512i t2 = _mm512_unpacklo_epi32(r[g + 2], r[g + 3]), t3 = _mm512_unpackhi_epi32(r[g + 2], r[g + 3]);
        q[g] = _mm512_unpacklo_epi64(t0, t2);
        q[g + 1] = _mm512_unpackhi_epi64(t0, t2);
        q[g + 2] = _mm512_unpacklo_epi64(t1, t3);
        q[g + 3] = _mm512_unpackhi_epi64(t1, t3);
    }
    for (int i = 0; i < 4; ++i) {
        // Lane k of q[4h + i] goes to lane h of column 4k + i.
        const __m512i a = _mm512_shuffle_i32x4(q[i], q[4 + i], 0x44), b = _mm512_shuffle_i32x4(q[i], q[4 + i], 0xEE);
        const __m512i c = _mm512_shuffle_i32x4(q[8 + i], q[12 + i], 0x44);
        const __m512i d = _mm512_shuffle_i32x4(q[8 + i], q[12 + i], 0xEE);
        r[i] = _mm512_shuffle_i32x4(a, c, 0x88);
        r[4 + i] = _mm512_shuffle_i32x4(a, c, 0xDD);
        r[8 + i] = _mm512_shuffle_i32x4(b, d, 0x88);
        r[12 + i] = _mm512_shuffle_i32x4(b, d, 0xDD);
    }
}

__mmask8 LaneMask8(int valid) {
    return valid >= 8 ? __mmask8(0xFF) : valid <= 0 ? __mmask8(0) : __mmask8((1u << valid) - 1u);
}

__mmask16 LaneMask16(std::size_t valid) {
    return valid >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << valid) - 1u);
}

// A cell's distances, from whole numbers (unsigned) in `from`, written to `out` (16-byte
// aligned) in whole cache lines where they fill them, past the caches if
// streaming; through `doubles` (64-byte aligned).
template <bool streaming>
void WriteRow(double* out, const std::int32_t* from, int count, double* doubles) {
    for (int k = 0; k < count; k += kLanes) {
        const __m512i n = _mm512_load_si512(from + k);
        _mm512_store_pd(doubles + k, _mm512_cvtepu32_pd(_mm512_castsi512_si256(n)));
        _mm512_store_pd(doubles + k + 8, _mm512_cvtepu32_pd(_mm512_extracti64x4_epi64(n, 1)));
    }
    auto pair = [&](int i) {
        if (streaming)
            _mm_stream_pd(out + i, _mm_load_pd(doubles + i));
        else
            _mm_store_pd(out + i, _mm_load_pd(doubles + i));
    };
    int i = 0;
    // Pairs up to the first whole line, whole lines, then pairs and the last one.
    for (; i + 2 <= count && (reinterpret_cast<std::uintptr_t>(out + i) & 63) != 0; i += 2) pair(i);
    for (; i + 8 <= count; i += 8) {
        if (streaming)
            _mm512_stream_pd(out + i, _mm512_loadu_pd(doubles + i));
        else
            _mm512_store_pd(out + i, _mm512_loadu_pd(doubles + i));
    }
    for (; i + 2 <= count; i += 2) pair(i);
    if (i < count) {
        if (streaming) {
            long long bits;
            __builtin_memcpy(&bits, doubles + i, sizeof bits);
            _mm_stream_si64(reinterpret_cast<long long*>(out + i), bits);
        } else {
            out[i] = doubles[i];
        }
    }
}

}  // namespace

void RunAvx512(const TJob& job) {
    const int count = job.marketCount, cols = job.cols;
    const std::int32_t* const __restrict marketX = job.marketX;
    const std::int32_t* const __restrict marketY = job.marketY;
    const float* const __restrict price = job.priceSingle;
    const std::uint8_t* const __restrict wide = job.wide;
    double* const* const __restrict dist = job.dist;
    // Sixteen markets' distances to the run's cells, [market][cell], unsigned.
    alignas(64) std::int32_t block[kLanes * kLanes] = {};
    const __m512i lanes = _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                             _mm512_set1_epi32(kGridSpacing));
    const __m512i lastX = _mm512_set1_epi32(std::int32_t(GridCentre(cols - 1)));
    const __m512 fahrtKost = _mm512_set1_ps(float(job.fahrtKost));
    // For streaming: every cell's distances of the run, [cell][market], and one row
    // of them as doubles.
    const std::size_t padded = StreamPadding(count);
    std::int32_t* const rows = static_cast<std::int32_t*>(job.space);
    double* const doubles = reinterpret_cast<double*>(rows + kLanes * padded);
    for (int row = job.rowBegin; row < job.rowEnd; ++row) {
        const std::int32_t cy = std::int32_t(GridCentre(row));
        for (int first = 0; first < cols; first += kLanes) {
            // Lanes past the row's end measure its last cell again.
            const std::int32_t firstX = std::int32_t(GridCentre(first));
            const __m512i cx = _mm512_min_epi32(_mm512_add_epi32(_mm512_set1_epi32(firstX), lanes), lastX);
            const int cells = cols - first < kLanes ? cols - first : kLanes;
            const std::size_t cell0 = std::size_t(row) * std::size_t(cols) + std::size_t(first);
            const TRun run(cx, firstX);
            TFarStart start;
            TBest best;
            for (int k = 0; k < count; k += kLanes) {
                const int markets = count - k < kLanes ? count - k : kLanes;
                const __mmask16 present = LaneMask16(std::size_t(markets));
                const __mmask16 far =
                    _mm_mask_cmpeq_epi8_mask(present, _mm_maskz_loadu_epi8(present, wide + k), _mm_set1_epi8(2));
                if (far != 0) start.Fill(run, cy, marketX + k, marketY + k, far);
                for (int i = 0; i < markets; ++i) {
                    const int j = k + i;
                    __m512i n;
                    if (wide[j] == 2) {
                        n = FarRoots(run, start.root[i], start.slope[i], marketX[j], std::int64_t(cy) - marketY[j]);
                    } else if (wide[j] == 0) {
                        const __m512i dx = _mm512_sub_epi32(cx, _mm512_set1_epi32(marketX[j]));
                        const std::int32_t dy = cy - marketY[j];
                        n = NarrowRoots(_mm512_add_epi32(_mm512_mullo_epi32(dx, dx), _mm512_set1_epi32(dy * dy)));
                    } else {
                        const __m512i dx = _mm512_sub_epi32(cx, _mm512_set1_epi32(marketX[j]));
                        const std::int32_t dy = cy - marketY[j];
                        const __m256i a = WideRoots(_mm512_castsi512_si256(dx), double(dy));
                        const __m256i b = WideRoots(_mm512_extracti64x4_epi64(dx, 1), double(dy));
                        n = _mm512_inserti64x4(_mm512_castsi256_si512(a), b, 1);
                    }
                    _mm512_store_si512(block + i * kLanes, n);
                    const __m512 transport = _mm512_mul_ps(fahrtKost, _mm512_cvtepu32_ps(n));
                    best.Take(_mm512_add_ps(_mm512_set1_ps(price[j]), transport), _mm512_set1_epi32(j));
                }
                // The distances, from [market][cell] to each cell's own row.
                __m512i r[kLanes];
                for (int i = 0; i < kLanes; ++i) r[i] = _mm512_load_si512(block + i * kLanes);
                Transpose(r);
                if (job.stream) {
                    // Kept until the chunk is done, then each cell's row goes out whole.
                    for (int c = 0; c < cells; ++c) _mm512_store_si512(rows + std::size_t(c) * padded + k, r[c]);
                    continue;
                }
                const __mmask8 m0 = LaneMask8(markets), m1 = LaneMask8(markets - 8);
                for (int c = 0; c < cells; ++c) {
                    double* const out = dist[cell0 + std::size_t(c)] + k;
                    _mm512_mask_storeu_pd(out, m0, _mm512_cvtepu32_pd(_mm512_castsi512_si256(r[c])));
                    _mm512_mask_storeu_pd(out + 8, m1, _mm512_cvtepu32_pd(_mm512_extracti64x4_epi64(r[c], 1)));
                }
            }
            if (job.stream)
                for (int c = 0; c < cells; ++c)
                    WriteRow<true>(dist[cell0 + std::size_t(c)], rows + std::size_t(c) * padded, count, doubles);
            _mm512_mask_storeu_epi32(job.chosen + cell0, LaneMask16(std::size_t(cells)), best.Result());
        }
    }
    if (job.stream) _mm_sfence();
}

void FillAvx512(std::uint32_t* p, std::size_t n, std::uint32_t value) {
    const __m512i v = _mm512_set1_epi32(int(value));
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) _mm512_storeu_si512(p + i, v);
    if (i < n) _mm512_mask_storeu_epi32(p + i, LaneMask16(n - i), v);
}

void CopyAvx512(std::uint32_t* to, const std::uint32_t* from, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) _mm512_storeu_si512(to + i, _mm512_loadu_si512(from + i));
    if (i < n) {
        const __mmask16 m = LaneMask16(n - i);
        _mm512_mask_storeu_epi32(to + i, m, _mm512_maskz_loadu_epi32(m, from + i));
    }
}

void StreamCopyAvx512(std::uint32_t* to, const std::uint32_t* from, std::size_t n) {
    std::size_t i = 0;
    // Pixels up to a 16-byte boundary, to a whole line, whole lines, and the rest.
    for (; i < n && (reinterpret_cast<std::uintptr_t>(to + i) & 15) != 0; ++i)
        _mm_stream_si32(reinterpret_cast<int*>(to + i), int(from[i]));
    for (; i + 4 <= n && (reinterpret_cast<std::uintptr_t>(to + i) & 63) != 0; i += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    for (; i + 16 <= n; i += 16) _mm512_stream_si512(reinterpret_cast<__m512i*>(to + i), _mm512_loadu_si512(from + i));
    for (; i + 4 <= n; i += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    for (; i < n; ++i) _mm_stream_si32(reinterpret_cast<int*>(to + i), int(from[i]));
}

}  // namespace orvalis::kernel
