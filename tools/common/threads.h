// Worker threads started as far as the system allows: a process limit or a lack
// of memory can refuse any one of them.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace orvalis::tools {

// Makes one thread running body; throws std::system_error when it cannot.
using TThreadStart = std::function<std::thread(const std::function<void()>& body)>;

// Up to count threads running body, started one after the other until one cannot
// be; error says why when fewer than count were started.
std::vector<std::thread> StartThreads(int count, const std::function<void()>& body, std::string& error,
                                      const TThreadStart& start = {});

}  // namespace orvalis::tools
