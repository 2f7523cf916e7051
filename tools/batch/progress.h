// Progress of a long run on a terminal: frames done, frames per second and the time
// left, on one line that is rewritten in place. Shown only when the run has taken more than a
// second and the stream is a terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvalis::batch {

class TProgress {
public:
    using TClock = std::function<double()>;                 // seconds, steadily increasing
    using TWriter = std::function<void(std::string_view)>;  // the terminal

    TProgress(std::int64_t total, bool terminal, TClock clock, TWriter write);

    // After every frame.
    void Update(std::int64_t done) {
        if (terminal_) Check(done);
    }
    // After the last frame: the final count, and the line ended, if anything was shown.
    void Finish(std::int64_t done);
    // Before an error: the line ended, if one is shown, so that the error has a
    // line of its own.
    void EndLine();

    // The text of the line.
    static std::string Line(std::int64_t done, std::int64_t total, double seconds);

private:
    void Check(std::int64_t done);

    std::int64_t total_;
    bool terminal_;
    TClock clock_;
    TWriter write_;
    double start_;
    double next_;
    bool shown_ = false;
};

// Seconds of a steady clock.
double SteadySeconds();

}  // namespace orvalis::batch
