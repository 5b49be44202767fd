#pragma once
// Functions of a library loaded when first needed (dlopen), so that the
// program's start does not map the library.

#include <dlfcn.h>

namespace twl {

// Sets fn to the library's function of that name; false when it has none.
template <typename Fn>
bool FindSymbol(void* library, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(::dlsym(library, name));
    return fn != nullptr;
}

}  // namespace twl
