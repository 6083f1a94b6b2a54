// The host's limits on a process: how much memory it may take, and a
// thread with a stack deep enough for a reader's recursion.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The machine's physical memory in bytes (0 when it cannot be told).
uint64_t physical_memory();

// False in builds with AddressSanitizer: its shadow memory is address space
// that any limit of ours would be far below, so there the limit is not set.
bool memory_limit_enforced();

// Limits the memory this process may allocate from now on (its data and
// private writable mappings) to `bytes`: beyond it allocations fail, and
// operator new throws std::bad_alloc. False with the reason when it cannot
// be set; nothing is set (true) where memory_limit_enforced() is false.
bool limit_memory(uint64_t bytes, std::string* why);

// Large blocks from the heap too, and what is freed kept for the next
// allocation instead of handed back to the system: a process that builds
// and drops arrays of hundreds of MB one step after another (the importer)
// otherwise faults every page of each one in afresh, which took a quarter
// of its time. Before the process starts a thread. Where the C library has
// no such setting, nothing changes.
void keep_freed_memory();

// Runs `body` on a new thread with a stack of `stack_bytes` and waits for
// it; what `body` throws is thrown again here. When the stack runs out,
// `overflow_message` is written to the error stream and the process ends
// with status 1 at once, a recursion too deep having no other way out.
// False with the reason when the thread cannot be started (body not run).
// One at a time: the process has one guard (a handler for SIGSEGV, in front
// of the one there before while `body` runs).
bool run_with_stack(size_t stack_bytes, const std::function<void()>& body,
                    const std::string& overflow_message, std::string* why);
