/*
 * Carries a scenario from schedule to finished output. RunRecorder validates, clears old output,
 * builds the job list and then works batch by batch: EncodeBatch encodes the files of a slot in
 * memory, the disk places them, the backup folder gets copies, and FileEntry describes each file
 * for the manifest. A file has the same number in allPlaced, in the manifest's list and in the
 * calls to the disk, which is how entries are completed after Finish. The manifest is written
 * last, and failures on the way go through one cleanup that removes the output.
 */
#include "Recorder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

extern "C" {
#include <libavutil/log.h>
}

#include "CardImage.h"
#include "CodeEntry.h"
#include "CorsaneWriter.h"
#include "DiskImage.h"
#include "InfoText.h"
#include "ParallelJobs.h"
#include "RecordStream.h"
#include "Schedule.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string TimeText(uint32_t stamp)
{
    CorsaneTime t = CorsaneTimeFromStamp(stamp);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year % 10000, t.month % 100,
                  t.day % 100, t.hour % 100, t.minute % 100, t.second % 100);
    return buf;
}

// Unpacks a time kept in 32 bits: 6 for the year from 2000, 4 for the month, 5 for the day, 5 for
// the hour, 6 for the minute and 6 for the second. 0x60CA61C8 gives 24, 3, 5, 6, 7, 8 and so
// 2024-03-05 06:07:08. Zero stands for no time and gives an empty text.
std::string PackedText(uint32_t packed)
{
    if (packed == 0)
        return "";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", (packed >> 26) + 2000,
                  (packed >> 22) & 15, (packed >> 17) & 31, (packed >> 12) & 31, (packed >> 6) & 63,
                  packed & 63);
    return buf;
}

// The path of a record file in a backup folder.
std::string BackupPath(const CRecordFile& f)
{
    // The day folder comes from the start, so a file that crosses midnight lies under the day it
    // began. Channel 0 from 08:00:00 to 08:04:59 on 2024-03-05 gives /2024_03_05/01/080000_080459
    // and then the kind letter in brackets.
    CorsaneTime a = CorsaneTimeFromStamp(f.start);
    CorsaneTime b = CorsaneTimeFromStamp(f.end);
    char buf[96];
    std::snprintf(buf, sizeof buf, "/%04d_%02d_%02d/%02d/%02d%02d%02d_%02d%02d%02d[%c].h264",
                  a.year % 10000, a.month % 100, a.day % 100, (f.channel + 1) % 100, a.hour % 100,
                  a.minute % 100, a.second % 100, b.hour % 100, b.minute % 100, b.second % 100,
                  RECSIM_KIND_LETTERS[f.kind]);
    return buf;
}

