#include "files/gif_encoder.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/cores.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif


namespace orvalis {

namespace {

// Frames waiting per thread: enough to keep every thread busy while the frames come.
constexpr std::size_t kQueuedPerThread = 2;

// Copies count pixels past the caches: the copy is read later, on another thread,
// and the picture's lines stay in the caller's cache alone, so that painting it over
// again need not take them back from the thread that reads the copy.
void StreamPixels(const TPixel* from, std::size_t count, TPixel* to) {
    std::size_t k = 0;
#if defined(__SSE2__)
    while (k < count && (reinterpret_cast<std::uintptr_t>(to + k) & 15) != 0) to[k] = from[k], ++k;
    for (; k + 4 <= count; k += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k)));
    _mm_sfence();
#endif
    std::memcpy(to + k, from + k, (count - k) * sizeof(TPixel));
}

}  // namespace

TGifEncoder::TGifEncoder(TWrite write, int threads) : write_(std::move(write)) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

TGifEncoder::~TGifEncoder() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        waiting_.clear();
        // A staged copy not yet numbered is not read any more; one being numbered
        // is numbered before the threads end.
        unnumbered_.clear();
    }
    workReady_.notify_all();
    for (std::thread& t : threads_) t.join();
}

bool TGifEncoder::Fail(std::string what) {
    failed_ = true;
    error_ = std::move(what);
    return false;
}

bool TGifEncoder::Write(std::string_view bytes) {
    if (write_(bytes)) return true;
    failed_ = true;
    return false;
}

void TGifEncoder::Encode(TJob& job, TGifFrameCoder& coder) const {
    job.Ok = coder.Encode(*job.Now, job.Before.get(), width_, height_, job.Delay, job.Bytes, job.Error);
}

bool TGifEncoder::WorkWaits() const { return (!unnumbered_.empty() && !numbering_) || !waiting_.empty(); }

void TGifEncoder::WakeForTheRest() {
    // Waking a thread costs the waker tens of microseconds: where more work waits than
    // this thread takes, this thread wakes the next rather than the frame loop.
    if (WorkWaits() && sleeping_ > 0) workReady_.notify_one();
}

void TGifEncoder::Work() {
#if defined(SCHED_BATCH)
    // Encoding is work in the background: a thread woken for it does not take the
    // processor from the frame loop that woke it (where setting this fails, it
    // merely does).
    const sched_param none{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &none);
#endif
    TGifFrameCoder coder;
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        while (!stopping_ && !WorkWaits()) {
            ++sleeping_;
            workReady_.wait(lock);
            --sleeping_;
        }
        if (!unnumbered_.empty() && !numbering_) {
            // Numbering first: the next frame may wait for it.
            NumberNext(lock);
            continue;
        }
        if (waiting_.empty()) return;
        std::shared_ptr<TJob> job = waiting_.front();
        waiting_.pop_front();
        WakeForTheRest();
        lock.unlock();
        Encode(*job, coder);
        lock.lock();
        job->Done = true;
        jobDone_.notify_all();
    }
}

bool TGifEncoder::HelpOrWait(std::unique_lock<std::mutex>& lock) {
    if (!waiting_.empty()) {
        // The frame loop would wait for the threads: it encodes the oldest frame no
        // thread has taken, so that on two cores both encode while the frames wait.
        std::shared_ptr<TJob> job = waiting_.front();
        waiting_.pop_front();
        lock.unlock();
        Encode(*job, coder_);
        lock.lock();
        job->Done = true;
        return true;
    }
    if (!unnumbered_.empty() && !numbering_) {
        NumberNext(lock);
        return true;
    }
    jobDone_.wait(lock);
    return false;
}

bool TGifEncoder::Drain(std::size_t keep) {
    while (!queue_.empty()) {
        std::shared_ptr<TJob> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (queue_.size() > keep) {
                while (!queue_.front()->Done) HelpOrWait(lock);
            } else if (!queue_.front()->Done) {
                return true;
            }
            job = queue_.front();
            queue_.pop_front();
        }
        if (!job->Ok) return Fail(job->Error);
        if (!Write(job->Bytes)) return false;
        // The frames before are handed on: nothing else needs the picture before.
        if (job->Before && job->Before.use_count() == 1) spare_.push_back(std::move(job->Before));
    }
    return true;
}

std::shared_ptr<TGifEncoder::TJob> TGifEncoder::NewJob(int width, int height, int delay) {
    if (failed_) return nullptr;
    if (frames_ == 0) {
        if (width < 1 || height < 1 || width > 65535 || height > 65535)
            return Fail("a GIF picture is 1 to 65535 pixels wide and high"), nullptr;
        width_ = width;
        height_ = height;
        if (!Write(GifHeader(width_, height_))) return nullptr;
    }
    if (width != width_ || height != height_) return Fail("a frame of another size than the first"), nullptr;
    auto job = std::make_shared<TJob>();
    job->Before = last_;
    if (spare_.empty()) spare_.push_back(std::make_shared<TGifPicture>());
    job->Now = std::move(spare_.back());
    spare_.pop_back();
    job->Delay = delay;
    last_ = job->Now;
    ++frames_;
    return job;
}

