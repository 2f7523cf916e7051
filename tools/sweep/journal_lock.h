// The journal's file opened for reading and writing and locked for the whole life
// of the sweep (flock), so that two sweeps never write one journal.
#pragma once

#include <string>

namespace orvalis::sweep {

struct TLockedFile {
    int Fd = -1;           // -1 when not opened; then Error and Status say why
    bool Created = false;  // the file was made by this call
    std::string Error;
    int Status = 0;
};

// Opens path, creating it if it is not there, and takes the exclusive lock; a
// file another process holds is refused, naming that process where it is known.
TLockedFile OpenLocked(const std::string& path);

}  // namespace orvalis::sweep