bool WriteFile(const std::string& path, const void* data, size_t size, std::string* error)
{
    std::ofstream o(path, std::ios::binary | std::ios::trunc);
    o.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing flushes the stream, so a full disk shows in the test below; a file that could not be
    // opened ends there too.
    o.close();
    if (!o) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

// Encodes the files of one batch on up to s.jobs threads.
bool EncodeBatch(const CScenario& s, const std::vector<CRecordJob>& jobs,
                 std::vector<CRecordFile>* files, std::string* error)
{
    // Sized before the threads start: each job fills only its own element, so no lock is needed
    // and the results keep the order of jobs.
    files->assign(jobs.size(), CRecordFile{});
    return RunParallelJobs(jobs.size(), s.jobs, [&](size_t i, std::string* e) {
        CRecordFile& f = (*files)[i];
        f.channel = jobs[i].channel;
        f.kind = jobs[i].kind;
        f.picture = jobs[i].picture;
        f.start = jobs[i].start;
        return f.picture ? EncodePictureFile(s, &f, e) : EncodeRecordFile(s, &f, jobs[i].seconds, e);
    }, error);
}

// pf is null when the scenario has no disk, and the placement keys are then left out. The open key
// is only provisional here for a channel's last file, as RunRecorder sets it again after Finish.
json FileEntry(const CScenario& s, const CRecordFile& f, const CPlacedFile* pf, int id,
               const std::string& backupPath)
{
    json e;
    e["id"] = id;
    e["channel"] = f.channel;
    e["kind"] = f.kind;
    e["letter"] = std::string(1, RECSIM_KIND_LETTERS[f.kind]);
    e["av"] = f.picture ? 0 : 1;
    e["picture"] = f.picture;
    e["start"] = TimeText(f.start);
    e["end"] = TimeText(f.end);
    e["start_stamp"] = f.start;
    e["end_stamp"] = f.end;
    e["bytes"] = f.bytes.size();
    if (pf != nullptr) {
        e["partition"] = pf->partition;
        e["first_cluster"] = pf->clusters.empty() ? 0 : pf->clusters.front();
        e["clusters"] = pf->clusters;
        e["sectors_in_last"] = pf->sectorsInLast;
        e["length_kb"] = pf->lengthKb;
        e["repeat_no"] = pf->repeatNo;
        e["ud_index"] = pf->udIndex;
        e["card"] = pf->card;
        e["open"] = pf->open;
    }
    // The codes in the file's first and last picture.
    const int fps = f.picture ? 1 : s.fps;
    // A file of 5 s at 25 fps has 125 pictures, so the last index is 124, which codes as start + 4
    // and 24 in its second.
    const int last = f.picture ? 0 : f.videoFrames - 1;
    e["first_code"] = CodeEntry(PictureCode(f.channel, f.start, 0, fps));
    e["last_code"] = CodeEntry(PictureCode(f.channel, f.start, last, fps));
    if (!f.picture) {
        e["video_frames"] = f.videoFrames;
        e["key_frames"] = f.keyFrames;
        e["audio_frames"] = f.audioFrames;
        e["info_frames"] = f.infoFrames;
        if (!backupPath.empty())
            e["backup_path"] = backupPath;
        if (s.info) {
            json secs = json::array();
            // end is inclusive, so a file of 5 s gives 5 rows. The rows have no keys: a reader
            // goes by position, so the order of the values is part of the format.
            for (uint32_t t = f.start; t <= f.end; ++t) {
                CInfoValues v = InfoValuesAt(s, f.channel, t);
                // Without a fix the place and course are null.
                auto gps = [&](double x) { return v.fix ? json(x) : json(nullptr); };
                secs.push_back({t, gps(v.lat), gps(v.lon), v.speedKmh, gps(v.course), v.gx, v.gy,
                                v.gz, std::string(v.status), v.passengersIn, v.passengersOut});
            }
            e["seconds"] = std::move(secs);
        }
    }
    return e;
}

}  // namespace