bool TGifEncoder::EncodeHere(TJob& job) {
    Encode(job, coder_);
    if (job.Before) spare_.push_back(std::move(job.Before));
    return (job.Ok || Fail(job.Error)) && Write(job.Bytes);
}

bool TGifEncoder::Queue(const std::shared_ptr<TJob>& job) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(job);
        unnumbered_.push_back(job);
        if (job->Staged) ++stagedWaiting_;
        // A thread that is awake takes the frame once it is done with its own, unless
        // the frame before still waits to be numbered: then a sleeping one is needed.
        wake = sleeping_ > 0 && (sleeping_ == threads_.size() || unnumbered_.size() > 1);
    }
    if (wake) workReady_.notify_one();
    return Drain(kQueuedPerThread * threads_.size());
}

bool TGifEncoder::AddFrame(const TBitmap& picture, int delay) {
    // The staging copy to be filled is free once at most the other one waits.
    ReleasePicture(staged_.size() - 1);
    const std::shared_ptr<TJob> job = NewJob(picture.Width(), picture.Height(), delay);
    if (!job) return false;
    if (threads_.empty()) {
        Take(*job, picture.Bits());
        return EncodeHere(*job);
    }
    // A thread numbers the picture's colours from a copy made here, while the caller
    // goes on with the picture.
    std::vector<TPixel>& staged = staged_[nextStaged_];
    nextStaged_ = (nextStaged_ + 1) % staged_.size();
    staged.resize(std::size_t(width_) * std::size_t(height_));
    StreamPixels(picture.Bits(), staged.size(), staged.data());
    job->Staged = staged.data();
    return Queue(job);
}

bool TGifEncoder::AddFrame(int width, int height, std::unique_ptr<const TGifPainting> painting, int delay) {
    const std::shared_ptr<TJob> job = NewJob(width, height, delay);
    if (!job) return false;
    job->Painting = std::move(painting);
    if (threads_.empty()) {
        TakePainted(*job);
        return EncodeHere(*job);
    }
    return Queue(job);
}

void TGifEncoder::NumberNext(std::unique_lock<std::mutex>& lock) {
    const std::shared_ptr<TJob> job = std::move(unnumbered_.front());
    unnumbered_.pop_front();
    numbering_ = true;
    WakeForTheRest();
    lock.unlock();
    const bool staged = job->Staged != nullptr;
    if (staged)
        Take(*job, job->Staged);
    else
        TakePainted(*job);
    job->Staged = nullptr;
    lock.lock();
    numbering_ = false;
    if (staged) --stagedWaiting_;
    waiting_.push_back(job);
    numbered_.notify_all();
    jobDone_.notify_all();  // a frame loop waiting in Drain may encode it
    // A thread numbering goes on to encode; the frame loop, numbering where no thread
    // had begun, hands the frame on to one.
    if (sleeping_ == threads_.size()) workReady_.notify_one();
}

void TGifEncoder::Take(TJob& job, const TPixel* from) {
    job.Now->Take(from, std::size_t(width_) * std::size_t(height_), std::size_t(width_), colours_);
}

void TGifEncoder::TakePainted(TJob& job) {
    painted_.SetSize(width_, height_);
    job.Now->Take(*job.Painting, painted_, colours_);
    job.Painting.reset();
}

void TGifEncoder::ReleasePicture(std::size_t keep) {
    if (threads_.empty()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    while (stagedWaiting_ > keep) {
        // Where no thread has begun to number the oldest picture, that is done here.
        if (!numbering_)
            NumberNext(lock);
        else
            numbered_.wait(lock);
    }
}

bool TGifEncoder::Finish() {
    ReleasePicture(0);
    if (failed_) return false;
    if (frames_ == 0) return Fail("a GIF without frames");
    if (!Drain(0)) return false;
    last_.reset();
    return Write(std::string_view(&kGifTrailer, 1));
}

int GifDelay(std::int64_t index, int ms) {
    auto start = [ms](std::int64_t i) {
        const __int128 n = __int128(i) * ms;
        __int128 q = n / 10;
        const int rem = int(n % 10);
        if (rem > 5 || (rem == 5 && (q & 1) != 0)) ++q;
        return q;
    };
    return int(start(index + 1) - start(index));
}

int GifThreads() {
    // None on one core: a thread there only takes turns with the frame loop, and
    // handing each frame over costs more than encoding it in place. Else half the
    // cores this process may use: the frame loop runs on two threads of its own and
    // encodes too while it would wait for the encoder, and where other work shares
    // the machine, more encoding threads take cores from the frame loop and make the
    // recording slower, not faster.
    const int cores = UsableCores();
    return cores < 2 ? 0 : std::clamp(cores / 2, 1, 8);
}

}  // namespace orvalis
