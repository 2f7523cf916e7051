// Rows of text on their way to a sink: held back and written in pieces of about
// 64 KiB, so that a long run makes few writes.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "files/sink.h"

namespace orvalis::files {

class TRowBuffer {
public:
    TRowBuffer(TSink& sink, std::string header) : sink_(sink), text_(std::move(header)) {}

    // False once the sink has failed: nothing more is taken.
    bool Ok() const { return ok_; }
    // Where the next row is appended.
    std::string& Text() { return text_; }
    // After a row: writes what is held back once it is large enough; Ok().
    bool RowDone() { return text_.size() < kFlushAt || Flush(); }
    // Writes what is held back; Ok().
    bool Flush() {
        if (ok_ && !text_.empty()) ok_ = sink_.Write(text_);
        text_.clear();
        return ok_;
    }

private:
    static constexpr std::size_t kFlushAt = std::size_t(1) << 16;
    TSink& sink_;
    std::string text_;
    bool ok_ = true;
};

}  // namespace orvalis::files
