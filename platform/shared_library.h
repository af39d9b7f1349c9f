#pragma once
// Shared libraries opened while the program runs. A library that only some
// paths need (the mixer with its codecs, the archive reader, the TIFF
// decoder, the SWF rasteriser) costs every start-up time when the program is
// linked with it: the loader maps it and everything it needs, runs their
// constructors and binds their symbols before main, and each library more
// lengthens every later symbol lookup, the GL driver's too. Opened here on
// first use instead, with its symbols kept to itself.
//
// A user lists the functions it calls in a table of function pointers that
// keep the functions' own names and types:
//
//   #define MY_FUNCTIONS(X) X(archive_read_new) X(archive_read_free)
//   struct ArchiveApi { MY_FUNCTIONS(VLM_LIBRARY_FUNCTION) };
//   auto api = load_library_api<ArchiveApi>(VLM_ARCHIVE_SONAME,
//       [](auto& bind, ArchiveApi& api) { MY_FUNCTIONS(VLM_LIBRARY_BIND) });
//
// The SONAME comes from the build (vlm::dep::<name>_runtime).
#include <string>

#include <fmt/format.h>

#include "common/error.h"

namespace vlm::platform {

class SharedLibrary {
public:
    // Opens the library by its SONAME; it stays loaded for the life of the
    // process. Error: what the loader said.
    static Result<SharedLibrary> open(const char* soname);
    // The address of a symbol of the library (or of one it needs); null
    // when there is none.
    void* symbol(const char* name) const;

private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

// Fills the members of a function table one by one; the first name the
// library lacks is kept.
class SymbolBinder {
public:
    explicit SymbolBinder(const SharedLibrary& library) : library_(library) {}
    template <class F>
    void operator()(F*& function, const char* name) {
        function = reinterpret_cast<F*>(library_.symbol(name));
        if (!function && missing_.empty()) missing_ = name;
    }
    const std::string& missing() const { return missing_; }

private:
    const SharedLibrary& library_;
    std::string missing_;
};

// Opens `soname` and fills an `Api` table with `bind_all(binder, api)`.
// Error: the loader's text, or "<soname> has no <function>".
template <class Api, class BindAll>
Result<Api> load_library_api(const char* soname, BindAll bind_all) {
    auto library = SharedLibrary::open(soname);
    if (!library) return fail(library.error());
    Api api;
    SymbolBinder binder(*library);
    bind_all(binder, api);
    if (!binder.missing().empty()) return fail(fmt::format("{} has no {}", soname, binder.missing()));
    return api;
}

}  // namespace vlm::platform

// A member of a function table: a pointer with the function's own type.
#define VLM_LIBRARY_FUNCTION(function) decltype(&::function) function = nullptr;
// Binds that member inside `bind_all` (whose parameters are `bind` and `api`).
#define VLM_LIBRARY_BIND(function) bind(api.function, #function);
