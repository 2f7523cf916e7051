// An animated GIF made frame by frame from bitmaps, each frame encoded and handed on
// as it comes, so that memory does not grow with the number of frames.
//
// The first frame is stored whole; every later one only as the rectangle in which it
// differs from the frame before, with the pixels that stay the same transparent, so
// a still picture costs a few bytes per frame. Each frame carries a colour table of
// its own with the colours it uses; a GIF holds every picture of up to 256 colours
// exactly, as long as no later frame brings more than 255 in its rectangle. The animation loops forever.
//
// An encoder with worker threads encodes several frames at once (a frame needs only
// its picture and the one before) and hands them on in order; a bounded number wait,
// so memory stays bounded. The same frames give the same bytes, on any number of
// threads.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/bitmap.h"
#include "files/gif_frame.h"
#include "files/gif_picture.h"

namespace orvalis {

class TGifEncoder {
public:
    // Where the bytes go; false stops the encoder (Error() then is empty: the
    // writer knows why).
    using TWrite = std::function<bool(std::string_view)>;

    // threads: 0 encodes each frame in AddFrame; more encodes on that many threads,
    // and a frame's refusal shows at a later AddFrame or at Finish.
    explicit TGifEncoder(TWrite write, int threads = 0);
    ~TGifEncoder();
    TGifEncoder(const TGifEncoder&) = delete;
    TGifEncoder& operator=(const TGifEncoder&) = delete;

    // Adds the picture as the next frame, shown for delay hundredths of a second
    // (0 ... 65535); the picture may change once this returns. The first frame fixes
    // the animation's size; a later picture of another size, or a frame with too many
    // colours, is refused with Error().
    bool AddFrame(const TBitmap& picture, int delay);
    // The same for the picture that painting paints, width x height pixels, which a
    // thread paints later: handing it on costs the caller only what painting holds.
    bool AddFrame(int width, int height, std::unique_ptr<const TGifPainting> painting, int delay);
    // Ends the animation; at least one frame must have been added.
    bool Finish();

    std::int64_t Frames() const { return frames_; }
    const std::string& Error() const { return error_; }

private:
    using TPicture = std::shared_ptr<TGifPicture>;
    struct TJob {
        TPicture Before, Now;  // Before empty for the first frame
        const TPixel* Staged = nullptr;  // the staged copy Now is still to be numbered from
        std::unique_ptr<const TGifPainting> Painting;  // or what paints the picture still to be numbered
        int Delay = 0;
        bool Done = false, Ok = false;
        std::string Bytes, Error;
    };

    bool Fail(std::string what);
    // The next frame's job, its picture not yet taken; null where the frame is refused.
    std::shared_ptr<TJob> NewJob(int width, int height, int delay);
    // Encodes the job here and hands it on, for an encoder without threads.
    bool EncodeHere(TJob& job);
    // Queues the job for the threads to number and encode.
    bool Queue(const std::shared_ptr<TJob>& job);
    // Numbers the colours of the oldest picture waiting, with lock held on entry and
    // on return.
    void NumberNext(std::unique_lock<std::mutex>& lock);
    // Returns once at most keep staged copies wait to be numbered.
    void ReleasePicture(std::size_t keep);
    // Keeps the picture as the job's, from its staged copy or painted; one at a time,
    // as colours_ and painted_ are only its.
    void Take(TJob& job, const TPixel* from);
    void TakePainted(TJob& job);
    bool Write(std::string_view bytes);
    void Encode(TJob& job, TGifFrameCoder& coder) const;
    // Hands on the finished frames at the front; where more than keep remain, waits
    // until they do, encoding or numbering meanwhile what no thread has taken.
    bool Drain(std::size_t keep);
    // With lock held: encodes or numbers a frame no thread has taken, else waits for
    // a frame to be done or to be numbered. Whether it did something.
    bool HelpOrWait(std::unique_lock<std::mutex>& lock);
    void Work();
    // Whether a thread finds something to do: a picture to number or a frame to encode.
    bool WorkWaits() const;
    // With lock held, by a thread that has just taken its work: wakes a sleeping one
    // where more waits.
    void WakeForTheRest();

    TWrite write_;
    int width_ = 0, height_ = 0;
    std::int64_t frames_ = 0;
    bool failed_ = false;
    std::string error_;
    TPicture last_;  // the frame before
    std::shared_ptr<TGifColours> colours_;  // the table the pictures are numbered in
    std::vector<TPicture> spare_;  // pictures no frame needs any more, to be filled again
    TGifFrameCoder coder_;  // the caller's: without threads, or while it waits for them
    TBitmap painted_;       // where a job's painting paints

    std::mutex mutex_;
    std::condition_variable workReady_, jobDone_, numbered_;
    // The last pictures' copies, until they are numbered: two, so that a frame need
    // not wait for the one before.
    std::array<std::vector<TPixel>, 2> staged_;
    std::size_t nextStaged_ = 0;
    std::deque<std::shared_ptr<TJob>> unnumbered_;  // pictures no thread has begun to number, oldest first
    bool numbering_ = false;                        // the oldest is being numbered
    std::size_t stagedWaiting_ = 0;                 // staged copies not yet numbered
    std::deque<std::shared_ptr<TJob>> queue_;    // every frame not yet handed on, in order
    std::deque<std::shared_ptr<TJob>> waiting_;  // those no thread has taken
    bool stopping_ = false;
    std::size_t sleeping_ = 0;  // threads waiting for work
    std::vector<std::thread> threads_;
};

// The delay of frame number index (from 0) of an animation shown at ms milliseconds
// per frame, in hundredths of a second: each frame starts at the nearest hundredth
// (ties to even) of index x ms, so that the frames keep ms on average.
int GifDelay(std::int64_t index, int ms);

// The encoding threads a recording may use beside the threads that make the frames:
// half the cores this process may use (UsableCores), 1 to 8; none on one core.
int GifThreads();

}  // namespace orvalis
