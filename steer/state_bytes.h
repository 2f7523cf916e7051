// Little-endian bytes for the state file: a writer that appends and a reader that
// never reads past its end.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace orvalis::state {

class TByteWriter {
public:
    std::string Bytes;

    void U8(std::uint8_t v) { Bytes.push_back(char(v)); }
    void U32(std::uint32_t v) { Put(v, 4); }
    void U64(std::uint64_t v) { Put(v, 8); }
    void I32(std::int32_t v) { U32(std::uint32_t(v)); }
    void I64(std::int64_t v) { U64(std::uint64_t(v)); }
    void F64(double v) { U64(std::bit_cast<std::uint64_t>(v)); }
    void Raw(std::string_view s) { Bytes.append(s); }
    // Writes v over the 8 bytes at offset.
    void PatchU64(std::size_t offset, std::uint64_t v) {
        for (int i = 0; i < 8; ++i) Bytes[offset + std::size_t(i)] = char(std::uint8_t(v >> (8 * i)));
    }

private:
    void Put(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) Bytes.push_back(char(std::uint8_t(v >> (8 * i))));
    }
};

// Reads from a span of bytes; a read past its end gives zero and sets Short.
class TByteReader {
public:
    explicit TByteReader(std::string_view bytes) : bytes_(bytes) {}

    bool Short = false;
    std::size_t Left() const { return bytes_.size() - at_; }
    std::size_t At() const { return at_; }

    std::uint8_t U8() { return std::uint8_t(Get(1)); }
    std::uint32_t U32() { return std::uint32_t(Get(4)); }
    std::uint64_t U64() { return Get(8); }
    std::int32_t I32() { return std::int32_t(U32()); }
    std::int64_t I64() { return std::int64_t(U64()); }
    double F64() { return std::bit_cast<double>(U64()); }
    std::string_view Raw(std::size_t n) {
        if (n > Left()) {
            Short = true;
            at_ = bytes_.size();
            return {};
        }
        const std::string_view s = bytes_.substr(at_, n);
        at_ += n;
        return s;
    }

private:
    std::uint64_t Get(int n) {
        if (std::size_t(n) > Left()) {
            Short = true;
            at_ = bytes_.size();
            return 0;
        }
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) v |= std::uint64_t(std::uint8_t(bytes_[at_ + std::size_t(i)])) << (8 * i);
        at_ += std::size_t(n);
        return v;
    }

    std::string_view bytes_;
    std::size_t at_ = 0;
};

}  // namespace orvalis::state
