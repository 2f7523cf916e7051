// The grid of location cells, Cells[row][col], with every cell in one block of
// storage, row by row.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "model/cell.h"

namespace orvalis {

class TCellGrid {
public:
    // Gives the grid its shape; no cell exists yet.
    void SetShape(int rows, int cols) {
        rows_ = rows;
        cols_ = cols;
        cells_.clear();
    }
    // Creates every cell, all fields zero.
    void CreateAll() {
        cells_.clear();
        cells_.resize(std::size_t(rows_) * std::size_t(cols_));
    }
    // Frees every cell; the grid keeps its shape.
    void FreeAll() {
        cells_.clear();
        cells_.shrink_to_fit();
    }

    int Rows() const { return rows_; }
    int Cols() const { return cols_; }
    bool Alive() const { return !cells_.empty(); }

    std::span<TCell> operator[](int row) {
        return {cells_.data() + std::size_t(row) * std::size_t(cols_), std::size_t(cols_)};
    }
    std::span<const TCell> operator[](int row) const {
        return {cells_.data() + std::size_t(row) * std::size_t(cols_), std::size_t(cols_)};
    }
    // Every cell, row by row.
    std::span<TCell> All() { return cells_; }
    std::span<const TCell> All() const { return cells_; }

private:
    int rows_ = 0;
    int cols_ = 0;
    std::vector<TCell> cells_;
};

}  // namespace orvalis
