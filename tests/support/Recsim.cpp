#include "Recsim.h"

#include <cstdlib>
#include <fstream>

bool RecordScenario(const std::string& prefix, const std::string& name, const std::string& ini,
                    SimulatedDisk* out, std::string* why)
{
    *out = SimulatedDisk{};
    std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) {
        *why = "cannot make " + tmpl;
        return false;
    }
    out->dir = tmpl;
    out->image = out->dir + "/" + name + ".img";
    std::ofstream(out->dir + "/s.ini") << ini;
    const char* build = std::getenv("QUORBIN_BINARY_DIR");
    const std::string cmd = std::string(build != nullptr ? build : ".") + "/tools/quorbin_recsim " +
                            out->dir + "/s.ini " + out->dir + " > " + out->dir + "/log.txt 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        *why = cmd + " failed";
        return false;
    }
    std::ifstream in(out->dir + "/" + name + ".json");
    if (!in) {
        *why = "no manifest in " + out->dir;
        return false;
    }
    out->manifest = nlohmann::json::parse(in);
    if (out->manifest.contains("card")) {
        out->card = out->dir + "/" + out->manifest["card"]["image"].get<std::string>();
        out->cardSd = out->dir + "/" + out->manifest["card"]["sd"].get<std::string>();
    }
    return true;
}
