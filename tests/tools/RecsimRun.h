// Runs small simulator scenarios once per test program and hands out their
// manifests, so that several tests can look at one recording.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Scenario.h"

namespace recsimtest {

struct Run {
    bool ok = false;
    std::string error;
    std::string dir;       // output folder
    nlohmann::json manifest;
    std::string Image() const { return dir + "/" + manifest["disk"]["image"].get<std::string>(); }
    std::string Backup() const { return dir + "/" + manifest["backup"].get<std::string>(); }
};

// A tiny scenario: two channels, one day of two short files, an alarm
// record and a picture, in a 1 GiB area (bare disk) and a backup folder.
CScenario Tiny();
// Runs a scenario into a fresh temporary folder (kept for the program's life).
Run RunScenario(const CScenario& s);
// The tiny scenario's run, made once.
const Run& TinyRun();

std::vector<uint8_t> ReadBytes(const std::string& path, uint64_t offset, size_t size);
std::vector<uint8_t> ReadWhole(const std::string& path);

}  // namespace recsimtest
