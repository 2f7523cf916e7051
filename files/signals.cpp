/*
 * Removes temporaries when a signal ends the process, or turns the first gentle signal into a stop
 * request. The handler shares a fixed table of file names, the stop pointer and the caught
 * signal's number with ordinary code. RememberTemporary and ForgetTemporary fill and clear the
 * table, and TSignalsHeld blocks the same signals in the calling thread.
 */
#include "files/signals.h"

#include <unistd.h>

#include <csignal>
#include <cstring>

namespace orvalis::files {

namespace {

constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2,
                                  SIGPIPE, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF};

// The temporaries that exist. The handler reads only these fixed slots.
constexpr int kTempSlots = 32;
constexpr std::size_t kTempNameMax = 4096;
char tempNames[kTempSlots][kTempNameMax];
volatile std::sig_atomic_t tempUsed[kTempSlots];

std::atomic<std::atomic<bool>*> gentleStop{nullptr};
volatile std::sig_atomic_t stopCaught = 0;

bool Gentle(int sig) { return sig == SIGINT || sig == SIGTERM || sig == SIGHUP; }

extern "C" void OnEndingSignal(int sig) {
    std::atomic<bool>* stop = gentleStop.load();
    // stopCaught is never reset, so a second SIGINT skips this branch and goes on to the removal
    // below.
    if (stop && Gentle(sig) && stopCaught == 0) {
        stopCaught = sig;
        stop->store(true);
        return;
    }
    for (int i = 0; i < kTempSlots; ++i)
        if (tempUsed[i]) ::unlink(tempNames[i]);
    // Ended by the signal itself, once the handler returns and it is no longer held.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

void SetSignalPolicy() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnEndingSignal;
    // After a gentle stop the program runs on, so restartable system calls resume instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int sig : kEndingSignals) sigaddset(&action.sa_mask, sig);
    for (int sig : kEndingSignals) ::sigaction(sig, &action, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
}

void StopGentlyOn(std::atomic<bool>* stop) { gentleStop.store(stop); }

int StopSignalCaught() { return stopCaught; }

bool RememberTemporary(const std::string& temp) {
    if (temp.size() >= kTempNameMax) return false;
    for (int i = 0; i < kTempSlots; ++i) {
        if (tempUsed[i]) continue;
        // The name is copied, terminator included, before the slot is marked, because the handler
        // unlinks every marked slot.
        std::memcpy(tempNames[i], temp.c_str(), temp.size() + 1);
        tempUsed[i] = 1;
        return true;
    }
    return false;
}

void ForgetTemporary(const std::string& temp) {
    for (int i = 0; i < kTempSlots; ++i)
        if (tempUsed[i] && temp == tempNames[i]) tempUsed[i] = 0;
}

TSignalsHeld::TSignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kEndingSignals) sigaddset(&set, sig);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
}

// Restoring the earlier mask, rather than unblocking, lets holds nest.
TSignalsHeld::~TSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

}  // namespace orvalis::files
