// The kernel body's passes over a job's rows (included by kernel_body.h): the
// measuring and choosing kernel, the chooser from the distances kept, and the pixel
// writers, each written once against a lane layer L.
#pragma once

#include <cstddef>
#include <cstdint>

#include "steer/fast/frame_kernel.h"

namespace orvalis::kernel {
namespace {

// A cell's distances, from whole numbers (unsigned) in `from`, written past the
// caches to `out` (16-byte aligned) in whole cache lines where they fill them;
// through `doubles` (64-byte aligned).
template <class L>
void StreamRow(double* out, const std::int32_t* from, int count, double* doubles) {
    for (int k = 0; k < count; k += L::kLanes) L::StoreDoubles(doubles + k, L::Load(from + k));
    int i = 0;
    // Pairs up to the first whole line, whole lines, then pairs and the last one.
    for (; i + 2 <= count && (reinterpret_cast<std::uintptr_t>(out + i) & 63) != 0; i += 2)
        _mm_stream_pd(out + i, _mm_load_pd(doubles + i));
    for (; i + 8 <= count; i += 8) L::StreamLine(out + i, doubles + i);
    for (; i + 2 <= count; i += 2) _mm_stream_pd(out + i, _mm_load_pd(doubles + i));
    if (i < count) {
        long long bits;
        __builtin_memcpy(&bits, doubles + i, sizeof bits);
        _mm_stream_si64(reinterpret_cast<long long*>(out + i), bits);
    }
}

// One job of the measuring and choosing kernel (TJob), row by row and run by run.
template <class L>
class TKernelRun {
public:
    static constexpr int kLanes = L::kLanes;

    explicit TKernelRun(const TJob& job)
        : job_(job), count_(job.marketCount), cols_(job.cols), lastCentre_(std::int32_t(GridCentre(job.cols - 1))),
          fahrtKost_(L::Set(float(job.fahrtKost))), decide_(job.decide && job.marketCount <= kDecideMarkets),
          stream_(L::kStreams && job.stream), padded_(StreamPadding(job.marketCount)),
          rows_(static_cast<std::int32_t*>(job.space)) {
        for (int b = 0; b < kKindBlocks && b * kLanes < count_; ++b) kinds_[b] = BlockKind(job, b * kLanes, kLanes);
        if (stream_) doubles_ = reinterpret_cast<double*>(rows_ + kLanes * padded_);
    }

    void Rows() {
        for (int row = job_.rowBegin; row < job_.rowEnd; ++row) {
            const std::int32_t cy = std::int32_t(GridCentre(row));
            // The whole row first: where one market has it all, that is all there is to do.
            if (decide_ && WholeRow(row, cy)) continue;
            for (int first = 0; first < cols_; first += kLanes) Cells(row, cy, first);
        }
        if (stream_) _mm_sfence();
    }

private:
    std::int32_t* RowChosen(int row) const { return job_.chosen + std::size_t(row) * std::size_t(cols_); }

    bool WholeRow(int row, std::int32_t cy) {
        bounds_.Fill(job_, cy);
        const int market = DecideRun<L>(bounds_, std::int32_t(GridCentre(0)), lastCentre_, fahrtKost_).market;
        if (market < 0) return false;
        ChooseAll<L>(RowChosen(row), cols_, market);
        if (job_.rowMarket) job_.rowMarket[row] = market;
        return true;
    }

    // The run of cells from `first` on.
    void Cells(int row, std::int32_t cy, int first) {
        const int cells = cols_ - first < kLanes ? cols_ - first : kLanes;
        const std::size_t cell0 = std::size_t(row) * std::size_t(cols_) + std::size_t(first);
        // The run chosen whole, or from the markets that may be the choice: the
        // bounds of kLanes runs at a time.
        const int lane = (first / kLanes) % kLanes;
        if (decide_ && lane == 0) runs_.Fill(bounds_, count_, first, lastCentre_, fahrtKost_);
        if (decide_ && runs_.market[lane] >= 0) {
            ChooseAll<L>(job_.chosen + cell0, cells, runs_.market[lane]);
            return;
        }
        // Lanes past the row's end measure its last cell again.
        const std::int32_t firstX = std::int32_t(GridCentre(first));
        const typename L::I cx = L::Min(L::Add(L::Set(firstX), L::Ramp(kGridSpacing)), L::Set(lastCentre_));
        const TRun<L> run(cx, firstX);
        const TRunJob<L> r{job_, run, cx, cy, fahrtKost_, kinds_};
        TBest<L> best;
        if (decide_)
            TakeCandidates(r, runs_.Candidates(lane), best);
        else
            MeasureAll(r, cell0, cells, best);
        StoreChoices(job_.chosen + cell0, cells, best);
    }

