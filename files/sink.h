// Where an output's bytes go.
#pragma once

#include <string>
#include <string_view>

namespace orvalis::files {

class TSink {
public:
    virtual ~TSink() = default;
    // False on failure; Error() then says what failed and why.
    virtual bool Write(std::string_view bytes) = 0;
    const std::string& Error() const { return error_; }

protected:
    std::string error_;
};

}  // namespace orvalis::files
