// The lane operations of the frame's kernel with AVX2: eight cells of a row in a
// vector, masks held as vectors of all-ones lanes. Included only by the kernel built
// for AVX2 (kernel_body.h names what each operation must do); of internal linkage,
// so that nothing compiled here stands in for another build's code.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace orvalis::kernel {
namespace {

struct TLanesAvx2 {
    static constexpr int kLanes = 8;
    // Eight markets and at most four more are stored together, a cell at a time.
    static constexpr bool kPairs = true;
    // Distances are never written past the caches.
    static constexpr bool kStreams = false;

    using F = __m256;   // floats
    using I = __m256i;  // 32-bit integers
    using D = __m256d;  // doubles: half of the lanes
    using M = __m256i;  // a mask: all ones where set

    // Floats.
    static F Set(float v) { return _mm256_set1_ps(v); }
    static F Load(const float* p) { return _mm256_load_ps(p); }
    static F LoadU(const float* p) { return _mm256_loadu_ps(p); }
    static void Store(float* p, F v) { _mm256_store_ps(p, v); }
    static F Add(F a, F b) { return _mm256_add_ps(a, b); }
    static F Sub(F a, F b) { return _mm256_sub_ps(a, b); }
    static F Mul(F a, F b) { return _mm256_mul_ps(a, b); }
    // Each takes b where one is NaN.
    static F Min(F a, F b) { return _mm256_min_ps(a, b); }
    static F Max(F a, F b) { return _mm256_max_ps(a, b); }
    static F Sqrt(F a) { return _mm256_sqrt_ps(a); }
    static F Round(F a) { return _mm256_round_ps(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
    static F FloatsOf(I a) { return _mm256_cvtepi32_ps(a); }
    static I Nearest(F a) { return _mm256_cvtps_epi32(a); }
    static I Truncated(F a) { return _mm256_cvttps_epi32(a); }
    static float MinAcross(F v) {
        __m128 m = _mm_min_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
        m = _mm_min_ps(m, _mm_movehl_ps(m, m));
        return _mm_cvtss_f32(_mm_min_ss(m, _mm_shuffle_ps(m, m, 1)));
    }

    // Compares (ordered: false where one is NaN) and masks.
    static M Less(F a, F b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_LT_OQ)); }
    static M LessEqual(F a, F b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_LE_OQ)); }
    static M Greater(F a, F b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_GT_OQ)); }
    static M Greater(I a, I b) { return _mm256_cmpgt_epi32(a, b); }
    static M Equal(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
    static M Both(M a, M b) { return _mm256_and_si256(a, b); }
    static M ButNot(M a, M b) { return _mm256_andnot_si256(b, a); }
    static unsigned Bits(M m) { return unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(m))); }
    // b where m is set, a elsewhere.
    static F Select(M m, F a, F b) { return _mm256_blendv_ps(a, b, _mm256_castsi256_ps(m)); }
    static I Select(M m, I a, I b) { return _mm256_blendv_epi8(a, b, m); }

    // Integers.
    static I Set(std::int32_t v) { return _mm256_set1_epi32(v); }
    static I Zero() { return _mm256_setzero_si256(); }
    // 0, step, 2 step, ...
    static I Ramp(std::int32_t s) { return _mm256_setr_epi32(0, s, 2 * s, 3 * s, 4 * s, 5 * s, 6 * s, 7 * s); }
    static I Add(I a, I b) { return _mm256_add_epi32(a, b); }
    static I Sub(I a, I b) { return _mm256_sub_epi32(a, b); }
    static I Mul(I a, I b) { return _mm256_mullo_epi32(a, b); }
    static I Min(I a, I b) { return _mm256_min_epi32(a, b); }
    // a + 1 and a - 1 where m is set.
    static I Up(I a, M m) { return _mm256_sub_epi32(a, m); }
    static I Down(I a, M m) { return _mm256_add_epi32(a, m); }
    static I Load(const std::int32_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
    static void Store(std::int32_t* p, I v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }
    static void StoreU(std::int32_t* p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static I LoadU(const std::int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    // The first n lanes (0 <= n <= kLanes), the others 0 and not read or written.
    static M First(std::size_t n) { return _mm256_cmpgt_epi32(_mm256_set1_epi32(int(n)), Ramp(1)); }
    static I LoadFirst(const std::int32_t* p, std::size_t n) { return _mm256_maskload_epi32(p, First(n)); }
    static void StoreFirst(std::int32_t* p, std::size_t n, I v) { _mm256_maskstore_epi32(p, First(n), v); }

    // Doubles, half of the lanes at a time (h = 0 the first half).
    static D SetD(double v) { return _mm256_set1_pd(v); }
    static void Store(double* p, D v) { _mm256_store_pd(p, v); }
    static D Add(D a, D b) { return _mm256_add_pd(a, b); }
    static D Sub(D a, D b) { return _mm256_sub_pd(a, b); }
    static D Mul(D a, D b) { return _mm256_mul_pd(a, b); }
    static D Div(D a, D b) { return _mm256_div_pd(a, b); }
    static D Max(D a, D b) { return _mm256_max_pd(a, b); }
    static D Sqrt(D a) { return _mm256_sqrt_pd(a); }
    static D Abs(D a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
    static unsigned LessEqualBits(D a, D b) { return unsigned(_mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_LE_OQ))); }
    static __m128i HalfOf(I a, int h) { return h ? _mm256_extracti128_si256(a, 1) : _mm256_castsi256_si128(a); }
    static D DoublesOf(I a, int h) { return _mm256_cvtepi32_pd(HalfOf(a, h)); }
    // The halves rounded to whole numbers (as the rounding mode has it).
    static I Nearest(D low, D high) { return _mm256_set_m128i(_mm256_cvtpd_epi32(high), _mm256_cvtpd_epi32(low)); }
    // The low 32 bits of each double's bits.
    static I LowWords(D low, D high) {
        const __m256i pick = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
        const __m128i a = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(low), pick));
        const __m128i b = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(high), pick));
        return _mm256_set_m128i(b, a);
    }
    static F FloatsOf(D low, D high) { return _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low)); }

    // Four distances as doubles: unsigned where a far market may give one above 2^31.
    static D Distances(__m128i n, bool far) {
        if (!far) return _mm256_cvtepi32_pd(n);
        return _mm256_add_pd(_mm256_cvtepi32_pd(_mm_xor_si128(n, _mm_set1_epi32(INT32_MIN))), _mm256_set1_pd(0x1p31));
    }
    // The first `valid` (1 to 4) of four doubles to out, by plain stores: masked
    // stores are slow on some processors.
    static void StoreDistances(double* out, int valid, D d) {
        if (valid >= 4) {
            _mm256_storeu_pd(out, d);
            return;
        }
        const __m128d low = _mm256_castpd256_pd128(d);
        if (valid >= 2) _mm_storeu_pd(out, low);
        if (valid == 1) _mm_store_sd(out, low);
        if (valid == 3) _mm_store_sd(out + 2, _mm256_extractf128_pd(d, 1));
    }

    // Rows r[0 .. 8) become columns: afterwards r[c] holds entry c of every row.
    static void Transpose(I (&r)[8]) {
        I q[8];
        for (int g = 0; g < 8; g += 4) {
            // Within 128-bit lanes: lane k of q[g + i] holds rows g .. g + 3 of column 4k + i.
            const I t0 = _mm256_unpacklo_epi32(r[g], r[g + 1]), t1 = _mm256_unpackhi_epi32(r[g], r[g + 1]);
            const I t2 = _mm256_unpacklo_epi32(r[g + 2], r[g + 3]), t3 = _mm256_unpackhi_epi32(r[g + 2], r[g + 3]);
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
    static void Transpose(I (&r)[4]) {
        const I t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
        const I t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
        r[0] = _mm256_unpacklo_epi64(t0, t2);
        r[1] = _mm256_unpackhi_epi64(t0, t2);
        r[2] = _mm256_unpacklo_epi64(t1, t3);
        r[3] = _mm256_unpackhi_epi64(t1, t3);
    }

    // One cell's distances to five to eight markets, from its column of a block.
    [[gnu::always_inline]] static void StoreCell(double* out, int markets, bool far, I column) {
        _mm256_storeu_pd(out, Distances(HalfOf(column, 0), far));
        StoreDistances(out + 4, markets - 4, Distances(HalfOf(column, 1), far));
    }

    // A block of `markets` markets' distances, [market][cell] in r, to each of
    // `cells` cells' own row at entry k: five to eight markets in eight rows, one to
    // four in four.
    [[gnu::always_inline]] static void StoreBlock(double* const* out, std::size_t k, int cells, int markets, bool far,
                                                  I (&r)[8]) {
        Transpose(r);
        // A whole run with every loop unrolled, so that the columns stay in registers.
        if (cells == kLanes) {
#pragma GCC unroll 8
            for (int c = 0; c < kLanes; ++c) StoreCell(out[c] + k, markets, far, r[c]);
            return;
        }
        for (int c = 0; c < cells; ++c) StoreCell(out[c] + k, markets, far, r[c]);
    }
    [[gnu::always_inline]] static void StoreBlock(double* const* out, std::size_t k, int cells, int markets, bool far,
                                                  I (&r)[4]) {
        Transpose(r);
        if (cells == kLanes) {
#pragma GCC unroll 8
            for (int c = 0; c < kLanes; ++c) StoreDistances(out[c] + k, markets, Distances(HalfOf(r[c & 3], c >= 4), far));
            return;
        }
        for (int c = 0; c < cells; ++c) StoreDistances(out[c] + k, markets, Distances(HalfOf(r[c & 3], c >= 4), far));
    }
    // Two blocks, eight markets in r and `second` more (at most four) in q, stored a
    // cell at a time: each cell's distances go out in one piece.
    [[gnu::always_inline]] static void StorePair(double* const* out, int cells, int second, bool far, I (&r)[8],
                                                 I (&q)[4]) {
        Transpose(r);
        Transpose(q);
        const auto cell = [&](int c) __attribute__((always_inline)) {
            _mm256_storeu_pd(out[c], Distances(HalfOf(r[c], 0), far));
            _mm256_storeu_pd(out[c] + 4, Distances(HalfOf(r[c], 1), far));
            StoreDistances(out[c] + 8, second, Distances(HalfOf(q[c & 3], c >= 4), far));
        };
        if (cells == kLanes) {
#pragma GCC unroll 8
            for (int c = 0; c < kLanes; ++c) cell(c);
            return;
        }
        for (int c = 0; c < cells; ++c) cell(c);
    }
};

}  // namespace
}  // namespace orvalis::kernel
