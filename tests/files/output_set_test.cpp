// The output set's commit with one system call made to fail at each of its steps:
// before the directory sync every old file stays as it was and nothing is left
// behind.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "files/exit_status.h"
#include "files/output_set.h"

namespace orvalis::files {
namespace {

namespace fs = std::filesystem;

// The call that fails: the Nth call of Stage, with EIO.
struct TFault {
    const char* Stage = "";
    int Nth = 0;
};
TFault fault;
int calls = 0;

bool Hit(const char* stage) {
    if (std::strcmp(stage, fault.Stage) != 0 || ++calls != fault.Nth) return false;
    errno = EIO;
    return true;
}
ssize_t FaultyWrite(int fd, const void* d, std::size_t n) { return Hit("write") ? -1 : ::write(fd, d, n); }
int FaultyFsync(int fd) { return Hit("fsync") ? -1 : ::fsync(fd); }
int FaultyClose(int fd) { return Hit("close") ? (::close(fd), -1) : ::close(fd); }
int FaultyRename(const char* a, const char* b) { return Hit("rename") ? -1 : ::rename(a, b); }
const TFileCalls kFaultyCalls{FaultyWrite, FaultyFsync, FaultyClose, FaultyRename};

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class TScratch {
public:
    TScratch() {
        std::string pattern = (fs::temp_directory_path() / "orvalis-outputs-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~TScratch() { fs::remove_all(path_); }
    std::string operator/(const char* name) const { return (path_ / name).string(); }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

struct TCommitCase {
    TFault Fault;
    bool WriteFails;    // the failure shows at Write, before Commit
    bool NewFiles;      // what the directory holds afterwards: the new files or the old ones
    const char* Error;  // the message's start; the path follows
};

// Three outputs: a replaces an old file, b is new, c replaces an old file of mode 600.
TEST(ToolsOutputSet, AFailureAtAnyStepOfTheCommitLeavesEveryOldFile) {
    const TCommitCase cases[] = {
        {{"", 0}, false, true, ""},
        {{"write", 2}, true, false, "cannot write '"},
        {{"fsync", 1}, false, false, "cannot write '"},
        {{"fsync", 3}, false, false, "cannot write '"},
        {{"close", 2}, false, false, "cannot write '"},
        {{"rename", 1}, false, false, "cannot write '"},
        {{"rename", 2}, false, false, "cannot write '"},
        {{"rename", 3}, false, false, "cannot write '"},
        // The files are in place; only their directory's sync failed.
        {{"fsync", 4}, false, true, "cannot sync the directory '"},
    };
    for (const TCommitCase& c : cases) {
        SCOPED_TRACE(std::string(c.Fault.Stage) + " " + std::to_string(c.Fault.Nth));
        TScratch dir;
        std::ofstream(dir / "a") << "old a";
        std::ofstream(dir / "c") << "old c";
        ASSERT_EQ(::chmod((dir / "c").c_str(), 0600), 0);
        fault = c.Fault;
        calls = 0;
        bool committed = false;
        std::string error;
        {
            TOutputSet outputs(kFaultyCalls);
            TOutput* out[] = {&outputs.Add("--a", dir / "a"), &outputs.Add("--b", dir / "b"),
                              &outputs.Add("--c", dir / "c")};
            ASSERT_EQ(outputs.Open(), kExitDone) << outputs.Error();
            bool written = true;
            for (TOutput* o : out) {
                written = written && o->Write("new " + o->Option().substr(2));
                if (!written && error.empty()) error = o->Error();
            }
            EXPECT_EQ(!written, c.WriteFails);
            if (written) {
                committed = outputs.Commit();
                error = outputs.Error();
            }
        }
        EXPECT_EQ(committed, *c.Error == '\0');
        EXPECT_EQ(error.rfind(c.Error, 0), 0u) << error;
        if (*c.Error) {
            EXPECT_NE(error.find("': Input/output error"), std::string::npos) << error;
        }
        if (c.NewFiles) {
            EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a", "b", "c"}));
            EXPECT_EQ(Read(dir / "a") + Read(dir / "b") + Read(dir / "c"), "new anew bnew c");
        } else {
            EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a", "c"}));
            EXPECT_EQ(Read(dir / "a") + Read(dir / "c"), "old aold c");
        }
        struct stat st;
        ASSERT_EQ(::stat((dir / "c").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

}  // namespace
}  // namespace orvalis::files
