#include "platform/shared_library.h"

#include <dlfcn.h>

namespace vlm::platform {

Result<SharedLibrary> SharedLibrary::open(const char* soname) {
    // Bound at once, so that a missing dependency shows here rather than
    // as a crash at a first call; local, so that the program's own lookups
    // never search it.
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return fail(why ? std::string(why) : fmt::format("{}: cannot open shared object file", soname));
    }
    return SharedLibrary(handle);
}

void* SharedLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace vlm::platform
