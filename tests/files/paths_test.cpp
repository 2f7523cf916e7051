// The path rules every front end passes: a name with a NUL byte names no file, an
// input is read whole within its bound, and a path's links are followed to the
// place its file is, which /dev and /proc are not.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/exit_status.h"
#include "files/input_file.h"
#include "files/output_set.h"

namespace orvalis::files {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A directory of its own for each test, removed with all it holds when the object goes out of
// scope.
class TScratch {
public:
    TScratch() {
        std::string pattern = (fs::temp_directory_path() / "orvalis-paths-XXXXXX").string();
        // mkdtemp writes the final name over the X's in pattern, so path_ is taken from it
        // afterwards.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~TScratch() { fs::remove_all(path_); }
    // Returns a string, so that a NUL byte or other odd ending can be appended to the path. An
    // empty name gives the directory itself with a slash at its end.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
        // A directory is listed in no fixed order, so the names are sorted to be comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
};

TEST(ToolsPaths, ANameWithANulByteIsRefusedAsOutputAndAsInput) {
    TScratch dir;
    std::ofstream(dir / "precious.csv") << "months of work";
    // The s suffix keeps the bytes after the NUL, which a plain literal would lose. A system call
    // would stop reading at the NUL and reach the existing precious.csv, the file this test
    // watches over.
    const std::string cut = dir / "precious.csv" + "\0.state"s;
    struct TCase {
        const char* what;
        bool asInput;
    };
    for (const TCase c : {TCase{"an output", false}, TCase{"an input", true}}) {
        SCOPED_TRACE(c.what);
        TOutputSet outputs;
        if (c.asInput) {
            // A good output beside the bad input: Open must refuse before creating anything, so
            // new.csv may not appear in the entries below.
            outputs.Add("--out", dir / "new.csv");
            outputs.AddInput("--load-state", cut);
        } else {
            outputs.Add("--save-state", cut);
        }
        EXPECT_EQ(outputs.Open(), kExitBadCommandLine);
        EXPECT_EQ(outputs.Error(), std::string(c.asInput ? "--load-state: '" : "--save-state: '") + dir /
                                       "precious.csv" + "\\x00.state' holds a NUL byte, which no file name can hold");
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"precious.csv"});
    }
    std::ifstream in(dir / "precious.csv");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "months of work");
    // A usable name gives an empty problem text.
    EXPECT_EQ(PathProblem("start", "s.state"), "");
}

// Reads with a bound of 10 bytes and checks the three accounts of a failure against each other:
// the kind, the errno, which is 0 unless the system refused, and the text.
TEST(ToolsPaths, AnInputIsReadWithinItsBoundOrRefusedWithItsReason) {
    TScratch dir;
    std::ofstream(dir / "small") << "12345";
    std::ofstream(dir / "large") << std::string(100, 'x');
    using K = TReadFailure::TKind;
    struct TCase {
        std::string path;
        K kind;
        int err;
        const char* error;
    };
    // The 5 bytes of small fit and the 100 of large do not. The path with an empty name is the
    // scratch directory itself, which cannot be read as a file and gives EISDIR.
    const TCase cases[] = {
        {dir / "small", K::None, 0, ""},
        {dir / "small" + "\0junk"s, K::BadName, 0, "a file name cannot hold a NUL byte"},
        {dir / "missing", K::System, ENOENT, "No such file or directory"},
        {dir / "", K::System, EISDIR, "Is a directory"},
        {dir / "large", K::TooLarge, 0, "larger than 10 bytes"},
        // An endless device is read to one byte past the bound, no further.
        {"/dev/zero", K::TooLarge, 0, "larger than 10 bytes"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.path);
        std::string bytes, error;
        TReadFailure failure;
        EXPECT_EQ(ReadInputFile(c.path, 10, bytes, error, &failure), c.kind == K::None);
        EXPECT_EQ(failure.Kind, c.kind);
        EXPECT_EQ(failure.Errno, c.err);
        EXPECT_EQ(error, c.error);
        // The content is compared only after a successful read; nothing is asked of bytes after a
        // failure.
        if (c.kind == K::None) EXPECT_EQ(bytes, "12345");
    }
}

TEST(ToolsPaths, LinksAreFollowedToTheRealPlaceWhichIsNeverInDevOrProc) {
    TScratch dir;
    fs::create_directory(dir / "real");
    std::ofstream(dir / "real/table.csv") << "x";
    // A relative target counts from the directory the link lies in, not from the working
    // directory. The link two then leads here by an absolute path, so following it takes two
    // steps.
    fs::create_symlink("real/table.csv", dir / "one");
    fs::create_symlink(dir / "one", dir / "two");
    fs::create_directory_symlink("real", dir / "dirlink");
    // A link to itself, which can never be resolved; it is checked apart from the table, as
    // FollowLinks must fail on it.
    fs::create_symlink("loop", dir / "loop");
    fs::create_symlink("/dev/stdout", dir / "stdout-link");
    struct TCase {
        std::string path, place;
        bool system;
    };
    // A path that does not exist yet is still a valid place, as new.csv shows. stdout-link lies in
    // the scratch directory but leads through /dev/stdout to /proc/self/fd/1, so it counts as a
    // system path: the test is made on the place, not on the name given.
    const TCase cases[] = {
        {dir / "real/table.csv", dir / "real/table.csv", false},
        {dir / "two", dir / "real/table.csv", false},
        {dir / "new.csv", dir / "new.csv", false},
        // A new file in a linked directory: the name it gets, through the link.
        {dir / "dirlink/new.csv", dir / "dirlink/new.csv", false},
        {"/dev/stdout", "/proc/self/fd/1", true},
        {dir / "stdout-link", "/proc/self/fd/1", true},
        {"/dev/fd/1", "/dev/fd/1", true},  // /dev/fd is a link to the directory /proc/self/fd
        {"/dev/new.csv", "/dev/new.csv", true},
        {"/proc/self/status", "/proc/self/status", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.path);
        std::string place, error;
        ASSERT_TRUE(FollowLinks(c.path, place, error)) << error;
        EXPECT_EQ(place, c.place);
        EXPECT_EQ(InSystemDirectory(place), c.system);
    }
    std::string place, error;
    EXPECT_FALSE(FollowLinks(dir / "loop", place, error));
    // The text is the system's own for ELOOP.
    EXPECT_EQ(error, "Too many levels of symbolic links");
}

}  // namespace
}  // namespace orvalis::files
