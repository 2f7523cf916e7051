// A dynamic array as the model's objects hold one: empty at first, given a length by
// SetLength, which keeps the entries it already has. Setting the length it has costs
// nothing, and shrinking keeps the storage for a later growth.
#pragma once

#include <cstddef>
#include <vector>

namespace orvalis {

template <typename T>
class TDynArray {
public:
    std::size_t Length() const { return items_.size(); }
    void SetLength(std::size_t n) {
        if (n != items_.size()) items_.resize(n);
    }
    T& operator[](std::size_t i) { return items_[i]; }
    const T& operator[](std::size_t i) const { return items_[i]; }
    T* Data() { return items_.data(); }
    const T* Data() const { return items_.data(); }
    bool operator==(const TDynArray&) const = default;

private:
    std::vector<T> items_;
};

}  // namespace orvalis
