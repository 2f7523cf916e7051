/*
 * Feeds the run's pictures to a GIF encoder whose bytes go straight into out_. Add takes a
 * deferred painting where the world offers one and otherwise paints at once; Finish closes the
 * animation.
 */
#include "steer/outputs/gif_output.h"

#include "steer/picture_painting.h"
#include "files/message.h"

namespace orvalis {

TGifOutput::TGifOutput(files::TOutput& out, int delayMs)
    : out_(out), delayMs_(delayMs), encoder_([this](std::string_view b) { return out_.Write(b); }, GifThreads()) {}

bool TGifOutput::Add(std::int64_t frame, TWorld& world, TImage& picture) {
    lastAdded_ = frame;
    // The delay follows from the number of frames already in the GIF, not from the run's frame
    // number.
    const int delay = GifDelay(encoder_.Frames(), delayMs_);
    // Where the picture is painted afresh, an encoding thread paints it, and the
    // frame loop goes on at once.
    if (std::unique_ptr<TPicturePainting> painting = world.PictureAsPainting())
        return encoder_.AddFrame(picture.Width, picture.Height, std::move(painting), delay);
    world.PaintPicture();
    return encoder_.AddFrame(picture.Picture(), delay);
}

bool TGifOutput::Finish(std::int64_t lastFrame, TWorld& world, TImage& picture) {
    // lastAdded_ keeps a last frame that was already added from appearing twice.
    if (lastAdded_ != lastFrame && !Add(lastFrame, world, picture)) return false;
    return encoder_.Finish();
}

std::string TGifOutput::Error() const {
    if (encoder_.Error().empty()) return out_.Error();
    return "cannot write " + files::Quoted(out_.Path()) + ": " + encoder_.Error();
}

}  // namespace orvalis
