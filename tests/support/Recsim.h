// Disk images recorded by the recorder simulator for a test.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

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
