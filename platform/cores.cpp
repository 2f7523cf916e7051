#include "platform/cores.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>

namespace orvalis {

namespace {

std::optional<std::string> ReadSmallFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<long long> Number(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    long long n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

// Cores' worth of quota per period, rounded up; none where the group sets no limit.
std::optional<int> Limit(std::optional<long long> quota, std::optional<long long> period) {
    if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
    const long long cores = (*quota + *period - 1) / *period;
    return int(std::min<long long>(cores, 1 << 20));
}

// A group of the unified hierarchy: "max 100000" or "150000 100000".
std::optional<int> UnifiedLimit(const std::string& dir) {
    const std::optional<std::string> text = ReadSmallFile(dir + "/cpu.max");
    if (!text) return std::nullopt;
    const std::size_t space = text->find(' ');
    if (space == std::string::npos) return std::nullopt;
    return Limit(Number(std::string_view(*text).substr(0, space)), Number(std::string_view(*text).substr(space + 1)));
}

// A group of the older cpu controller: quota -1 for none.
std::optional<int> ControllerLimit(const std::string& dir) {
    const auto quota = ReadSmallFile(dir + "/cpu.cfs_quota_us"), period = ReadSmallFile(dir + "/cpu.cfs_period_us");
    if (!quota || !period) return std::nullopt;
    return Limit(Number(*quota), Number(*period));
}

// The least limit of the group at path under mount and of every group above it. A
// process in a container may see a path its mount does not hold; the groups above it
// that the mount does hold still count.
template <class TRead>
std::optional<int> LeastLimit(const std::string& mount, std::string path, TRead read) {
    std::optional<int> least;
    while (true) {
        if (const std::optional<int> limit = read(mount + path); limit && (!least || *limit < *least)) least = limit;
        if (path.empty() || path == "/") return least;
        const std::size_t slash = path.find_last_of('/');
        path.resize(slash == std::string::npos ? 0 : slash);
    }
}

bool HasController(std::string_view list, std::string_view name) {
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (list.substr(0, comma) == name) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// The least CPU limit of the process's groups, from lines "id:controllers:path".
std::optional<int> CgroupLimit(const TCoreSources& sources) {
    const std::optional<std::string> text = ReadSmallFile(sources.Cgroups);
    if (!text) return std::nullopt;
    std::optional<int> least;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t first = line.find(':'), second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string_view controllers = std::string_view(line).substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        std::optional<int> limit;
        if (controllers.empty()) {
            limit = LeastLimit(sources.Root, path, UnifiedLimit);
            if (!limit) limit = LeastLimit(sources.Root + "/unified", path, UnifiedLimit);
        } else if (HasController(controllers, "cpu")) {
            limit = LeastLimit(sources.Root + "/" + std::string(controllers), path, ControllerLimit);
            if (!limit) limit = LeastLimit(sources.Root + "/cpu", path, ControllerLimit);
        }
        if (limit && (!least || *limit < *least)) least = limit;
    }
    return least;
}

int AffinityCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    return int(std::thread::hardware_concurrency());
}

}  // namespace

int UsableCores(int affinity, const TCoreSources& sources) {
    int cores = std::max(affinity, 1);
    if (const std::optional<int> limit = CgroupLimit(sources)) cores = std::min(cores, *limit);
    return std::max(cores, 1);
}

int UsableCores() {
    static const int cores = UsableCores(AffinityCores(), TCoreSources{});
    return cores;
}

}  // namespace orvalis
