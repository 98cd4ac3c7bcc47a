// Which process an object was made in: the count of forks between the first process and this one.
// A forked child's runtime is new; state that the parent's runtime tasks held (a queue's mutex, an
// asynchronous mutex and its waiters) compares its generation with this one to know it was inherited.
#pragma once

#include <cstdint>

namespace dorv_inference::python {

// Incremented in every forked child.
std::uint64_t fork_generation();

}  // namespace dorv_inference::python
