// Built into the program only with the sanitizers: the leak checker's suppressions for
// the window, which runs without the tests' suppression file.
//
// libdbus: on a desktop display Qt connects to the session bus (accessibility and the
// platform theme), and libdbus keeps a buffer of its own until the process ends without
// a pointer to it that the leak checker can see. It is the system library's, not ours.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

// The suppression is expected; its count need not be printed at every exit.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() {
    return "print_suppressions=0";
}
