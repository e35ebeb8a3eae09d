/*
 * Runs the recorder simulator to make a disk image with a manifest, and works out from that
 * manifest where record files lie on the image. RecordScenario comes first and fills the
 * SimulatedDisk that the other functions take their paths and numbers from. CutCopyOf makes a
 * shortened copy in the same folder, and SplitAtCut sorts the files by the cut it recorded.
 * RemoveScenario deletes the folder, cut copies included.
 */
#include "Recsim.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

bool RecordScenario(const std::string& prefix, const std::string& name, const std::string& ini,
                    SimulatedDisk* out, std::string* why)
{
    *out = SimulatedDisk{};
    std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp replaces the X's in place, so tmpl holds the real folder name afterwards.
    if (mkdtemp(tmpl.data()) == nullptr) {
        *why = "cannot make " + tmpl;
        return false;
    }
    out->dir = tmpl;
    out->image = out->dir + "/" + name + ".img";
    // The temporary stream closes at the end of this statement, so the ini is written out before
    // the simulator starts.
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

namespace {
constexpr uint64_t kClusterSectors = 4096;  // 2 MiB clusters

// The partition's start counts from the disk's area_start and its data_offset from the partition's
// start, so the three add up to a sector on the image.
uint64_t DataStart(const nlohmann::json& m)
{
    const nlohmann::json& part = m["disk"]["partitions"][0];
    return m["disk"]["area_start"].get<uint64_t>() + part["start"].get<uint64_t>() +
           part["data_offset"].get<uint64_t>();
}
}  // namespace

uint64_t FileStartSector(const nlohmann::json& manifest, const nlohmann::json& file)
{
    // Clusters count from 0 at the data start: a file whose first cluster is 3 begins 12288
    // sectors after it.
    return DataStart(manifest) + file["clusters"].front().get<uint64_t>() * kClusterSectors;
}

void RemoveScenario(SimulatedDisk* disk)
{
    if (!disk->dir.empty())
        std::system(("rm -rf '" + disk->dir + "'").c_str());
    *disk = SimulatedDisk{};
}

bool CutCopyOf(const SimulatedDisk& disk, const std::string& name, CutCopy* out, std::string* why,
               uint64_t cutSector)
{
    const nlohmann::json& m = disk.manifest;
    out->dataStart = DataStart(m);
    // The division rounds down to a whole sector: an image of 1000000 bytes gives 600000 / 512 =
    // 1171, a cut at byte 599552.
    out->cutSector =
        cutSector != 0 ? cutSector : m["disk"]["image_bytes"].get<uint64_t>() * 6 / 10 / 512;
    out->image = disk.dir + "/" + name;
    const std::string copy = "cp --sparse=always '" + disk.image + "' '" + out->image + "'";
    if (std::system(copy.c_str()) != 0) {
        *why = "cannot copy " + disk.image;
        return false;
    }
    if (::truncate(out->image.c_str(), static_cast<off_t>(out->cutSector * 512)) != 0) {
        *why = "cannot cut " + out->image;
        return false;
    }
    return true;
}

FilesAtCut SplitAtCut(const nlohmann::json& manifest, const CutCopy& cut)
{
    FilesAtCut files;
    // The result points into the manifest, which must outlive it and stay unchanged.
    for (const nlohmann::json& f : manifest["files"]) {
        const uint64_t first = cut.dataStart + f["clusters"].front().get<uint64_t>() * kClusterSectors;
        // The end is exclusive, so a file whose last cluster stops exactly at the cut counts as
        // inside. The first and last listed clusters stand for the whole file.
        const uint64_t end = cut.dataStart + (f["clusters"].back().get<uint64_t>() + 1) * kClusterSectors;
        if (end <= cut.cutSector)
            files.inside.push_back(&f);
        else if (first < cut.cutSector)
            files.across = &f;
        else
            files.beyond.push_back(&f);
    }
    return files;
}
