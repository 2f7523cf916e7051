// A recording of the pictures a window shows, frame by frame, as an animated GIF
// written through the tools' safe writer: the frames are encoded as they come into
// the file's temporary, and the file takes its name only when the recording ends.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/bitmap.h"
#include "files/gif_encoder.h"
#include "files/output_set.h"

namespace orvalis {

// The delay of a frame shown as fast as frames come: the shortest viewers honour
// (shorter delays are shown far slower by most of them).
inline constexpr int kGifShortestDelayMs = 20;

class TGifRecording {
public:
    TGifRecording() = default;
    TGifRecording(const TGifRecording&) = delete;
    TGifRecording& operator=(const TGifRecording&) = delete;

    // Opens the file; false with Error() when it cannot be written.
    bool Open(const std::string& path);
    // The picture as the next frame, shown for intervalMs milliseconds (0: as fast as
    // frames come). The frames of one interval keep it on average.
    bool Add(const TBitmap& picture, int intervalMs);
    // Ends the animation and gives the file its name; false with Error().
    bool Finish();

    bool IsOpen() const { return out_ != nullptr; }
    std::int64_t Frames() const { return encoder_ ? encoder_->Frames() : 0; }
    const std::string& Error() const { return error_; }

private:
    bool Fail();

    std::unique_ptr<files::TOutputSet> outputs_;
    files::TOutput* out_ = nullptr;
    std::optional<TGifEncoder> encoder_;
    int intervalMs_ = -1;
    std::int64_t index_ = 0;  // frames since the interval was set
    std::string error_;
};

}  // namespace orvalis
