// Disk images recorded by the recorder simulator for a test.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

struct SimulatedDisk {
    std::string dir;          // the folder made for the run, "" when none
    std::string image;        // dir/<name>.img
    nlohmann::json manifest;  // dir/<name>.json, null when not written
    std::string card;         // dir/<name>_card.img and its .sd backup, "" without a card
    std::string cardSd;
};

// Writes the scenario ini (whose recorder name is name) into a new folder
// /tmp/<prefix>-XXXXXX and runs the simulator there, its output going to
// log.txt. False, with the reason in *why, when the folder, the run or the
// manifest fails; out keeps what was made.
bool RecordScenario(const std::string& prefix, const std::string& name, const std::string& ini,
                    SimulatedDisk* out, std::string* why);

// Removes the folder the run made and forgets the disk.
void RemoveScenario(SimulatedDisk* disk);

// A copy of a simulated disk's image cut short at a sector (by default at
// 60 %, on a sector boundary), and where its first partition's data
// begins, in sectors.
struct CutCopy {
    std::string image;
    uint64_t cutSector = 0, dataStart = 0;
};
// Writes dir/<name> cut as above, at cutSector unless it is 0; false, with
// the reason in *why, when the copy or the cut fails.
bool CutCopyOf(const SimulatedDisk& disk, const std::string& name, CutCopy* out, std::string* why,
               uint64_t cutSector = 0);
// Where a record file of the manifest begins on the image, in sectors.
uint64_t FileStartSector(const nlohmann::json& manifest, const nlohmann::json& file);

// The manifest's record files by where their clusters lie against the cut:
// wholly before it, across it, wholly past it (in the manifest's order).
struct FilesAtCut {
    std::vector<const nlohmann::json*> inside, beyond;
    const nlohmann::json* across = nullptr;
};
FilesAtCut SplitAtCut(const nlohmann::json& manifest, const CutCopy& cut);
