// The outputs of one run of a tool, written so that nothing a path names is
// harmed and the run's files appear together or not at all.
//
//   TOutputSet outputs;
//   TOutput& table = outputs.Add("--table", "results.csv");   // "-": standard output
//   TOutput& chart = outputs.Add("--chart", "chart.svg");
//   if (const int status = outputs.Open(); status != kExitDone) { report outputs.Error(); return status; }
//   table.Write(...);  chart.Write(...);  (each false on failure, its Error() says why)
//   if (!outputs.Commit()) { report outputs.Error(); return kExitOutputFailed; }
//
// A regular file, new or old, is written beside its place under a short hidden
// name and renamed in at Commit; a symbolic link is followed and its target
// replaced that way, the link kept; a file replaced keeps its mode (and owner,
// where allowed). Anything else (a device, a FIFO, standard output, /dev/stdout,
// /dev/fd/N) is opened at Open and written as the run goes. Commit syncs and
// closes every temporary first, then renames them all, then syncs their
// directories. A failure before the renames leaves every old file as it was, and
// so does a failed rename: each old file is kept under a second name (a hard link)
// until all are renamed, and those renamed before are put back. A set
// that is not committed removes its temporaries when it ends, and so do the
// signals that RemoveTemporariesOnSignals catches.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/sink.h"

namespace orvalis::files {

// The system calls the writer makes once its files are open, so that a test can
// make any one of them fail.
struct TFileCalls {
    ssize_t (*Write)(int fd, const void* data, std::size_t size);
    int (*Fsync)(int fd);
    int (*Close)(int fd);
    int (*Rename)(const char* from, const char* to);
};
const TFileCalls& SystemFileCalls();

class TOutputSet;

class TOutput : public TSink {
public:
    ~TOutput() override;
    bool Write(std::string_view bytes) override;
    const std::string& Option() const { return option_; }
    const std::string& Path() const { return path_; }

private:
    friend class TOutputSet;
    enum class TKind { StandardOutput, Direct, Replace };

    TOutput(const TFileCalls& calls, std::string option, std::string path)
        : calls_(calls), option_(std::move(option)), path_(std::move(path)) {}
    bool Fail(int err);
    bool Resolve();
    bool ResolveNew();
    bool OpenFile();
    bool FinishFile();
    bool KeepOld();
    bool RenameIn();
    void PutBack();
    void DropOld();
    void Discard();

    const TFileCalls& calls_;
    std::string option_;
    std::string path_;  // as given
    TKind kind_ = TKind::Replace;
    std::string final_;  // the file written: path_ with its symbolic links followed
    std::string dir_;    // final_'s directory, "" or ending in '/'
    std::string temp_;
    std::string old_;  // a second name of the old file while the set's files are renamed
    // What the file is, to find two outputs that name the same one: an existing
    // file's device and inode, or a new file's directory's and its name.
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::string newName_;
    bool exists_ = false;
    mode_t mode_ = 0;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    int fd_ = -1;
    bool failed_ = false;
};

class TOutputSet {
public:
    explicit TOutputSet(const TFileCalls& calls = SystemFileCalls()) : calls_(calls) {}
    ~TOutputSet();  // removes the temporaries of a set not committed
    TOutputSet(const TOutputSet&) = delete;
    TOutputSet& operator=(const TOutputSet&) = delete;

    // An output that option names; "-" is standard output. The reference stays
    // valid as long as the set.
    TOutput& Add(std::string option, std::string path);
    // A file the tool reads or keeps (what names it, as "the experiment file"): no
    // output may be it. It is never opened here.
    void AddInput(std::string what, std::string path);
    // Checks the paths and opens every output. kExitBadCommandLine when a path
    // holds a NUL byte, when two outputs, or an output and an input, name one
    // file, or more than one names standard output, kExitOutputFailed
    // when one cannot be opened (nothing is left behind then), kExitDone when all
    // are open.
    int Open();
    // Makes every output final, as the header says. False with Error() on failure.
    bool Commit();
    // Removes the temporaries; the old files stay as they were.
    void Discard();
    const std::string& Error() const { return error_; }

private:
    bool CheckDistinct();
    bool RenameAll();
    bool SyncDirectories();

    const TFileCalls& calls_;
    std::vector<std::unique_ptr<TOutput>> outputs_;
    std::vector<std::unique_ptr<TOutput>> inputs_;  // resolved only
    std::string error_;
};

// Where path leads with its symbolic links followed, as an output is written
// there: the file, or the name a new file gets. The walk stops at a link the
// kernel makes for an open file (/proc/self/fd/N, where /dev/stdout leads). False
// with error (the system's reason) where it cannot be followed.
bool FollowLinks(const std::string& path, std::string& place, std::string& error);
// Whether a place FollowLinks gave lies in /dev or /proc: there is no file to
// keep beside it.
bool InSystemDirectory(const std::string& place);

// Why a file option's value is refused before anything is opened (a value that
// starts with "--" is an option the user forgot a file name before); empty if it
// is not.
std::string OutputNameProblem(std::string_view option, std::string_view path);

// The signal policy of files/signals.h: every signal that ends the program
// removes every temporary first; SIGXFSZ is ignored.
void RemoveTemporariesOnSignals();

// A standard stream that is closed gets /dev/null opened for reading in its place:
// no file the tool opens takes its number, and writing to it still fails.
void ReserveStandardStreams();

}  // namespace orvalis::files
