// The fast frame's second thread, and the trials that decide whether a frame uses
// it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <emmintrin.h>
#include <xmmintrin.h>

namespace orvalis::fast {

// The second thread: runs one task at a time for the frame, the frame waiting for
// it. Between frames it keeps watching for the next task for a short while, then
// sleeps until there is one.
class TSecondThread {
public:
    TSecondThread() : thread_([this] { Loop(); }) {}
    TSecondThread(const TSecondThread&) = delete;
    TSecondThread& operator=(const TSecondThread&) = delete;
    ~TSecondThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    // Runs task(argument) on the worker, in the calling thread's floating-point modes.
    void Start(void (*task)(void*), void* argument) {
        task_ = task;
        argument_ = argument;
        mxcsr_ = _mm_getcsr();
        asm volatile("fnstcw %0" : "=m"(x87_));
        posted_.fetch_add(1, std::memory_order_release);
        std::lock_guard<std::mutex> lock(mutex_);
        if (sleeping_) wake_.notify_one();
    }
    // Returns once the task has finished; what it threw is thrown here.
    void Wait() {
        const std::uint64_t posted = posted_.load(std::memory_order_relaxed);
        if (!Watch([&] { return done_.load(std::memory_order_acquire) == posted; })) {
            std::unique_lock<std::mutex> lock(mutex_);
            waiting_ = true;
            finished_.wait(lock, [&] { return done_.load(std::memory_order_acquire) == posted; });
            waiting_ = false;
        }
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

private:
    // Watches for ready() for about a fifth of a millisecond, giving the processor
    // away in between after the first few microseconds, in case the other thread
    // waits for it.
    template <class F>
    static bool Watch(F ready) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
        for (int i = 0;; ++i) {
            if (ready()) return true;
            if (i < 128) {
                _mm_pause();
                continue;
            }
            std::this_thread::yield();
            if ((i & 15) == 0 && std::chrono::steady_clock::now() > until) return false;
        }
    }

    void Loop() {
        std::uint64_t seen = 0;
        for (;;) {
            if (!Watch([&] { return posted_.load(std::memory_order_acquire) != seen; })) {
                std::unique_lock<std::mutex> lock(mutex_);
                sleeping_ = true;
                wake_.wait(lock, [&] { return stop_ || posted_.load(std::memory_order_acquire) != seen; });
                sleeping_ = false;
                if (stop_) return;
            }
            seen = posted_.load(std::memory_order_acquire);
            _mm_setcsr(mxcsr_);
            asm volatile("fldcw %0" : : "m"(x87_));
            try {
                task_(argument_);
            } catch (...) {
                failure_ = std::current_exception();
            }
            done_.store(seen, std::memory_order_release);
            std::lock_guard<std::mutex> lock(mutex_);
            if (waiting_) finished_.notify_one();
        }
    }

    void (*task_)(void*) = nullptr;
    void* argument_ = nullptr;
    std::exception_ptr failure_;
    unsigned mxcsr_ = 0;
    unsigned short x87_ = 0;
    std::atomic<std::uint64_t> posted_{0}, done_{0};
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    bool sleeping_ = false, waiting_ = false, stop_ = false;
    std::thread thread_;
};

// Where the frame chooses the thread count, it tries both now and then and keeps
// the faster: in each round of 2048 frames, 8 run on this thread alone, 8 with the
// worker, and the rest the way that took less time. So the worker helps where the
// second core is free and stays out where it is busy elsewhere.
class TThreadTrials {
public:
    // Whether the next frame runs on two threads.
    bool PairedNext() const { return round_ < kTrial ? false : round_ < 2 * kTrial ? true : pairedFaster_; }
    // The time the frame just run took.
    void Took(std::chrono::steady_clock::duration time) {
        if (round_ < kTrial)
            alone_ += time;
        else if (round_ < 2 * kTrial)
            paired_ += time;
        if (++round_ == 2 * kTrial) pairedFaster_ = paired_ < alone_;
        if (round_ == kRound) {
            round_ = 0;
            alone_ = paired_ = {};
        }
    }

private:
    static constexpr int kTrial = 8, kRound = 2048;
    int round_ = 0;  // frames into the present round
    std::chrono::steady_clock::duration alone_{}, paired_{};
    bool pairedFaster_ = true;
};

}  // namespace orvalis::fast
