// The lane operations of the frame's kernel with AVX-512: sixteen cells of a row in
// a vector, masks held in mask registers. Included only by the kernel built for
// AVX-512 (kernel_body.h names what each operation must do); of internal linkage,
// so that nothing compiled here stands in for another build's code.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace orvalis::kernel {
namespace {

struct TLanesAvx512 {
    static constexpr int kLanes = 16;
    // A block holds sixteen markets: none are paired.
    static constexpr bool kPairs = false;
    // Distances may be written past the caches (TJob::stream).
    static constexpr bool kStreams = true;

    using F = __m512;
    using I = __m512i;
    using D = __m512d;
    using M = __mmask16;

    // Floats.
    static F Set(float v) { return _mm512_set1_ps(v); }
    static F Load(const float* p) { return _mm512_load_ps(p); }
    static F LoadU(const float* p) { return _mm512_loadu_ps(p); }
    static void Store(float* p, F v) { _mm512_store_ps(p, v); }
    static F Add(F a, F b) { return _mm512_add_ps(a, b); }
    static F Sub(F a, F b) { return _mm512_sub_ps(a, b); }
    static F Mul(F a, F b) { return _mm512_mul_ps(a, b); }
    // Each takes b where one is NaN.
    static F Min(F a, F b) { return _mm512_min_ps(a, b); }
    static F Max(F a, F b) { return _mm512_max_ps(a, b); }
    static F Sqrt(F a) { return _mm512_sqrt_ps(a); }
    static F Round(F a) { return _mm512_roundscale_ps(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
    static F FloatsOf(I a) { return _mm512_cvtepi32_ps(a); }
    static I Nearest(F a) { return _mm512_cvtps_epi32(a); }
    static I Truncated(F a) { return _mm512_cvttps_epi32(a); }
    static float MinAcross(F v) {
        const __m256 h = _mm256_min_ps(_mm512_castps512_ps256(v), _mm512_extractf32x8_ps(v, 1));
        __m128 m = _mm_min_ps(_mm256_castps256_ps128(h), _mm256_extractf128_ps(h, 1));
        m = _mm_min_ps(m, _mm_movehl_ps(m, m));
        return _mm_cvtss_f32(_mm_min_ss(m, _mm_shuffle_ps(m, m, 1)));
    }

    // Compares (ordered: false where one is NaN) and masks.
    static M Less(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
    static M LessEqual(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_LE_OQ); }
    static M Greater(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
    static M Greater(I a, I b) { return _mm512_cmpgt_epi32_mask(a, b); }
    static M Equal(I a, I b) { return _mm512_cmpeq_epi32_mask(a, b); }
    static M Both(M a, M b) { return M(a & b); }
    static M ButNot(M a, M b) { return M(a & ~b); }
    static unsigned Bits(M m) { return m; }
    // b where m is set, a elsewhere.
    static F Select(M m, F a, F b) { return _mm512_mask_mov_ps(a, m, b); }
    static I Select(M m, I a, I b) { return _mm512_mask_mov_epi32(a, m, b); }

    // Integers.
    static I Set(std::int32_t v) { return _mm512_set1_epi32(v); }
    static I Zero() { return _mm512_setzero_si512(); }
    static I Ramp(std::int32_t s) {
        return _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                  _mm512_set1_epi32(s));
    }
    static I Add(I a, I b) { return _mm512_add_epi32(a, b); }
    static I Sub(I a, I b) { return _mm512_sub_epi32(a, b); }
    static I Mul(I a, I b) { return _mm512_mullo_epi32(a, b); }
    static I Min(I a, I b) { return _mm512_min_epi32(a, b); }
    // a + 1 and a - 1 where m is set.
    static I Up(I a, M m) { return _mm512_mask_add_epi32(a, m, a, _mm512_set1_epi32(1)); }
    static I Down(I a, M m) { return _mm512_mask_sub_epi32(a, m, a, _mm512_set1_epi32(1)); }
    static I Load(const std::int32_t* p) { return _mm512_load_si512(p); }
    static void Store(std::int32_t* p, I v) { _mm512_store_si512(p, v); }
    static void StoreU(std::int32_t* p, I v) { _mm512_storeu_si512(p, v); }
    static I LoadU(const std::int32_t* p) { return _mm512_loadu_si512(p); }
    // The first n lanes (0 <= n <= kLanes), the others 0 and not read or written.
    static M First(std::size_t n) { return n >= 16 ? M(0xFFFF) : M((1u << n) - 1u); }
    static I LoadFirst(const std::int32_t* p, std::size_t n) { return _mm512_maskz_loadu_epi32(First(n), p); }
    static void StoreFirst(std::int32_t* p, std::size_t n, I v) { _mm512_mask_storeu_epi32(p, First(n), v); }

    // Doubles, half of the lanes at a time (h = 0 the first half).
    static D SetD(double v) { return _mm512_set1_pd(v); }
    static void Store(double* p, D v) { _mm512_store_pd(p, v); }
    static D Add(D a, D b) { return _mm512_add_pd(a, b); }
    static D Sub(D a, D b) { return _mm512_sub_pd(a, b); }
    static D Mul(D a, D b) { return _mm512_mul_pd(a, b); }
    static D Div(D a, D b) { return _mm512_div_pd(a, b); }
    static D Max(D a, D b) { return _mm512_max_pd(a, b); }
    static D Sqrt(D a) { return _mm512_sqrt_pd(a); }
    static D Abs(D a) { return _mm512_abs_pd(a); }
    static unsigned LessEqualBits(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ); }
    static __m256i HalfOf(I a, int h) { return h ? _mm512_extracti64x4_epi64(a, 1) : _mm512_castsi512_si256(a); }
    static D DoublesOf(I a, int h) { return _mm512_cvtepi32_pd(HalfOf(a, h)); }
    static I Join(__m256i low, __m256i high) { return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1); }
    // The halves rounded to whole numbers (as the rounding mode has it).
    static I Nearest(D low, D high) { return Join(_mm512_cvtpd_epi32(low), _mm512_cvtpd_epi32(high)); }
    // The low 32 bits of each double's bits.
    static I LowWords(D low, D high) {
        return Join(_mm512_cvtepi64_epi32(_mm512_castpd_si512(low)), _mm512_cvtepi64_epi32(_mm512_castpd_si512(high)));
    }
    static F FloatsOf(D low, D high) {
        return _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(low)), _mm512_cvtpd_ps(high), 1);
    }

    // Rows r[0 .. 16) become columns: afterwards r[c] holds entry c of every row.
    static void Transpose(I (&r)[16]) {
        I q[16];
        for (int g = 0; g < 16; g += 4) {
            // Within 128-bit lanes: lane k of q[g + i] holds rows g .. g + 3 of column 4k + i.
            const I t0 = _mm512_unpacklo_epi32(r[g], r[g + 1]), t1 = _mm512_unpackhi_epi32(r[g], r[g + 1]);
            const I t2 = _mm512_unpacklo_epi32(r[g + 2], r[g + 3]), t3 = _mm512_unpackhi_epi32(r[g + 2], r[g + 3]);
            q[g] = _mm512_unpacklo_epi64(t0, t2);
            q[g + 1] = _mm512_unpackhi_epi64(t0, t2);
            q[g + 2] = _mm512_unpacklo_epi64(t1, t3);
            q[g + 3] = _mm512_unpackhi_epi64(t1, t3);
        }
        for (int i = 0; i < 4; ++i) {
            // Lane k of q[4h + i] goes to lane h of column 4k + i.
            const I a = _mm512_shuffle_i32x4(q[i], q[4 + i], 0x44), b = _mm512_shuffle_i32x4(q[i], q[4 + i], 0xEE);
            const I c = _mm512_shuffle_i32x4(q[8 + i], q[12 + i], 0x44);
            const I d = _mm512_shuffle_i32x4(q[8 + i], q[12 + i], 0xEE);
            r[i] = _mm512_shuffle_i32x4(a, c, 0x88);
            r[4 + i] = _mm512_shuffle_i32x4(a, c, 0xDD);
            r[8 + i] = _mm512_shuffle_i32x4(b, d, 0x88);
            r[12 + i] = _mm512_shuffle_i32x4(b, d, 0xDD);
        }
    }
    // A block of N rows (8 or 16) as columns: t[c] holds entry c of every row, 0
    // past the N rows.
    template <int N>
    static void Columns(const I (&r)[N], I (&t)[16]) {
        for (int i = 0; i < 16; ++i) t[i] = i < N ? r[i] : _mm512_setzero_si512();
        Transpose(t);
    }

    // A block of `markets` markets' distances, [market][cell] in r, to each of
    // `cells` cells' own row at entry k (unsigned: a far market may give one above 2^31).
    template <int N>
    static void StoreBlock(double* const* out, std::size_t k, int cells, int markets, bool, const I (&r)[N]) {
        I t[16];
        Columns(r, t);
        const __mmask8 low = markets >= 8 ? __mmask8(0xFF) : __mmask8((1u << markets) - 1u);
        const __mmask8 high = markets >= 16 ? __mmask8(0xFF) : markets <= 8 ? 0 : __mmask8((1u << (markets - 8)) - 1u);
        for (int c = 0; c < cells; ++c) {
            double* const to = out[c] + k;
            _mm512_mask_storeu_pd(to, low, _mm512_cvtepu32_pd(HalfOf(t[c], 0)));
            if (N > 8) _mm512_mask_storeu_pd(to + 8, high, _mm512_cvtepu32_pd(HalfOf(t[c], 1)));
        }
    }
    // The same kept as whole numbers, cell c's at rows + c * stride + k, all sixteen
    // entries (0 past the block's markets).
    template <int N>
    static void KeepBlock(std::int32_t* rows, std::size_t stride, std::size_t k, int cells, const I (&r)[N]) {
        I t[16];
        Columns(r, t);
        for (int c = 0; c < cells; ++c) _mm512_store_si512(rows + std::size_t(c) * stride + k, t[c]);
    }
    // Sixteen distances from whole numbers (unsigned) as doubles to p (64-byte aligned).
    static void StoreDoubles(double* p, I n) {
        _mm512_store_pd(p, _mm512_cvtepu32_pd(HalfOf(n, 0)));
        _mm512_store_pd(p + 8, _mm512_cvtepu32_pd(HalfOf(n, 1)));
    }
    // A whole cache line of doubles (to 64-byte aligned) past the caches.
    static void StreamLine(double* to, const double* from) { _mm512_stream_pd(to, _mm512_loadu_pd(from)); }
};

}  // namespace
}  // namespace orvalis::kernel
