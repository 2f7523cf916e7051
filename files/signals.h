// The one signal policy of the headless tools. Every signal that ends a process
// by default (INT, TERM, HUP, QUIT, USR1, USR2, PIPE, ALRM, XCPU, VTALRM, PROF)
// first removes the temporaries the tool is writing, then ends it as it would
// have ended. SIGXFSZ is ignored, so that a write past the file size limit fails
// with EFBIG and is reported like any other failed write. A tool that can stop
// between two steps asks for INT, TERM and HUP to stop it gently instead.
#pragma once

#include <signal.h>

#include <atomic>
#include <string>

namespace orvalis::files {

void SetSignalPolicy();

// From now on the first INT, TERM or HUP only raises stop (and is remembered);
// the next one ends the tool as the policy says. nullptr: each ends it at once again.
void StopGentlyOn(std::atomic<bool>* stop);
// The signal that raised the stop, 0 if none.
int StopSignalCaught();

// A temporary file that an ending signal removes, until it is forgotten; false
// when it cannot be remembered.
bool RememberTemporary(const std::string& path);
void ForgetTemporary(const std::string& path);

// The ending signals held back while it lives, so that none splits what it guards.
class TSignalsHeld {
public:
    TSignalsHeld();
    ~TSignalsHeld();
    TSignalsHeld(const TSignalsHeld&) = delete;
    TSignalsHeld& operator=(const TSignalsHeld&) = delete;

private:
    sigset_t old_;
};

}  // namespace orvalis::files
