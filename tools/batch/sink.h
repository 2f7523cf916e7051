// Where an output's bytes go: a file that appears only once it is complete, or
// standard output.
#pragma once

#include <string>
#include <string_view>

namespace orvalis::batch {

class TSink {
public:
    virtual ~TSink() = default;
    // False on failure; Error() then says what failed and why.
    virtual bool Write(std::string_view bytes) = 0;
    virtual bool Finish() = 0;
    const std::string& Error() const { return error_; }

protected:
    std::string error_;
};

}  // namespace orvalis::batch
