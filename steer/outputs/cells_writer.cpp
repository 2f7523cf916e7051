/*
 * Builds the grid's text in one string, converting each choice in a small stack buffer.
 */
#include "steer/outputs/cells_writer.h"

#include <charconv>

namespace orvalis {

std::string CellsText(const TWorld& world) {
    std::string out;
    // Three bytes hold a two-digit index and its separator; longer ones just make the string grow.
    out.reserve(std::size_t(world.RowCount) * std::size_t(world.ColCount) * 3);
    for (int row = 0; row < world.RowCount; ++row) {
        const auto cells = world.Cells()[row];
        for (std::size_t col = 0; col < cells.size(); ++col) {
            if (col > 0) out += ',';
            char buf[16];
            const auto r = std::to_chars(buf, buf + sizeof buf, cells[col].ChosenMarkt);
            out.append(buf, r.ptr);
        }
        out += '\n';
    }
    return out;
}

}  // namespace orvalis
