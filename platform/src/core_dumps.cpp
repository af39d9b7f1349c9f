/*
 * Turns core dumps off for the process by zeroing the soft core size limit and then clearing the
 * dumpable flag, and returns both earlier settings.
 */
#include "platform/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace vlm::platform {

namespace {

Error errno_error(const char* what) { return Error(fmt::format("{}: {}", what, std::strerror(errno))); }

}  // namespace

Result<CoreDumpSetting> disable_core_dumps() {
    CoreDumpSetting previous;
    const int dumpable = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    if (dumpable < 0) return fail(errno_error("prctl(PR_GET_DUMPABLE)"));
    // PR_GET_DUMPABLE can also answer 2, which is recorded as true just like 1.
    previous.dumpable = dumpable != 0;
    struct rlimit core {};
    if (::getrlimit(RLIMIT_CORE, &core) != 0) return fail(errno_error("getrlimit(RLIMIT_CORE)"));
    previous.core_soft_limit = core.rlim_cur;
    // The hard limit goes back unchanged, so the soft one can be raised again later.
    core.rlim_cur = 0;
    if (::setrlimit(RLIMIT_CORE, &core) != 0) return fail(errno_error("setrlimit(RLIMIT_CORE)"));
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return fail(errno_error("prctl(PR_SET_DUMPABLE)"));
    return previous;
}

}  // namespace vlm::platform
