// Process-wide policy: a client that stops reading must not end the service,
// the service's private directories must not outlive it, whichever way it
// ends, and large replies leave through a large pipe buffer. Implemented per
// platform (process_posix.cpp, process_win.cpp).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Standard input, output and error carry bytes unchanged: no carriage return
// is added before a line feed or taken away, and no byte ends the input early
// (the Windows C runtime's text mode does both). Nothing to do on POSIX.
// Called once at start, before anything is read or written.
void useBinaryStandardStreams();

// A write to a closed output then fails like any other write instead of
// killing the process (Windows has no such signal). Called once at start.
void ignoreBrokenPipe();

// When standard output is a pipe, its buffer is enlarged (to 1 MiB where the
// system allows): an image reply of megabytes then passes in a few large steps
// instead of one wake-up of the client per 64 KiB. Anything else is left as is.
void enlargeOutputPipe();

// Writes text and then end to standard output in as few system calls as it
// takes (a reply line and its line feed in one: the client then wakes once for
// the line). Partial writes and interruptions are resumed; false when the
// output is closed or fails, the rest then lost.
bool writeOutput(std::string_view text, std::string_view end = {});

// Removes path (a directory: rmdir only) when the process ends on a signal
// whose default ends it (SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,
// SIGALRM and the rest, unless ignored or handled by someone else when the
// first path is registered) or a crash, after which the signal takes its usual
// course; on Windows on Ctrl-C, Ctrl-Break, the console's closing, log-off and
// shut-down (SetConsoleCtrlHandler) or a crash. One directory; a later call
// replaces it. The normal exit removes it itself.
void removeDirectoryOnAbnormalExit(const char *path);

// Removes path (a file) on the same ways out, before the directory above, so
// that a directory holding it can go too. One file; a later call replaces it,
// and null forgets it.
void removeFileOnAbnormalExit(const char *path);

// Async-signal-safe: removes the file and then the directory registered above,
// those that are registered.
void removeRegisteredPathsNow();

// Registers a temporary file for removal on an abnormal exit for as long as
// the object lives.
class AbnormalExitFile {
 public:
  explicit AbnormalExitFile(const std::string &path) { removeFileOnAbnormalExit(path.c_str()); }
  ~AbnormalExitFile() { removeFileOnAbnormalExit(nullptr); }
  AbnormalExitFile(const AbnormalExitFile &) = delete;
  AbnormalExitFile &operator=(const AbnormalExitFile &) = delete;
};

}  // namespace platform
