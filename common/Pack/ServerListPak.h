// The downloaded server-list package: data part, index part, u32 data length.
#pragma once

#include <cstdint>

namespace PackClient {

// The pack split from the package holds the five members the launcher
// reads; room for a few that no reader looks up, and no more: its index is
// opened with this record bound.
const uint32_t kMaxServerListRecords = 16;

// Writes <base>.pkg and <base>.pkg1 beside the package; true when both were written.
[[nodiscard]] bool SplitServerListPak(const char* path);

}  // namespace PackClient
