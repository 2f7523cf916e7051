/*
 * Writes a run's files under temporary names and renames them into place together.
 * TOutputSet::Open resolves every path to a device and inode, compares them, and only then opens
 * anything; Write fills the files; Commit finishes them all, renames them, and syncs their
 * directories. TOutput holds the state of one file, and its first error stays with it until
 * Commit. Discard undoes what is still temporary, from a failed step or from the destructors.
 */
#include "files/output_set.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "files/exit_status.h"
#include "files/input_file.h"
#include "files/message.h"
#include "files/signals.h"

namespace orvalis::files {

namespace {

constexpr int kMaxLinks = 40;  // symbolic links followed before ELOOP, as the kernel does
// mkostemp requires the six X at the end and replaces them with a unique suffix.
constexpr const char* kTempName = ".orvalis-XXXXXX";

ssize_t SystemWrite(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int SystemFsync(int fd) { return ::fsync(fd); }
int SystemClose(int fd) { return ::close(fd); }
int SystemRename(const char* from, const char* to) { return ::rename(from, to); }

// The slash is kept, so that directory and name join by plain concatenation: "a/b" gives "a/", and
// "b" gives "".
std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A link the kernel makes for an open file (/proc/self/fd/N, which /dev/stdout and
// /dev/fd/N lead to) names no place a file could be renamed into.
bool InProcFileSystem(const std::string& dir) {
    struct statfs fs;
    return ::statfs(dir.empty() ? "." : dir.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

}  // namespace

const TFileCalls& SystemFileCalls() {
    static const TFileCalls calls{SystemWrite, SystemFsync, SystemClose, SystemRename};
    return calls;
}

// ---------------------------------------------------------------------------------
// One output.

TOutput::~TOutput() { Discard(); }

// Returns false so that callers can fail in one expression. failed_ is never cleared: Write and
// FinishFile refuse from then on, so a caller that ignored a failed Write still cannot commit.
bool TOutput::Fail(int err) {
    if (kind_ == TKind::StandardOutput)
        error_ = std::string("cannot write to standard output: ") + std::strerror(err);
    else
        error_ = "cannot write " + Quoted(path_) + ": " + std::strerror(err);
    failed_ = true;
    return false;
}

// Follows the path's symbolic links to the file written and finds what it is.
bool TOutput::Resolve() {
    struct stat st;
    if (path_ == "-") {
        kind_ = TKind::StandardOutput;
        // The identity of standard output lets CheckDistinct notice another output naming the file
        // it is redirected to.
        if (::fstat(STDOUT_FILENO, &st) != 0) return Fail(errno);
        dev_ = st.st_dev;
        ino_ = st.st_ino;
        return true;
    }
    if (path_.empty()) return Fail(ENOENT);
    final_ = path_;
    for (int links = 0;; ++links) {
        if (links == kMaxLinks) return Fail(ELOOP);
        // Reached also through a dangling link: final_ is then the link's target, and the new file
        // is made there.
        if (::lstat(final_.c_str(), &st) != 0) return errno == ENOENT ? ResolveNew() : Fail(errno);
        if (!S_ISLNK(st.st_mode)) break;
        if (InProcFileSystem(DirectoryOf(final_))) {
            // Opened as the path says; the kernel follows the link.
            if (::stat(path_.c_str(), &st) != 0) return Fail(errno);
            if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
            kind_ = TKind::Direct;
            dev_ = st.st_dev;
            ino_ = st.st_ino;
            return true;
        }
        // For a link st_size is the length of its target, but some file systems report 0, hence
        // the fallback. readlink adds no NUL, so only the n bytes it returned count.
        std::vector<char> target(std::size_t(st.st_size > 0 ? st.st_size : 4095) + 1);
        const ssize_t n = ::readlink(final_.c_str(), target.data(), target.size());
        if (n <= 0) return Fail(n < 0 ? errno : ENOENT);
        const std::string link(target.data(), std::size_t(n));
        // A relative target starts from the link's own directory: out/latest pointing to run1.csv
        // leads to out/run1.csv.
        final_ = link.front() == '/' ? link : DirectoryOf(final_) + link;
    }
    dir_ = DirectoryOf(final_);
    if (S_ISDIR(st.st_mode) || final_.size() == dir_.size()) return Fail(EISDIR);
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    if (!S_ISREG(st.st_mode)) {
        kind_ = TKind::Direct;
        return true;
    }
    exists_ = true;
    // Kept for OpenFile, which gives the temporary the old file's permissions and owner before it
    // takes the old file's place.
    mode_ = st.st_mode & 07777;
    uid_ = st.st_uid;
    gid_ = st.st_gid;
    return true;
}

// A file to be made: its directory must be there.
bool TOutput::ResolveNew() {
    dir_ = DirectoryOf(final_);
    // New files in one directory share its device and inode, and only the name tells them apart.
    // a.csv and ./a.csv agree in all three, so they count as one file.
    newName_ = final_.substr(dir_.size());
    if (newName_.empty()) return Fail(EISDIR);
    struct stat dir;
    if (::stat(dir_.empty() ? "." : dir_.c_str(), &dir) != 0) return Fail(errno);
    if (!S_ISDIR(dir.st_mode)) return Fail(ENOTDIR);
    dev_ = dir.st_dev;
    ino_ = dir.st_ino;
    return true;
}

bool TOutput::OpenFile() {
    if (kind_ == TKind::StandardOutput) {
        fd_ = STDOUT_FILENO;
        return true;
    }
    if (kind_ == TKind::Direct) {
        // Appending: a file that standard output or /dev/fd/N leads to goes on
        // where the shell's redirection put it.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
        return fd_ >= 0 || Fail(errno);
    }
    // Beside the final file, since rename cannot cross file systems.
    std::string temp = dir_ + kTempName;
    const TSignalsHeld held;  // until a signal would find the temporary
    fd_ = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd_ < 0) return Fail(errno);
    // Set before the steps that may still fail, so that Discard finds the file and removes it.
    temp_ = std::move(temp);
    if (!RememberTemporary(temp_)) return Fail(EMFILE);
    if (exists_) {
        // The owner first: changing it clears the set-user-ID bits that the mode
        // then restores. Only the superuser may give a file away; for anyone else
        // the file is theirs already, or stays theirs.
        if (uid_ != ::geteuid() || gid_ != ::getegid()) (void)::fchown(fd_, uid_, gid_);
        if (::fchmod(fd_, mode_) != 0) return Fail(errno);
    } else {
        // The permissions a newly created file gets, not mkstemp's 0600.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // The mask can only be read by setting it, hence the two calls above. With a mask of 022
        // the file gets 0644.
        if (::fchmod(fd_, 0666 & ~mask) != 0) return Fail(errno);
    }
    return true;
}

// A write may take only part of the bytes: if 4 of 10 go out, the loop continues with the other 6.
bool TOutput::Write(std::string_view bytes) {
    if (failed_ || fd_ < 0) return false;
    while (!bytes.empty()) {
        const ssize_t n = calls_.Write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(errno);
        }
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

// A temporary synced and closed; a file opened directly closed.
bool TOutput::FinishFile() {
    if (failed_) return false;
    if (kind_ == TKind::StandardOutput) return true;
    // The data must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (kind_ == TKind::Replace && calls_.Fsync(fd_) != 0) return Fail(errno);
    const int fd = fd_;
    // Cleared before closing, since Linux releases the descriptor even when close reports an
    // error; Discard must not close that number again.
    fd_ = -1;
    return calls_.Close(fd) == 0 || Fail(errno);
}

bool TOutput::RenameIn() {
    if (kind_ != TKind::Replace) return true;
    if (calls_.Rename(temp_.c_str(), final_.c_str()) != 0) return Fail(errno);
    // The temporary name is gone now, so neither the signal handling nor Discard should go on
    // removing it.
    ForgetTemporary(temp_);
    temp_.clear();
    return true;
}

// Gives the old file a second name by a hard link, so that final_ goes on naming it until the
// rename. True also where there is nothing to keep. The counter separates the outputs of one
// process, as in .orvalis-old-812-0 and .orvalis-old-812-1; a name left over from another process
// just costs one more attempt.
bool TOutput::KeepOld() {
    if (kind_ != TKind::Replace || !exists_) return true;
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = dir_ + ".orvalis-old-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        if (::link(final_.c_str(), name.c_str()) == 0) {
            old_ = std::move(name);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// For outputs already renamed in. An old file returns over the new one, and a file that did not
// exist before is removed. old_ is cleared so that DropOld has nothing left to remove.
void TOutput::PutBack() {
    if (kind_ != TKind::Replace) return;
    if (!old_.empty())
        ::rename(old_.c_str(), final_.c_str());
    else if (!exists_)
        ::unlink(final_.c_str());
    old_.clear();
}

void TOutput::DropOld() {
    if (!old_.empty()) ::unlink(old_.c_str());
    old_.clear();
}

// May run more than once, as after a failed Commit and again in the destructor: each resource is
// marked as gone once released. Standard output stays open, as it belongs to the process.
void TOutput::Discard() {
    if (fd_ >= 0 && kind_ != TKind::StandardOutput) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        ForgetTemporary(temp_);
        temp_.clear();
    }
}

// ---------------------------------------------------------------------------------
// The set.

TOutputSet::~TOutputSet() { Discard(); }

TOutput& TOutputSet::Add(std::string option, std::string path) {
    // Held by pointer, so that references handed out survive the vector's growth. Plain new,
    // because make_unique cannot reach the private constructor.
    outputs_.emplace_back(new TOutput(calls_, std::move(option), std::move(path)));
    return *outputs_.back();
}

void TOutputSet::AddInput(std::string what, std::string path) {
    // An input borrows TOutput only for Resolve and the identity it finds.
    inputs_.emplace_back(new TOutput(calls_, std::move(what), std::move(path)));
}

bool TOutputSet::CheckDistinct() {
    // An input that cannot be resolved is no file an output could be.
    std::vector<const TOutput*> inputs;
    for (const auto& in : inputs_)
        if (in->path_ != "-" && in->Resolve()) inputs.push_back(in.get());
    // Expects outputs resolved by Open. An input that does not exist yet resolves as a new file,
    // so an output of the same directory and name is refused as well. Standard output is exempt
    // from this comparison.
    for (const auto& out : outputs_) {
        for (const TOutput* in : inputs) {
            if (out->kind_ == TOutput::TKind::StandardOutput || out->dev_ != in->dev_ || out->ino_ != in->ino_ ||
                out->newName_ != in->newName_)
                continue;
            error_ = out->option_ + " names " + in->option_ + " (" + Quoted(out->path_) +
                     "); choose another file for it";
            return false;
        }
    }
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        const TOutput& a = *outputs_[i];
        for (std::size_t j = 0; j < i; ++j) {
            const TOutput& b = *outputs_[j];
            // Tested first for a clearer message. One output on standard output and another naming
            // the file behind it fall to the comparison below.
            const bool bothOut = a.kind_ == TOutput::TKind::StandardOutput && b.kind_ == a.kind_;
            if (bothOut) {
                error_ = b.option_ + " and " + a.option_ +
                         " both name standard output; at most one output can go there";
                return false;
            }
            if (a.dev_ == b.dev_ && a.ino_ == b.ino_ && a.newName_ == b.newName_) {
                error_ = b.option_ + " and " + a.option_ + " name the same file (" + Quoted(b.path_) + " and " +
                         Quoted(a.path_) + ")";
                return false;
            }
        }
    }
    return true;
}

// Every path is checked and resolved before the first file is opened, so a bad command line
// creates nothing.
int TOutputSet::Open() {
    // A name the system would cut short at its NUL byte names another file.
    for (const auto* files : {&outputs_, &inputs_}) {
        for (const auto& f : *files) {
            error_ = PathProblem(f->option_, f->path_);
            if (!error_.empty()) return kExitBadCommandLine;
        }
    }
    for (auto& o : outputs_) {
        if (!o->Resolve()) {
            error_ = o->Error();
            return kExitOutputFailed;
        }
    }
    if (!CheckDistinct()) return kExitBadCommandLine;
    for (auto& o : outputs_) {
        if (!o->OpenFile()) {
            error_ = o->Error();
            // Removes the temporaries of the outputs opened before this one.
            Discard();
            return kExitOutputFailed;
        }
    }
    return kExitDone;
}

bool TOutputSet::SyncDirectories() {
    // A set, so that a directory holding several outputs is synced once.
    std::set<std::string> dirs;
    for (const auto& o : outputs_)
        if (o->kind_ == TOutput::TKind::Replace) dirs.insert(o->dir_.empty() ? "." : o->dir_);
    for (const std::string& dir : dirs) {
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool synced = fd >= 0 && calls_.Fsync(fd) == 0;
        // Saved before close, which may change errno.
        const int err = errno;
        if (fd >= 0) ::close(fd);
        if (!synced) {
            error_ = "cannot sync the directory " + Quoted(dir) + ": " + std::strerror(err);
            return false;
        }
    }
    return true;
}

// No file is renamed until every one is finished, so a full disk that shows up in a sync or close
// leaves all old files in place. A failure in SyncDirectories comes after the renames: it is
// reported, but the new files stay.
bool TOutputSet::Commit() {
    auto failed = [&](const TOutput& o) {
        error_ = o.Error();
        Discard();
        return false;
    };
    for (auto& o : outputs_)
        if (!o->FinishFile()) return failed(*o);
    if (!RenameAll()) return false;
    return SyncDirectories();
}

bool TOutputSet::RenameAll() {
    // Held across all the renames, so that a signal cannot end the run with some files new and
    // others old.
    const TSignalsHeld held;
    // Where a file system has no hard links, a failed rename cannot be undone; the
    // renames still go on.
    bool undoable = true;
    // KeepOld stands first in the expression so that it runs for every output, even after one has
    // failed.
    for (auto& o : outputs_) undoable = o->KeepOld() && undoable;
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        if (outputs_[i]->RenameIn()) continue;
        error_ = outputs_[i]->Error();
        // If the third of three renames fails, i is 2 and outputs 0 and 1 are put back. The third
        // still has its old file in place, so DropOld merely removes the extra name.
        for (std::size_t j = 0; j < i && undoable; ++j) outputs_[j]->PutBack();
        for (auto& o : outputs_) o->DropOld();
        Discard();
        return false;
    }
    for (auto& o : outputs_) o->DropOld();
    return true;
}

void TOutputSet::Discard() {
    for (auto& o : outputs_) o->Discard();
}

// The same walk as TOutput::Resolve, without setting up an output. A missing file is a success:
// place is then the name a new file would get.
bool FollowLinks(const std::string& path, std::string& place, std::string& error) {
    place = path;
    struct stat st;
    for (int links = 0;; ++links) {
        // Once err is set the later steps are skipped, and all failures leave through the one exit
        // below.
        int err = links == kMaxLinks ? ELOOP : 0;
        if (err == 0 && ::lstat(place.c_str(), &st) != 0) {
            if (errno == ENOENT) return true;
            err = errno;
        }
        if (err == 0 && (!S_ISLNK(st.st_mode) || InProcFileSystem(DirectoryOf(place)))) return true;
        std::vector<char> target(std::size_t(err == 0 && st.st_size > 0 ? st.st_size : 4095) + 1);
        const ssize_t n = err == 0 ? ::readlink(place.c_str(), target.data(), target.size()) : -1;
        if (err == 0 && n <= 0) err = n < 0 ? errno : ENOENT;
        if (err != 0) {
            error = std::strerror(err);
            return false;
        }
        const std::string link(target.data(), std::size_t(n));
        place = link.front() == '/' ? link : DirectoryOf(place) + link;
    }
}

bool InSystemDirectory(const std::string& place) {
    const std::string dir = DirectoryOf(place);
    if (InProcFileSystem(dir)) return true;
    char real[PATH_MAX];
    // Only the directory is resolved, because the file itself need not exist.
    if (!::realpath(dir.empty() ? "." : dir.c_str(), real)) return false;
    const std::string_view r(real);
    // The character after the prefix must be a slash: /dev/shm matches, /devices does not.
    for (const std::string_view system : {"/dev", "/proc"})
        if (r == system || (r.substr(0, system.size()) == system && r[system.size()] == '/')) return true;
    return false;
}

std::string OutputNameProblem(std::string_view option, std::string_view path) {
    // A single "-" passes, as it means standard output, and so does ./--name.
    if (path.substr(0, 2) != "--") return {};
    return std::string(option) + ": " + Quoted(path) +
           " looks like an option, not a file name; for a file of that name write " + Quoted("./" + std::string(path));
}

// ---------------------------------------------------------------------------------
// Signals and standard streams.

void RemoveTemporariesOnSignals() { SetSignalPolicy(); }

// Has to run before the tool opens anything, or a file could already have taken one of the three
// numbers.
void ReserveStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // open returns the lowest free number. Going up from 0, that is normally fd itself, and
        // the descriptor just stays; otherwise it is moved there.
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

}  // namespace orvalis::files