bool RunRecorder(const CScenario& s, const std::string& dir, CRecorderOutput* out,
                 std::string* error)
{
    // Checked before anything is touched, so a refused scenario removes no earlier output.
    if (!ValidateScenario(s, error))
        return false;
    av_log_set_level(AV_LOG_ERROR);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        *error = "cannot create " + dir + ": " + ec.message();
        return false;
    }
    // Collected here and copied to *out only at the end, so a failed run leaves *out as it was.
    CRecorderOutput paths;
    paths.manifest = dir + "/" + s.name + ".json";
    if (s.disk)
        paths.image = dir + "/" + s.name + ".img";
    if (s.backup)
        paths.backup = dir + "/" + s.name + "_backup";
    // Reads paths by reference, so the card paths filled in near the end are covered as well.
    // Errors are ignored because a file may not exist yet.
    auto cleanup = [&]() {
        std::error_code ignored;
        if (!paths.image.empty())
            fs::remove(paths.image, ignored);
        fs::remove(paths.manifest, ignored);
        if (!paths.backup.empty())
            fs::remove_all(paths.backup, ignored);
        if (!paths.card.empty()) {
            fs::remove(paths.card, ignored);
            fs::remove(paths.cardSd, ignored);
        }
    };
    // Clears what an earlier run of the same name left, or its files would mix with the new ones
    // in the backup folder.
    cleanup();

    // A card without a disk or a backup folder records no disk files.
    std::vector<CRecordJob> jobs;
    if (s.disk || s.backup || !s.card.enabled)
        jobs = BuildSchedule(s);
    CSimDisk disk;
    if (s.disk && !disk.Create(s, paths.image, error)) {
        cleanup();
        return false;
    }
    // Every file takes a cluster at least: refuse before encoding anything.
    for (int p = 0; s.disk && !s.ring && p < s.partitions; ++p) {
        // A lower bound, since a larger file takes several clusters: Record can still fail later.
        // A ring is exempt because it goes on by overwriting.
        uint64_t need = static_cast<uint64_t>(std::count_if(
            jobs.begin(), jobs.end(), [&](const CRecordJob& j) { return j.partition == p; }));
        if (need > disk.UsableClusters(p)) {
            *error = "partition " + std::to_string(p) + " is full: the scenario records " +
                     std::to_string(need) + " files, more than its " +
                     std::to_string(disk.UsableClusters(p)) + " clusters of 2 MiB hold";
            cleanup();
            return false;
        }
    }
    std::ofstream index;
    if (s.backup) {
        fs::create_directories(paths.backup, ec);
        index.open(paths.backup + "/index.dat", std::ios::trunc);
        if (ec || !index) {
            *error = "cannot create " + paths.backup;
            cleanup();
            return false;
        }
    }
    json files = json::array();
    std::vector<CPlacedFile> allPlaced;
    allPlaced.reserve(jobs.size());
    // Index in allPlaced of each channel's latest record file, SIZE_MAX while it has none. Valid
    // channels stop at 15, well inside the 64.
    std::vector<size_t> lastOfChannel(64, SIZE_MAX);
    std::vector<std::string> days;
    int id = 0;
    for (size_t b = 0; b < jobs.size();) {
        // One batch: the files of one slot and the pictures taken during it.
        size_t e = b;
        // Only neighbours are joined, so jobs of one slot have to follow each other in the
        // schedule.
        while (e < jobs.size() && jobs[e].slot == jobs[b].slot &&
               jobs[e].partition == jobs[b].partition)
            ++e;
        std::vector<CRecordJob> batch(jobs.begin() + static_cast<ptrdiff_t>(b),
                                      jobs.begin() + static_cast<ptrdiff_t>(e));
        // Lives for one batch only, so memory holds the encoded bytes of one slot and not of the
        // whole recording.
        std::vector<CRecordFile> encoded;
        if (!EncodeBatch(s, batch, &encoded, error)) {
            cleanup();
            return false;
        }
        // Made without a disk too, so that allPlaced keeps one element per manifest entry.
        std::vector<CPlacedFile> placed(encoded.size());
        if (s.disk) {
            std::vector<CRecordFile*> ptrs;
            for (CRecordFile& f : encoded)
                ptrs.push_back(&f);
            // The size of allPlaced is the number of the batch's first file. The first job's
            // collision flag stands for the whole batch.
            if (!disk.Record(batch.front().partition, ptrs, batch.front().afterCollision,
                             static_cast<int>(allPlaced.size()), &placed, error)) {
                cleanup();
                return false;
            }
        }
        for (size_t i = 0; i < encoded.size(); ++i) {
            const CRecordFile& f = encoded[i];
            std::string bpath;
            if (s.backup && !f.picture) {
                bpath = BackupPath(f);
                fs::path full = fs::path(paths.backup + bpath);
                fs::create_directories(full.parent_path(), ec);
                if (ec || !WriteFile(full.string(), f.bytes.data(), f.bytes.size(), error)) {
                    if (error->empty())
                        *error = "cannot create " + full.parent_path().string();
                    cleanup();
                    return false;
                }
                index << bpath << "\n";
            }
            // Start and end both count, since a file from 23:58 to 00:02 belongs to two days.
            for (uint32_t t : {f.start, f.end}) {
                std::string day = TimeText(t).substr(0, 10);
                if (std::find(days.begin(), days.end(), day) == days.end())
                    days.push_back(day);
            }
            allPlaced.push_back(placed[i]);
            if (!f.picture)
                lastOfChannel[static_cast<size_t>(f.channel)] = allPlaced.size() - 1;
            files.push_back(FileEntry(s, f, s.disk ? &placed[i] : nullptr, id++, bpath));
        }
        b = e;
    }
    if (s.disk) {
        std::vector<CPlacedFile*> last;
        for (size_t i : lastOfChannel)
            if (i != SIZE_MAX)
                last.push_back(&allPlaced[i]);
        if (!disk.Finish(last, error)) {
            cleanup();
            return false;
        }
        // Finish was given pointers to these placed files, so the value it may have changed is
        // copied into the manifest again.
        for (size_t i : lastOfChannel)
            if (i != SIZE_MAX)
                files[i]["open"] = allPlaced[i].open;
        for (size_t i = 0; i < files.size() && i < allPlaced.size(); ++i)
            files[i]["item_end"] = PackedText(allPlaced[i].endTime);
        // Known only now, because a later file can overwrite an earlier one.
        for (size_t i = 0; i < files.size(); ++i)
            files[i]["overwritten"] = disk.Overwritten(static_cast<int>(i));
    }
    if (s.backup) {
        // Write errors on the index stay set in the stream and are tested once, after close has
        // flushed it.
        index.close();
        if (!index) {
            *error = "cannot write " + paths.backup + "/index.dat";
            cleanup();
            return false;
        }
    }
    // Year first with fixed widths, so text order is time order.
    std::sort(days.begin(), days.end());
    json m;
    m["format"] = 1;
    m["scenario"] = s.name;
    m["channels"] = s.channels;
    m["width"] = s.width;
    m["height"] = s.height;
    m["fps"] = s.fps;
    m["coding"] = s.hevc ? "h265" : "h264";
    m["audio"] = s.audio;
    m["info"] = s.info;
    json noFix = json::array();
    for (int ch = 0; ch < s.channels; ++ch)
        if (s.noFixChannels & (1u << ch))
            noFix.push_back(ch);
    m["no_fix_channels"] = std::move(noFix);
    m["days"] = days;
    m["files"] = std::move(files);
    if (s.backup)
        m["backup"] = fs::path(paths.backup).filename().string();
    if (s.disk) {
        json d;
        d["image"] = fs::path(paths.image).filename().string();
        d["image_bytes"] = disk.ImageBytes();
        d["sector_size"] = s.sectorSize;
        d["wrap"] = s.wrap;
        d["area_start"] = disk.AreaStart();
        d["area_sectors"] = disk.AreaSectors();
        d["clean"] = s.clean;
        json parts = json::array();
        for (const CPartitionState& p : disk.Partitions()) {
            json pj;
            pj["start"] = p.start;
            pj["sectors"] = p.sectors;
            pj["dir_offset"] = p.dirOffset;
            pj["index_offset"] = p.indexOffset;
            pj["data_offset"] = p.dataOffset;
            pj["ud_offset"] = p.udOffset;
            pj["total_clusters"] = p.totalClusters;
            pj["rev_clus"] = p.revClus;
            pj["current_cluster"] = p.current;
            pj["cycle_flag"] = p.cycleFlag;
            pj["start_cluster2"] = p.startCluster2;
            pj["end_cluster2"] = p.endCluster2;
            pj["start_time2"] = PackedText(p.startTime2);
            pj["end_time2"] = PackedText(p.endTime2);
            pj["start_time1"] = PackedText(p.startTime1);
            pj["end_time1"] = PackedText(p.endTime1);
            pj["ud_next"] = p.udNext;
            pj["collisions"] = p.collisions;
            parts.push_back(std::move(pj));
        }
        d["partitions"] = std::move(parts);
        m["disk"] = std::move(d);
    }
    if (s.card.enabled) {
        CCardOutput card;
        if (!WriteCard(s, dir, &card, error)) {
            cleanup();
            return false;
        }
        // Set before the manifest is written, so that cleanup removes the card files if that
        // fails.
        paths.card = card.image;
        paths.cardSd = card.sd;
        m["card"] = std::move(card.manifest);
    }
    std::string text = m.dump(1) + "\n";
    // Written last, so a manifest that is there means that the run got through all the steps
    // before it.
    if (!WriteFile(paths.manifest, text.data(), text.size(), error)) {
        cleanup();
        return false;
    }
    *out = paths;
    return true;
}
