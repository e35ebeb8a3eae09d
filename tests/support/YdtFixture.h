// Puts in-memory devices into the port's slots and resets the file-system
// core's tables, so that each test starts from a clean core.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "MemDevice.h"

namespace ydtfixture {

// Resets the cache, the driver table, the header words, the key blocks in
// memory and the redundancy records (to their defaults).
void ResetCore();

// A bare disk (area start 0) of the given size as disk 0, then ResetCore.
std::shared_ptr<MemDevice> AttachBare(uint64_t sizeBytes, uint32_t logical = 512,
                                      uint32_t physical = 512);
// Several devices as disks 0..n-1 (each made bare), then ResetCore.
void AttachAll(const std::vector<std::shared_ptr<MemDevice>>& devs);

// Records the events of the file system's event log.
struct EventRecorder {
    EventRecorder();
    ~EventRecorder();
    static std::vector<std::pair<std::string, std::string>>& Events();
    bool Has(const std::string& tag, const std::string& textPart) const;
};

}  // namespace ydtfixture
