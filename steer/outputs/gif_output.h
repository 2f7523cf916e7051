// The run's pictures as an animated GIF: every K-th frame's (counted from frame 0 of
// the whole run, so the one a run starts from only where it is one of them; the run
// says which, TRunPlan::GifEvery) and the last one's, each painted whole and encoded
// as it is made. Where the world can give its picture as what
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
    TGifOutput(files::TOutput& out, int delayMs);

    // The picture after frame.
    bool Add(std::int64_t frame, TWorld& world, TImage& picture);
    // The last frame's picture, unless it is in already, and the end of the GIF.
    bool Finish(std::int64_t lastFrame, TWorld& world, TImage& picture);
    // What went wrong, naming the file.
    std::string Error() const;

private:
    files::TOutput& out_;
    int delayMs_;
    TGifEncoder encoder_;
    std::int64_t lastAdded_ = -1;
};

}  // namespace orvalis
