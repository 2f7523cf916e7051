/*
 * Records pictures into a GIF between Open and Finish. The encoder writes through out_, which
 * belongs to outputs_, so the three are set up and dropped together, and out_ doubles as the sign
 * that a recording is open.
 */
#include "steer/outputs/gif_recording.h"

#include "files/exit_status.h"

namespace orvalis {

bool TGifRecording::Open(const std::string& path) {
    encoder_.reset();
    out_ = nullptr;
    error_.clear();
    outputs_ = std::make_unique<files::TOutputSet>();
    files::TOutput& out = outputs_->Add("--gif", path);
    if (outputs_->Open() != files::kExitDone) {
        error_ = outputs_->Error();
        outputs_.reset();
        return false;
    }
    out_ = &out;
    encoder_.emplace([this](std::string_view bytes) { return out_->Write(bytes); }, GifThreads());
    // No delay in Add is negative, so the first picture starts a new interval.
    intervalMs_ = -1;
    index_ = 0;
    return true;
}

bool TGifRecording::Add(const TBitmap& picture, int intervalMs) {
    if (!IsOpen()) return false;
    const int ms = intervalMs > 0 ? intervalMs : kGifShortestDelayMs;
    if (ms != intervalMs_) {
        intervalMs_ = ms;
        index_ = 0;
    }
    return encoder_->AddFrame(picture, GifDelay(index_++, ms)) || Fail();
}

bool TGifRecording::Finish() {
    if (!IsOpen()) return false;
    // The encoder must finish first, as Commit ends the file. Fail returns false, so a failed step
    // skips the rest.
    const bool done = (encoder_->Finish() || Fail()) && (outputs_->Commit() || Fail());
    if (!done) outputs_->Discard();
    encoder_.reset();
    outputs_.reset();
    out_ = nullptr;
    return done;
}

bool TGifRecording::Fail() {
    // The first reason stays, copied because its source is destroyed in Finish.
    if (error_.empty()) error_ = !encoder_->Error().empty() ? encoder_->Error()
                                 : !out_->Error().empty()   ? out_->Error()
                                                            : outputs_->Error();
    return false;
}

}  // namespace orvalis
