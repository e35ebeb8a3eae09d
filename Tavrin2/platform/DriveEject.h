// Ejecting a card's medium after a format, as an eject tool does: medium
// removal allowed, then START STOP UNIT with the eject bit, both through
// SG_IO. An image file has nothing to eject.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class EjectResult {
    Ejected,
    NothingToEject,  // an image file
    Failed,          // no such device, or a command was refused
};

EjectResult EjectDrive(const std::string& device);

// Test hook: the path stands for a device whose SCSI commands go to send
// (0 or an errno); an empty function removes the stand-in.
void SetStandInDevice(const std::string& path, std::function<int(const std::vector<uint8_t>& cdb)> send);
