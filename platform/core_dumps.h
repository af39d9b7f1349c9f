#pragma once
// Keeping a process's memory, and the secrets in it, out of crash files:
// the process makes no core dump (its core size limit is 0) and is not
// dumpable, so neither a crash nor another process of the same user
// (ptrace, /proc/<pid>/mem) can read it. Programs started from it are
// dumpable again once they run (the kernel resets the flag at exec) but
// inherit the core size limit.
#include "common/error.h"

namespace vlm::platform {

// What the process allowed before.
struct CoreDumpSetting {
    bool dumpable = true;
    unsigned long long core_soft_limit = 0;
};

// Switches core dumps off for this process; the previous setting.
Result<CoreDumpSetting> disable_core_dumps();

}  // namespace vlm::platform
