/*
 * Starts threads one by one and returns those already running when one is refused; the caller must
 * join or detach each, since destroying a joinable thread ends the program.
 */
#include "tools/common/threads.h"

#include <system_error>

namespace orvalis::tools {

std::vector<std::thread> StartThreads(int count, const std::function<void()>& body, std::string& error,
                                      const TThreadStart& start) {
    std::vector<std::thread> threads;
    // A negative count would become a huge size here, so it counts as 0.
    threads.reserve(std::size_t(count > 0 ? count : 0));
    for (int t = 0; t < count; ++t) {
        try {
            threads.push_back(start ? start(body) : std::thread(body));
        } catch (const std::system_error& e) {
            error = e.code().message();
            break;
        }
    }
    return threads;
}

}  // namespace orvalis::tools
