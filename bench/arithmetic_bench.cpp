// The arithmetic's fingerprint (platform/arithmetic.h), computed anew: on one thread
// and on the four a program takes at most. The aim: well under 0.1 s on four.
#include <benchmark/benchmark.h>

#include "platform/arithmetic.h"
#include "platform/rtl.h"

namespace {

void BM_Fingerprint(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(orvalis::ComputeArithmetic(orvalis::Power, int(state.range(0))));
}
BENCHMARK(BM_Fingerprint)->Name("arithmetic/fingerprint")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
