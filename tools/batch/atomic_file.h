// An output file written beside its place and renamed into it once complete, so
// that the file named never holds a part of its content.
#pragma once

#include <memory>
#include <string>

#include "tools/batch/sink.h"

namespace orvalis::batch {

class TAtomicFile : public TSink {
public:
    // Creates the temporary file in the target's directory; Error() says why not.
    static std::unique_ptr<TAtomicFile> Create(const std::string& path, std::string& error);
    ~TAtomicFile() override;  // removes the temporary file unless Finish succeeded

    bool Write(std::string_view bytes) override;
    // Flushes the content to disk and renames the temporary file to the target.
    bool Finish() override;
    // Removes the temporary file; the target stays as it was.
    void Discard();

    const std::string& Path() const { return path_; }

private:
    TAtomicFile(std::string path, std::string temp, int fd) : path_(std::move(path)), temp_(std::move(temp)), fd_(fd) {}
    bool Fail(const char* what);

    std::string path_;
    std::string temp_;
    int fd_ = -1;
    bool done_ = false;
};

// An interrupted run (SIGINT, SIGTERM, SIGHUP, SIGPIPE) removes the temporary
// files before it ends.
void RemoveTemporaryFilesOnSignals();

// Standard output, written as it comes.
class TStdout : public TSink {
public:
    bool Write(std::string_view bytes) override;
    bool Finish() override;
};

}  // namespace orvalis::batch
