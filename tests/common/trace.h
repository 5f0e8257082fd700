// Failures inside a loop over a table of cases, pointed at the row that caused them.
#pragma once

#include <gtest/gtest.h>

#include <source_location>

namespace testsupport {

// Keep the result alive for the row's checks: `const auto trace = TraceAt(row.where, row.name);`
template <typename Message>
::testing::ScopedTrace TraceAt(std::source_location where, const Message& what) {
  return ::testing::ScopedTrace(where.file_name(), static_cast<int>(where.line()), what);
}

}  // namespace testsupport
