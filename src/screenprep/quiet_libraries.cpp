/*
 * Swaps what descriptor 2 refers to and leaves the stderr object alone, so code writing straight
 * to the descriptor is silenced too. The stream from the first function goes back to the second,
 * which closes it once descriptor 2 is restored.
 */
#include "screenprep/quiet_libraries.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCREENPREP_SANITIZED 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define SCREENPREP_SANITIZED 1
#endif
#ifdef SCREENPREP_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

void report_sanitizer_findings_to(int descriptor)
{
#ifdef SCREENPREP_SANITIZED
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(descriptor)));
#else
    (void)descriptor;
#endif
}

}  // namespace

std::FILE* keep_libraries_quiet()
{
    std::FILE* messages = stderr;
    // At least 3, so the copy never takes the number of a standard descriptor that happens to be
    // closed.
    const int copy = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::FILE* stream = copy >= 0 && null >= 0 ? fdopen(copy, "w") : nullptr;
    if (stream != nullptr && dup2(null, STDERR_FILENO) >= 0) {
        messages = stream;
        report_sanitizer_findings_to(copy);
    } else if (stream != nullptr) {
        // The stream owns the copy by now, so this closes both.
        std::fclose(stream);
    } else if (copy >= 0) {
        close(copy);
    }
    if (null >= 0) {
        close(null);
    }
    return messages;
}

void let_libraries_speak(std::FILE* messages)
{
    if (messages == stderr) {
        return;
    }
    std::fflush(messages);
    if (dup2(fileno(messages), STDERR_FILENO) >= 0) {
        // Moved before the fclose, which closes the descriptor that reports went to until now.
        report_sanitizer_findings_to(STDERR_FILENO);
        std::fclose(messages);
    }
}
