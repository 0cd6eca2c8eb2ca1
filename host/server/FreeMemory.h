// Giving memory that the server has freed back to the system. Allocators keep freed memory for
// later: glibc's in its arenas, mimalloc in the pages of the thread that allocated it, which it
// gives back only after a delay, counted when that thread allocates again, and only from that
// thread. A server that has just dropped a burst of large request bodies and then goes quiet
// would keep them resident.
#pragma once

namespace host {

// Once, at start: with mimalloc, the pages that become free are given back without a delay.
// (Small allocations do not notice: a page that empties is kept for a while before it counts as
// free.)
void ReturnFreePagesPromptly();

// After a large request has gone, from any thread: every server thread is to give back what it
// holds free, this one at once, the others when they next look (ReleaseFreeMemoryIfAsked).
// Costs a walk over the allocator's free memory in each: meant for large requests only.
void AskToReleaseFreeMemory();

// After a connection of this thread has given its buffers back to wait for its next request:
// this thread is to give back what it holds free when it next looks. Many connections that go
// idle together cost one walk per period, not one each; a thread that serves nothing costs none.
void NoteBuffersGivenBack();

// What a server thread does every kFreeMemoryCheckPeriod (host/base/Limits.h): gives back what it
// holds free when asked, or when its connections gave buffers back, since it last did; nothing
// otherwise.
void ReleaseFreeMemoryIfAsked();

}  // namespace host
