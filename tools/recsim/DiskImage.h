// A simulated recorder disk: an image file formatted by the file-system
// core, into which the simulator then records on its own, from the on-disk
// tables: data clusters, directory items, cluster index bytes, user-data
// items, the collision list and the partition parameter blocks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ImageDevice.h"
#include "RecordStream.h"
#include "Scenario.h"

// Where a file went.
struct CPlacedFile {
    int partition = 0;
    std::vector<uint32_t> clusters;
    uint32_t sectorsInLast = 0;
    uint32_t lengthKb = 0;
    uint32_t udIndex = 0;  // 0: no user data
    std::string card;      // 20 digits when it has user data
    int repeatNo = 0;
    uint8_t generation = 0;  // ring generation when its first cluster was taken
    bool open = false;     // left open by an unclean stop
    uint32_t lastWrite = 0;  // packed second of the file's last write
    uint32_t endTime = 0;    // packed end its items carry once the file is closed
};

struct CPartitionState {
    uint64_t start = 0, sectors = 0;  // 512-byte sectors from the area start
    uint32_t dirOffset = 0, indexOffset = 0, dataOffset = 0, extDirOffset = 0;
    uint32_t totalClusters = 0, revClus = 0, udOffset = 0, collisionOffset = 0;
    uint32_t udNext = 1;            // last-item mark
    bool written = false;           // a cluster was written
    uint32_t current = 0;           // last cluster written
    uint32_t firstWritten = 0;
    uint32_t startTime1 = 0, endTime1 = 0;  // packed
    uint8_t cycleFlag = 0;          // wraps of the ring
    uint32_t startCluster2 = 0, endCluster2 = 0;  // the older run ahead of the write head
    uint32_t startTime2 = 0, endTime2 = 0;
    std::vector<int> owner;         // file id of each cluster (-1: none)
    std::vector<uint32_t> collisions;
    // Repeat counter of files started within one clock second.
    uint32_t lastStart = 0;
    int repeat = 0;
};

class CSimDisk {
public:
    // Creates the image, wraps it (bare, MBR or GPT) and formats it through
    // the core. False with a message.
    bool Create(const CScenario& s, const std::string& path, std::string* error);
    // Records files that run at the same time (one file slot of all
    // channels, or pictures) on a partition; their clusters interleave in
    // the order the recorder would take them. False, with nothing more
    // written, when the partition is full.
    // firstId numbers the files, so that files overwritten after the ring
    // wrapped can be told (Overwritten).
    bool Record(int partition, std::vector<CRecordFile*> files, bool afterCollision, int firstId,
                std::vector<CPlacedFile>* placed, std::string* error);
    bool Overwritten(int id) const { return m_overwritten.count(id) != 0; }
    // Closes the recording: open chains of an unclean stop, collision
    // sectors, parameter blocks. Marks the files left open.
    bool Finish(std::vector<CPlacedFile*> lastFiles, std::string* error);

    uint64_t AreaStart() const { return m_areaStart; }  // 512-byte sectors
    uint64_t AreaSectors() const { return m_areaSectors; }
    const std::vector<CPartitionState>& Partitions() const { return m_parts; }
    uint64_t ImageBytes() const { return m_imageBytes; }
    // Clusters a partition can take from the first data cluster to the ring end.
    uint32_t UsableClusters(int partition) const;

private:
    uint8_t* Sector(uint64_t areaSector);
    bool FlushSectors(std::string* error);
    uint8_t* Item(const CPartitionState& p, uint32_t cluster);
    bool WriteWrap(const CScenario& s, std::string* error);
    bool FormatThroughCore(const CScenario& s, std::string* error);
    bool ReadLayout(int count, std::string* error);

    std::shared_ptr<CImageDevice> m_dev;
    uint64_t m_areaStart = 0;
    uint64_t m_areaSectors = 0;
    uint64_t m_imageBytes = 0;
    std::vector<CPartitionState> m_parts;
    std::map<uint64_t, std::vector<uint8_t>> m_sectors;  // changed sectors, area-relative
    int m_lastPartition = 0;
    bool m_clean = true;
    bool m_ring = false;
    std::set<int> m_overwritten;
};
