#pragma once
// System libraries bound at first use instead of at link time. Every library
// linked into the executable is mapped, relocated and initialised before the
// login dialog can appear; the ones only a download, an archive or a check
// sum needs are opened here, by soname, when that work first comes.
//
// Each user keeps its functions as pointers (from an X-macro list) and fills
// them once per process through BindSystemLibrary.

#include <initializer_list>

struct TSystemFunction {
    void **Pointer;
    const char *Symbol;
};

// Opens Soname (dlopen, local symbols) and resolves every function; throws
// Exception naming the library or the missing function. Nothing is bound
// unless all are found.
void BindSystemLibrary(const char *Soname, std::initializer_list<TSystemFunction> Functions);
