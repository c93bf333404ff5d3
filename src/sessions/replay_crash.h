// The crash handler of local replay starts: a crash anywhere in the process,
// once a local start installed it, is logged to standard error and ends the
// process with exit code 0xDEAD, without a reply.
#pragma once

#include <cstddef>

#include "platform/crash.h"

constexpr unsigned kCrashExitCode = 0xDEAD;

// The process's unhandled-crash filter. Does not return.
void tryReplayCrashFilter(const platform::ExceptionPointers *pointers);

// Writes the details of a crash to standard error (system call only).
void logStructuredExceptionDetails(const platform::ExceptionPointers *pointers);

// The text logStructuredExceptionDetails writes, into out (cut at capacity);
// returns its length. Uses no allocation, locale or stdio.
size_t formatStructuredExceptionDetails(const platform::ExceptionPointers *pointers, char *out,
                                        size_t capacity);
