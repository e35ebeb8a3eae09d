// The demo card that the build makes beside the tests (build/<tree>/demo-card).
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

// Its folder; empty when QUORBIN_BINARY_DIR is not set.
inline std::string DemoCardDir()
{
    const char* build = std::getenv("QUORBIN_BINARY_DIR");
    return build ? std::string(build) + "/demo-card" : std::string();
}

// Its image, from the manifest beside it; empty when there is none.
inline std::string DemoCard()
{
    const std::string dir = DemoCardDir();
    std::ifstream in(dir + "/demo.json");
    if (dir.empty() || !in)
        return {};
    return dir + "/" + nlohmann::json::parse(in)["card"]["image"].get<std::string>();
}
