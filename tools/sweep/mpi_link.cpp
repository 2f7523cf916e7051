/*
 * Carries texts and run numbers between rank 0 and the other ranks, turns a run's result into text
 * and back, and tells whether a rank's process is still there. Every rank describes itself in a
 * text of one fixed size; rank 0 gathers these into its list of peers, whose kernel and process id
 * the check for an ended process goes by.
 */
#include "tools/sweep/mpi_link.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/arithmetic.h"

namespace orvalis::sweep::mpi {

bool SendText(const std::string& s, int to, int tag) {
    return MPI_Send(s.data(), int(s.size()), MPI_CHAR, to, tag, MPI_COMM_WORLD) == MPI_SUCCESS;
}

std::string ReceiveText(const MPI_Status& probed) {
    int size = 0;
    MPI_Get_count(&probed, MPI_CHAR, &size);
    std::string s(std::size_t(std::max(size, 0)), '\0');
    // Source and tag come from the probed status, not from wildcards, so that this takes the very
    // message whose size was asked; another could be longer than s.
    MPI_Recv(s.data(), size, MPI_CHAR, probed.MPI_SOURCE, probed.MPI_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    return s;
}

bool SendRun(long long run, int to) {
    return MPI_Send(&run, 1, MPI_LONG_LONG, to, kTagWork, MPI_COMM_WORLD) == MPI_SUCCESS;
}

std::string Encode(const TRunResult& r) {
    return std::to_string(r.Run) + " " + std::to_string(r.Frames) + "\n" + r.Rows;
}

TRunResult Decode(const std::string& s) {
    TRunResult r;
    long long run = 0, frames = 0;
    const auto eol = s.find('\n');
    if (eol == std::string::npos || std::sscanf(s.c_str(), "%lld %lld", &run, &frames) != 2) return r;
    r.Run = run;
    r.Frames = frames;
    r.Rows = s.substr(eol + 1);
    return r;
}

// Gives 20, 40, 80 and so on to 1280 microseconds, then 2000 each time until Reset.
std::chrono::microseconds TPause::Next() {
    const auto wait = wait_;
    wait_ = std::min(wait_ * 2, kLongest);
    return wait;
}

namespace {

// A peer as lines of fields: process id, kernel, arithmetic, host.
constexpr int kPeerBytes = MPI_MAX_PROCESSOR_NAME + 256;

std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

TPeer ThisProcess() {
    TPeer p;
    char name[MPI_MAX_PROCESSOR_NAME] = {};
    int length = 0;
    MPI_Get_processor_name(name, &length);
    p.Host = std::string(name, std::size_t(std::clamp(length, 0, MPI_MAX_PROCESSOR_NAME)));
    p.Pid = long(::getpid());
    std::error_code ec;
    const std::string boot = FirstLine("/proc/sys/kernel/random/boot_id");
    const std::string space = std::filesystem::read_symlink("/proc/self/ns/pid", ec).string();
    // Containers on one host share the boot id but may number their processes apart, so both parts
    // are needed; if either cannot be read, Kernel stays empty and HasEnded answers false.
    if (!boot.empty() && !ec) p.Kernel = boot + " " + space;
    p.Arithmetic = ArithmeticFingerprint();
    return p;
}

}  // namespace

std::vector<TPeer> GatherPeers(int rank, int size) {
    const TPeer me = ThisProcess();
    std::string mine = std::to_string(me.Pid) + "\n" + me.Kernel + "\n" + ArithmeticHex(me.Arithmetic) + "\n" + me.Host;
    // MPI_Gather takes the same count from each rank here, so zeros fill up the text and strnlen
    // finds its end again on rank 0.
    mine.resize(kPeerBytes, '\0');
    std::vector<char> all(rank == 0 ? std::size_t(size) * kPeerBytes : 1);
    MPI_Gather(mine.data(), kPeerBytes, MPI_CHAR, all.data(), kPeerBytes, MPI_CHAR, 0, MPI_COMM_WORLD);
    std::vector<TPeer> peers;
    if (rank != 0) return peers;
    for (int r = 0; r < size; ++r) {
        const char* at = all.data() + std::size_t(r) * kPeerBytes;
        std::istringstream fields(std::string(at, strnlen(at, kPeerBytes)));
        TPeer p;
        std::string pid, arithmetic;
        std::getline(fields, pid);
        std::getline(fields, p.Kernel);
        std::getline(fields, arithmetic);
        std::getline(fields, p.Host);
        ParseArithmeticHex(arithmetic, p.Arithmetic);
        p.Pid = std::atol(pid.c_str());
        peers.push_back(p);
    }
    return peers;
}

bool HasEnded(const TPeer& peer, const TPeer& local) {
    if (peer.Kernel.empty() || peer.Kernel != local.Kernel || peer.Pid <= 0) return false;
    // Gone from the process table, or a zombie that its launcher has not reaped yet.
    std::ifstream in("/proc/" + std::to_string(peer.Pid) + "/stat");
    if (!in) return true;
    const std::string stat{std::istreambuf_iterator<char>(in), {}};
    // The command name stands in parentheses and may itself hold spaces or a ')', so the last one
    // is looked for: in "812 (a) b) Z 1" the state Z is two characters after it.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    const char state = stat[close + 2];
    return state == 'Z' || state == 'X';
}

}  // namespace orvalis::sweep::mpi
