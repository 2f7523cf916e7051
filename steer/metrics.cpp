#include "steer/metrics.h"

namespace orvalis {

TMetrics Measure(const TWorld& world) {
    TMetrics m;
    const std::int64_t cells = std::int64_t(world.RowCount) * world.ColCount;
    std::int64_t top = -1;
    // Squares of counts of at most 2^32 cells, summed over at most a few hundred
    // markets: exact in 128 bits, converted once.
    unsigned __int128 squares = 0;
    long double priced = 0.0L;
    for (std::size_t i = 0; i < world.MarktList.size(); ++i) {
        const TAgent& market = *world.MarktList[i];
        const std::int64_t c = std::int64_t(market.Customers) - 1;
        if (c > 0) ++m.Survivors;
        if (c > top) {
            top = c;
            m.TopMarket = std::int32_t(i);
        }
        squares += static_cast<unsigned __int128>(c * c);
        priced += static_cast<long double>(market.Price) * static_cast<long double>(c);
    }
    if (cells == 0) return m;
    const unsigned __int128 cells2 = static_cast<unsigned __int128>(cells) * static_cast<unsigned __int128>(cells);
    m.TopShare = double(top) / double(cells);
    m.Hhi = double(squares) / double(cells2);
    m.MeanPrice = double(priced / static_cast<long double>(cells));
    return m;
}

}  // namespace orvalis
