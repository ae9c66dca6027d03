/* tarn_exit_codes.h - what the exit code of a package means: the stub's own
 * codes and the sample runtime's (runtime/README.md, "Exit codes").  The one
 * table of them in code; `tarn try` reports a run's code with its meaning.
 * Add a row here with every new code. */
#ifndef TARN_FORMAT_TARN_EXIT_CODES_H
#define TARN_FORMAT_TARN_EXIT_CODES_H

#include <stdint.h>

struct TarnExitCode {
  uint32_t code;
  const char *meaning;
};

static const struct TarnExitCode kTarnExitCodes[] = {
    {0, "installed (or the script's exit value)"},
    {1, "the launcher could not start the installer runtime (a launcher member damaged, the runtime file read back differed, not a library, or no OrcaMain)"},
    {2, "the script is malformed, too long, or names a path outside the target folder"},
    {3, "the target folder or a subfolder could not be created, or the /D= target is not usable"},
    {4, "an output file could not be created"},
    {5, "a member failed to decode or its CRC-32 differed (damaged data)"},
    {6, "an output write fell short, e.g. a full disk"},
    {7, "cancelled"},
    {8, "a continuation volume was missing or the wrong one, or did not hold the wanted position"},
    {9, "the launcher handed over no usable context"},
    {10, "the product could not be registered with Windows (its Uninstall key or its Path entries)"},
    {11, "uninstall: a file to remove is in use; nothing has been removed"},
    {12, "uninstall: the record of the install is missing, damaged or unfinished; nothing has been removed"},
    {13, "a newer version of the product is registered; nothing has been installed"},
    {14, "the log file that /LOG= names could not be created"},
    {3010, "installed; the restart or log-off it needs was declined or not asked"},
    {240, "the launcher could not open the package file"},
    {241, "the package's length is not the one its header gives (cut, or bytes added)"},
    {242, "the launcher had not enough memory for the decoder or the script"},
    {243, "the launcher could not make its windows"},
    {244, "the launcher could not make its private temporary folder or the runtime file"},
};

/* The meaning of a code, or 0 when the table has none. */
static inline const char *TarnExitCodeMeaning(uint32_t code) {
  for (unsigned i = 0; i < sizeof kTarnExitCodes / sizeof kTarnExitCodes[0]; i++)
    if (kTarnExitCodes[i].code == code) return kTarnExitCodes[i].meaning;
  return 0;
}

#endif
