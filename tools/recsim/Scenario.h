// The scenario of a simulated recorder: what it records (channels, days,
// pictures, alarms, a route) and how its disk is laid out. Read from a small
// INI text; every value is checked so that a scenario the layout cannot hold
// is refused before anything is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CRoutePoint {
    double lat, lon;
};

// An event the card recorder marks: in recording run `run` (file slots
// counted over the whole scenario), `second` seconds after its start.
struct CCardEvent {
    int run, second, code;
};

// The player card ([card] section).
struct CCardScenario {
    bool enabled = false;
    int blocks = 16;                  // data blocks of the card
    uint32_t formatId = 10000;        // of the first disk-information copy
    uint32_t formatId2 = 0;           // of the second copy (0: the same)
    std::vector<int> slots;           // index slot of each block in recording order
    std::vector<CCardEvent> events;
    uint32_t chunkFlagRuns = 0;       // bit r: the chunks of run r carry the flag byte
    uint32_t noPictureChannels = 0;   // bit c: channel c records chunks without picture
    bool open = false;                // the last block's index record is still open
    bool unindexed = false;           // the last block has no index record
    int staleChunks = 0;              // after block 0: chunks of an older recording
    int oldFormatChunks = 0;          // after block 0: chunks of the previous format id
    int index1Behind = 0;             // the first index copy lacks the last n records
    int index2Behind = 0;
    bool settings = false;            // a settings record
    std::string carInfo, user1, password1, user2, password2;
    int zoneRow = 14;                 // row of the time-zone table (1-40)
    int speedUnit = 0;
    bool badSubBlock = false;         // the settings sub-block's checksum is wrong
    bool badFront = false;            // the front has no partition table
};

struct CScenario {
    std::string name = "scenario";
    // First recording day and the time of day of its first file, on the
    // recorder's clock.
    int year = 2026, month = 3, day = 14;
    int startHour = 8, startMinute = 0, startSecond = 0;
    int days = 1;
    int channels = 1;             // 1-16
    int filesPerDay = 1;          // record files per channel and day
    int fileSeconds = 60;         // length of each record file
    int gapSeconds = 600;         // from the end of one file to the next start
    int width = 352, height = 288;  // multiples of 8
    int fps = 5;                  // 1-31
    int gop = 10;                 // frames per key frame
    int qp = 28;                  // x264 quantiser (0-51)
    int noise = 0;                // percent of the picture height filled with noise (bigger files)
    int detail = 0;               // 0-100: strength of a moving texture and grain over the picture
    int kbps = 0;                 // target video bitrate per channel (0: constant qp)
    bool hevc = false;            // H.265 in place of H.264
    bool audio = true;
    bool info = true;
    int alarmEvery = 0;           // every n-th file slot of a day is an alarm record (0: none)
    std::string alarmKinds = "A"; // kind letters used in turn for alarm records
    int picturesPerDay = 0;       // pictures per channel and day
    std::vector<CRoutePoint> route;
    double speedKmh = 40.0;
    uint32_t noFixChannels = 0;   // bit n: channel n's GPS has no fix (void RMC sentences)
    uint32_t seed = 1;
    int jobs = 2;                 // encoder threads

    // Disk image.
    bool disk = true;
    uint64_t diskMiB = 4096;      // size of the YDT area
    int sectorSize = 512;         // logical sector size of the image (512 or 4096)
    std::string wrap = "bare";    // bare, mbr or gpt
    int partitions = 1;           // 1 or 2
    bool clean = true;            // every partition closed cleanly
    bool collision = false;       // the clock goes back before the last file slot
    bool midnight = false;        // one more file slot that crosses midnight on the first day
    bool ring = false;            // a full partition wraps and overwrites its oldest files

    // Backup folder with index.dat.
    bool backup = false;

    CCardScenario card;
};

// Parses the INI text; false with a message for an unknown key, a bad value
// or a scenario that cannot be recorded (times outside 2000-2063, sizes out
// of range).
bool ParseScenario(const std::string& text, CScenario* out, std::string* error);
bool LoadScenario(const std::string& path, CScenario* out, std::string* error);
// The checks of ParseScenario on a scenario built in code.
bool ValidateScenario(const CScenario& s, std::string* error);