    // Every market measured from the run's cells, their distances kept.
    void MeasureAll(const TRunJob<L>& r, std::size_t cell0, int cells, TBest<L>& best) {
        double* const* const out = job_.dist + cell0;
        if constexpr (L::kPairs) {
            if (count_ > kLanes && count_ <= kLanes + kLanes / 2) {
                typename L::I a[kLanes], b[kLanes / 2];
                // In market order, as best takes them.
                const bool farFirst = MeasureBlock(r, 0, kLanes, a, best);
                const bool far = MeasureBlock(r, kLanes, count_ - kLanes, b, best) || farFirst;
                L::StorePair(out, cells, count_ - kLanes, far, a, b);
                return;
            }
        }
        for (int k = 0; k < count_; k += kLanes) {
            const int markets = count_ - k < kLanes ? count_ - k : kLanes;
            if (markets <= kLanes / 2) {
                typename L::I a[kLanes / 2];
                Keep(out, k, cells, markets, MeasureBlock(r, k, markets, a, best), a);
            } else {
                typename L::I a[kLanes];
                Keep(out, k, cells, markets, MeasureBlock(r, k, markets, a, best), a);
            }
        }
        if constexpr (L::kStreams) {
            if (stream_)
                for (int c = 0; c < cells; ++c)
                    StreamRow<L>(out[c], rows_ + std::size_t(c) * padded_, count_, doubles_);
        }
    }

    // A block's distances to the cells' rows, or, streaming, kept until the run is
    // done and then each cell's row written out whole.
    template <int N>
    void Keep(double* const* out, int k, int cells, int markets, bool far, typename L::I (&n)[N]) {
        if constexpr (L::kStreams) {
            if (stream_) {
                L::KeepBlock(rows_, padded_, std::size_t(k), cells, n);
                return;
            }
        }
        L::StoreBlock(out, std::size_t(k), cells, markets, far, n);
    }

    const TJob& job_;
    const int count_, cols_;
    const std::int32_t lastCentre_;
    const typename L::F fahrtKost_;
    const bool decide_, stream_;
    const std::size_t padded_;
    std::int32_t* const rows_;
    double* doubles_ = nullptr;
    std::uint8_t kinds_[kKindBlocks] = {};
    TDecideRow<L> bounds_;
    TLaneRunsBounds<L> runs_;
};

template <class L>
void RunLanes(const TJob& job) {
    TKernelRun<L>(job).Rows();
}

// Chosen for the job's rows from the single-precision distances known, as RunLanes
// chooses (so with the same results).
template <class L>
void ChooseKnownLanes(const TJob& job) {
    const int count = job.marketCount, cols = job.cols;
    const typename L::F fahrtKost = L::Set(float(job.fahrtKost));
    for (int row = job.rowBegin; row < job.rowEnd; ++row) {
        const float* const known = job.known + std::size_t(row) * std::size_t(count) * job.knownStride;
        for (int first = 0; first < cols; first += L::kLanes) {
            const int cells = cols - first < L::kLanes ? cols - first : L::kLanes;
            TBest<L> best;
            for (int j = 0; j < count; ++j)
                best.Take(L::Set(job.priceSingle[j]), fahrtKost,
                          L::LoadU(known + std::size_t(j) * job.knownStride + std::size_t(first)), j);
            StoreChoices(job.chosen + std::size_t(row) * std::size_t(cols) + std::size_t(first), cells, best);
        }
    }
}

// The pixel writers: p[0 .. n) := value, and to[0 .. n) := from[0 .. n).
template <class L>
void FillLanes(std::uint32_t* p, std::size_t n, std::uint32_t value) {
    std::int32_t* const q = reinterpret_cast<std::int32_t*>(p);
    const typename L::I v = L::Set(std::int32_t(value));
    std::size_t i = 0;
    for (; i + L::kLanes <= n; i += L::kLanes) L::StoreU(q + i, v);
    if (i < n) L::StoreFirst(q + i, n - i, v);
}

template <class L>
void CopyLanes(std::uint32_t* to, const std::uint32_t* from, std::size_t n) {
    std::int32_t* const q = reinterpret_cast<std::int32_t*>(to);
    const std::int32_t* const f = reinterpret_cast<const std::int32_t*>(from);
    std::size_t i = 0;
    for (; i + L::kLanes <= n; i += L::kLanes) L::StoreU(q + i, L::LoadU(f + i));
    if (i < n) L::StoreFirst(q + i, n - i, L::LoadFirst(f + i, n - i));
}

}  // namespace
}  // namespace orvalis::kernel
