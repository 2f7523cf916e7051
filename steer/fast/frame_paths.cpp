// The frame's paths: one table of what each runs (its kernels and pixel writers),
// which processors have it, and what the environment chooses.
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "steer/fast/frame_draw.h"
#include "steer/fast/frame_fast.h"
#include "steer/fast/frame_kernel.h"
#include "steer/fast/frame_parts.h"

namespace orvalis {
namespace {

// One row per path. The function pointers may lead to code the processor cannot execute, so
// supported has to be asked before the others are called.
struct TPathEntry {
    TFramePath path;
    const char* name;  // as ORVALIS_FRAME_PATH names it
    bool (*supported)();
    void (*run)(const kernel::TJob&);
    void (*chooseKnown)(const kernel::TJob&);
    TRowWriter writer, streamingWriter;
};

bool Always() { return true; }
bool HasAvx2() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"); }
// The processor reports each of these AVX-512 subsets separately, so one missing flag rules the
// path out.
bool HasAvx512() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("popcnt");
}

using P = TFramePath;
namespace k = kernel;
// clang-format off
const TPathEntry kPaths[] = {
    {P::Portable, "portable", Always, k::RunPortable, k::ChooseKnownPortable,
     {k::FillPortable, k::CopyPortable, k::CopyPortable}, {k::FillPortable, k::CopyPortable, k::CopyPortable}},
    {P::Avx2, "avx2", HasAvx2, k::RunAvx2, k::ChooseKnownAvx2,
     {k::FillAvx2, k::CopyAvx2, k::CopyAvx2}, {k::FillAvx2, k::CopyAvx2, k::CopyAvx2}},
    {P::Avx512, "avx512", HasAvx512, k::RunAvx512, k::ChooseKnownAvx512,
     {k::FillAvx512, k::CopyAvx512, k::CopyAvx512}, {k::FillAvx512, k::CopyAvx512, k::StreamCopyAvx512}},
};
// clang-format on
constexpr int kPathCount = int(sizeof kPaths / sizeof kPaths[0]);

// Indexes by the enumerator's number without a bounds check, so the rows of kPaths must stand in
// the order of TFramePath.
const TPathEntry& Entry(TFramePath path) { return kPaths[int(path)]; }

// The text of an environment variable, and whether it is set.
std::pair<bool, std::string> Environment(const char* name) {
    const char* text = std::getenv(name);
    // The flag tells an unset variable from one set to empty text, which the string alone could
    // not.
    return {text != nullptr, text ? text : ""};
}

// The path ORVALIS_FRAME_PATH names, if the processor has it.
std::optional<TFramePath> PathFromEnvironment() {
    const auto [set, name] = Environment("ORVALIS_FRAME_PATH");
    if (!set) return std::nullopt;
    // The name must match exactly, case included. A known name the processor cannot run ends like
    // an unknown one, with no path.
    for (const TPathEntry& e : kPaths)
        if (name == e.name && e.supported()) return e.path;
    return std::nullopt;
}

std::optional<TFrameThreads> ThreadsFromEnvironment() {
    const auto [set, text] = Environment("ORVALIS_FRAME_THREADS");
    if (set && text == "1") return TFrameThreads::One;
    if (set && text == "2") return TFrameThreads::Two;
    return std::nullopt;
}

}  // namespace

// Entry relies on these numbers. The assertion checks the enumerators, not the rows, so a change
// to kPaths has to keep the order itself.
static_assert(int(TFramePath::Portable) == 0 && int(TFramePath::Avx2) == 1 && int(TFramePath::Avx512) == 2,
              "the table holds the paths in their order");

const char* FramePathName(TFramePath path) { return Entry(path).name; }

// The range is tested first, so Entry is not asked for a row past the table's end.
bool FramePathSupported(TFramePath path) { return int(path) < kPathCount && Entry(path).supported(); }

TFramePath BestFramePath() {
    // Goes from the last row down, so a later row wins where several are supported: a new path's
    // place in the table is also its rank. Row 0 needs no test, being the fallback.
    for (int p = kPathCount - 1; p > 0; --p)
        if (kPaths[p].supported()) return kPaths[p].path;
    return TFramePath::Portable;
}

TFastFrameOptions FastFrameOptionsFromEnvironment() {
    TFastFrameOptions o;
    // A name that is unknown or unsupported falls back to the best path without a word here;
    // RejectedFramePath gives the caller the text to report.
    o.Path = PathFromEnvironment().value_or(BestFramePath());
    o.Threads = ThreadsFromEnvironment().value_or(TFrameThreads::Choose);
    return o;
}

// With "avx512" set on a processor that has only AVX2, this returns "avx512" while the options
// hold the AVX2 path. The result is empty when the variable is unset or was accepted.
std::string RejectedFramePath() {
    const auto [set, text] = Environment("ORVALIS_FRAME_PATH");
    return set && !PathFromEnvironment() ? text : std::string();
}

std::string RejectedFrameThreads() {
    const auto [set, text] = Environment("ORVALIS_FRAME_THREADS");
    return set && !ThreadsFromEnvironment() ? text : std::string();
}

const char* FastConditionName(TFastCondition condition) {
    switch (condition) {
        case TFastCondition::Met: return "met";
        case TFastCondition::NoMarkets: return "no markets";
        case TFastCondition::ForeignCanvas: return "not OffScreen's canvas";
        case TFastCondition::PenNotSolid: return "pen not solid";
        case TFastCondition::CellOffGrid: return "a cell off the grid";
        case TFastCondition::NoCells: return "no cells";
        case TFastCondition::TransportOutOfRange: return "transport factor out of range";
        case TFastCondition::MarketOutOfReach: return "a market out of reach";
        case TFastCondition::PriceOutOfRange: return "a price out of range";
    }
    // Reached only by a value outside the cases above; without a default label, compilers can warn
    // of an enumerator left unnamed.
    return "?";
}

void RunKernel(TFramePath path, const kernel::TJob& job) { Entry(path).run(job); }

// Only the AVX-512 row has a different streaming writer, its last function being StreamCopyAvx512;
// for the other paths stream changes nothing.
TRowWriter RowWriter(TFramePath path, bool stream) {
    return stream ? Entry(path).streamingWriter : Entry(path).writer;
}

namespace fast {

// Gives back the path it was handed, which ChooseRows records in the share as the kernel that ran.
// Support is not checked here, so the path must have been found supported before.
TFramePath RunRows(TFramePath path, const kernel::TJob& job) {
    Entry(path).run(job);
    return path;
}

TFramePath ChooseFromKept(TFramePath path, const kernel::TJob& job) {
    Entry(path).chooseKnown(job);
    return path;
}

}  // namespace fast
}  // namespace orvalis
