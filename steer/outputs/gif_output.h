// The run's pictures as an animated GIF: the one the run starts from, every K-th
// frame's (counted from frame 0 of the whole run) and the last one's, each painted
// whole and encoded as it is made. Where the world can give its picture as what
// paints it, an encoding thread paints it, and the world's own picture is left as
// a run without a GIF leaves it.
#pragma once

#include <cstdint>
#include <string>

#include "files/gif_encoder.h"
#include "steer/world.h"
#include "files/output_set.h"

namespace orvalis {

class TGifOutput {
public:
    TGifOutput(files::TOutput& out, std::int64_t every, int delayMs);

    // The picture after frame (the run's first one included) when it is due.
    bool After(std::int64_t frame, bool first, TWorld& world, TImage& picture);
    // The last frame's picture, unless it is in already, and the end of the GIF.
    bool Finish(std::int64_t lastFrame, TWorld& world, TImage& picture);
    // What went wrong, naming the file.
    std::string Error() const;

private:
    bool Add(std::int64_t frame, TWorld& world, TImage& picture);

    files::TOutput& out_;
    std::int64_t every_;
    int delayMs_;
    TGifEncoder encoder_;
    std::int64_t lastAdded_ = -1;
};

}  // namespace orvalis
