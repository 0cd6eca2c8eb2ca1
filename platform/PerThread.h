// What a thread keeps between the requests it serves, so that a request reuses the memory of the
// one before instead of allocating: the request's workspace (TRequestWorkspace,
// RequestWorkspace.h). The small objects every request makes and destroys (its session, the
// session's browser and data objects) come from the heap: the allocators the module runs under keep
// such blocks per thread themselves, and a cache of its own here cost more instructions than it
// saved.
//
// The module may be unloaded while the host's threads live on, and a thread-local object with a
// destructor would keep the library loaded (the C library's rule for such objects), so nothing
// here is a C++ thread_local: on POSIX systems a thread's share hangs on a thread-specific key,
// given back when the thread ends, and everything left is given back when the module unloads.
// Elsewhere (Windows) nothing is kept: each request makes its workspace and allocates as usual.
#pragma once

namespace platform {

struct TRequestWorkspace;

namespace perthread {

// The calling thread's workspace, made on its first request; null where threads keep nothing.
TRequestWorkspace* Workspace();

// Gives back every thread's workspace; later calls start afresh. The module's unload step calls
// it; no request may be running.
void ReleaseAll() noexcept;

}  // namespace perthread
}  // namespace platform
