/*
 * Checks that disable_core_dumps sets the soft core limit to zero, clears the process's dumpable
 * flag and returns the former values. Both settings are read around the call, restored, and only
 * then compared.
 */
#include "platform/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

namespace {

TEST(CoreDumps, SwitchedOffAndPutBack) {
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &before), 0);
    const int dumpable_before = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);

    auto previous = vlm::platform::disable_core_dumps();
    ASSERT_TRUE(previous) << previous.error().chain();
    struct rlimit off {};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &off), 0);
    const int dumpable_off = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    // Put back before any expectation can fail: the rest of the run keeps
    // the process as it was.
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &before), 0);
    ASSERT_EQ(::prctl(PR_SET_DUMPABLE, dumpable_before, 0, 0, 0), 0);

    EXPECT_EQ(off.rlim_cur, 0u);
    // An unprivileged process cannot raise a lowered hard limit again, so putting the old limits
    // back depends on this as well.
    EXPECT_EQ(off.rlim_max, before.rlim_max) << "only the soft limit is lowered";
    EXPECT_EQ(dumpable_off, 0);
    EXPECT_EQ(previous->dumpable, dumpable_before != 0);
    EXPECT_EQ(previous->core_soft_limit, static_cast<unsigned long long>(before.rlim_cur));
}

}  // namespace
