// Runs numbered jobs on a few threads; the first failure stops the rest.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Runs job(0) .. job(count - 1) on up to threads threads (at least one).
// A job that fails sets its reason; no job starts after the first failure,
// whose reason goes to *error.
bool RunParallelJobs(size_t count, int threads,
                     const std::function<bool(size_t index, std::string* why)>& job,
                     std::string* error);
