#pragma once
// How many processors this process may run on.

namespace vlm::platform {

// The processors the process is allowed to run on (its affinity, as set by
// `taskset`, a container or the system's own limits), at least 1. A pool
// sized by every processor of the machine would start threads that only
// wait for a turn on the allowed ones.
unsigned usable_processors();

}  // namespace vlm::platform
