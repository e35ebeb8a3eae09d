/*
 * Reads a scenario from text made of sections and key = value lines. LoadScenario reads the file,
 * ParseScenario strips comments and splits each line, and the table in Keys maps section.key to a
 * setter that checks one value and stores it. ValidateScenario then checks what a single setter
 * cannot see, the relations between fields, and RunRecorder calls it again for itself. Parsing
 * fills a local scenario, so *out changes only when the whole text is good.
 */
#include "Scenario.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "CardTables.h"
#include "CorsaneWriter.h"

namespace {

// Carriage returns are stripped too, so files with CRLF line ends parse. Text of blanks only
// becomes empty.
std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The whole text must be a decimal number in lo .. hi: 12x stops at the x and is refused. Empty
// text is refused first, because strtol would give 0 for it. *out is left alone on failure.
bool ToLong(const std::string& v, long lo, long hi, long* out)
{
    if (v.empty())
        return false;
    // strtol reports overflow through errno and does not set it back to 0 on success.
    errno = 0;
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || n < lo || n > hi)
        return false;
    *out = n;
    return true;
}

bool ToDouble(const std::string& v, double lo, double hi, double* out)
{
    if (v.empty())
        return false;
    char* end = nullptr;
    double d = std::strtod(v.c_str(), &end);
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused as well.
    if (*end != '\0' || !(d >= lo && d <= hi))
        return false;
    *out = d;
    return true;
}

bool ToBool(const std::string& v, bool* out)
{
    if (v == "1" || v == "yes" || v == "true") {
        *out = true;
        return true;
    }
    if (v == "0" || v == "no" || v == "false") {
        *out = false;
        return true;
    }
    return false;
}

// Points are lat,lon pairs separated by semicolons: 48.1,11.5;48.2,11.6 gives two. Empty pieces
// are skipped, so a semicolon at the end does no harm, and fewer than two points are refused.
bool ParseRoute(const std::string& v, std::vector<CRoutePoint>* out)
{
    out->clear();
    std::stringstream ss(v);
    std::string point;
    while (std::getline(ss, point, ';')) {
        point = Trim(point);
        if (point.empty())
            continue;
        size_t comma = point.find(',');
        if (comma == std::string::npos)
            return false;
        CRoutePoint p{};
        if (!ToDouble(Trim(point.substr(0, comma)), -89.0, 89.0, &p.lat) ||
            !ToDouble(Trim(point.substr(comma + 1)), -180.0, 180.0, &p.lon))
            return false;
        out->push_back(p);
    }
    return out->size() >= 2;
}

// Channel numbers 0-15 separated by commas; empty for none.
bool ParseChannelMask(const std::string& v, uint32_t* out)
{
    // The text 0,3 gives 1 | 8 = 9. Empty text runs no round and gives 0, a repeated number
    // changes nothing, and an empty item between two commas is refused by ToLong.
    uint32_t mask = 0;
    std::stringstream ss(v);
    std::string item;
    while (std::getline(ss, item, ',')) {
        long n = 0;
        if (!ToLong(Trim(item), 0, 15, &n))
            return false;
        mask |= 1u << n;
    }
    *out = mask;
    return true;
}

// tail catches trailing text: 2024-01-05x makes sscanf return 4 instead of 3. Whether the day
// exists is left to ValidateScenario, which turns the date into a time stamp.
bool ParseDate(const std::string& v, CScenario* s)
{
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (std::sscanf(v.c_str(), "%d-%d-%d%c", &y, &m, &d, &tail) != 3)
        return false;
    s->year = y;
    s->month = m;
    s->day = d;
    return true;
}

// All three parts are needed, so 08:00 is refused. The ranges are checked here because
// ValidateScenario only uses the values in its sums.
bool ParseTimeOfDay(const std::string& v, CScenario* s)
{
    int h = 0, m = 0, sec = 0;
    char tail = 0;
    if (std::sscanf(v.c_str(), "%d:%d:%d%c", &h, &m, &sec, &tail) != 3 || h < 0 || h > 23 ||
        m < 0 || m > 59 || sec < 0 || sec > 59)
        return false;
    s->startHour = h;
    s->startMinute = m;
    s->startSecond = sec;
    return true;
}

using Setter = std::function<bool(const std::string&, CScenario*)>;

// Builds a setter for one field of the card section. Field and bounds are captured by value, since
// the setter lives on in the table of Keys long after this call.
Setter CardInt(int CCardScenario::*field, long lo, long hi)
{
    return [=](const std::string& v, CScenario* s) {
        long n = 0;
        if (!ToLong(v, lo, hi, &n))
            return false;
        s->card.*field = static_cast<int>(n);
        return true;
    };
}
Setter CardBool(bool CCardScenario::*field)
{
    return [=](const std::string& v, CScenario* s) { return ToBool(v, &(s->card.*field)); };
}
Setter CardText(std::string CCardScenario::*field, size_t max)
{
    return [=](const std::string& v, CScenario* s) {
        if (v.size() > max)
            return false;
        // Printable ASCII only. Bytes from 128 up are refused whether char is signed (below 32) or
        // not (above 126).
        for (char c : v)
            if (c < 32 || c > 126)
                return false;
        s->card.*field = v;
        return true;
    };
}
Setter CardId(uint32_t CCardScenario::*field)
{
    return [=](const std::string& v, CScenario* s) {
        long n = 0;
        if (!ToLong(v, 1, 0x7FFFFFFF, &n))
            return false;
        s->card.*field = static_cast<uint32_t>(n);
        return true;
    };
}

// Numbers 0-31 separated by commas, as a bit mask.
bool ParseMask(const std::string& v, uint32_t* out)
{
    uint32_t mask = 0;
    std::stringstream ss(v);
    std::string item;
    while (std::getline(ss, item, ',')) {
        long n = 0;
        if (!ToLong(Trim(item), 0, 31, &n))
            return false;
        mask |= 1u << n;
    }
    *out = mask;
    return true;
}

// Events as run:second:code separated by commas.
bool ParseCardEvents(const std::string& v, std::vector<CCardEvent>* out)
{
    out->clear();
    std::stringstream ss(v);
    std::string item;
    while (std::getline(ss, item, ',')) {
        CCardEvent e{};
        char tail = 0;
        if (std::sscanf(Trim(item).c_str(), "%d:%d:%d%c", &e.run, &e.second, &e.code, &tail) != 3)
            return false;
        bool known = e.code == 1 || e.code == 2 || e.code == 8 || e.code == 16;
        // Only the lower bounds are checked; the upper ones depend on the number of runs and the
        // file length, which may come later in the text, so ValidateScenario has them.
        if (e.run < 0 || e.second < 0 || !known)
            return false;
        out->push_back(e);
    }
    return true;
}

bool ParseSlots(const std::string& v, std::vector<int>* out)
{
    out->clear();
    std::stringstream ss(v);
    std::string item;
    while (std::getline(ss, item, ',')) {
        long n = 0;
        if (!ToLong(Trim(item), 0, 32767, &n))
            return false;
        out->push_back(static_cast<int>(n));
    }
    return true;
}

Setter Int(int CScenario::*field, long lo, long hi)
{
    return [=](const std::string& v, CScenario* s) {
        long n = 0;
        if (!ToLong(v, lo, hi, &n))
            return false;
        s->*field = static_cast<int>(n);
        return true;
    };
}

Setter Bool(bool CScenario::*field)
{
    return [=](const std::string& v, CScenario* s) { return ToBool(v, &(s->*field)); };
}

// Built once, on first use, and then shared. A new key needs an entry here with its range; a key
// missing from the table stops the parsing as unknown. A repeated key is set again, so the last
// line wins.
const std::map<std::string, Setter>& Keys()
{
    static const std::map<std::string, Setter> keys = {
        {"recorder.name",
         [](const std::string& v, CScenario* s) {
             // The name becomes part of the output paths in RunRecorder, so path separators are
             // refused.
             if (v.empty() || v.size() > 64 || v.find_first_of("/\\ ") != std::string::npos)
                 return false;
             s->name = v;
             return true;
         }},
        {"recorder.date", ParseDate},
        {"recorder.start", ParseTimeOfDay},
        {"recorder.days", Int(&CScenario::days, 1, 366)},
        {"recorder.channels", Int(&CScenario::channels, 1, 16)},
        {"recorder.files_per_day", Int(&CScenario::filesPerDay, 1, 1440)},
        {"recorder.file_seconds", Int(&CScenario::fileSeconds, 3, 7200)},
        {"recorder.gap_seconds", Int(&CScenario::gapSeconds, 0, 86400)},
        {"recorder.width", Int(&CScenario::width, 64, 1920)},
        {"recorder.height", Int(&CScenario::height, 64, 1080)},
        {"recorder.fps", Int(&CScenario::fps, 1, 31)},
        {"recorder.gop", Int(&CScenario::gop, 1, 250)},
        {"recorder.qp", Int(&CScenario::qp, 0, 51)},
        {"recorder.noise", Int(&CScenario::noise, 0, 100)},
        {"recorder.detail", Int(&CScenario::detail, 0, 100)},
        {"recorder.kbps", Int(&CScenario::kbps, 0, 100000)},
        {"recorder.hevc", Bool(&CScenario::hevc)},
        {"recorder.audio", Bool(&CScenario::audio)},
        {"recorder.info", Bool(&CScenario::info)},
        {"recorder.alarm_every", Int(&CScenario::alarmEvery, 0, 1440)},
        {"recorder.alarm_kinds",
         [](const std::string& v, CScenario* s) {
             if (v.empty() || v.size() > 16)
                 return false;
             // strchr also finds the terminating zero of the list, so a zero character needs its
             // own test.
             for (char c : v)
                 if (std::strchr("AMCHISFNKG", c) == nullptr || c == '\0')
                     return false;
             s->alarmKinds = v;
             return true;
         }},
        {"recorder.pictures_per_day", Int(&CScenario::picturesPerDay, 0, 1440)},
        {"recorder.route",
         [](const std::string& v, CScenario* s) { return ParseRoute(v, &s->route); }},
        {"recorder.speed_kmh",
         [](const std::string& v, CScenario* s) { return ToDouble(v, 0.0, 300.0, &s->speedKmh); }},
        {"recorder.no_fix_channels",
         [](const std::string& v, CScenario* s) { return ParseChannelMask(v, &s->noFixChannels); }},
        {"recorder.seed",
         [](const std::string& v, CScenario* s) {
             long n = 0;
             if (!ToLong(v, 0, 0x7FFFFFFF, &n))
                 return false;
             s->seed = static_cast<uint32_t>(n);
             return true;
         }},
        {"recorder.jobs", Int(&CScenario::jobs, 1, 64)},
        {"disk.enabled", Bool(&CScenario::disk)},
        {"disk.size_mib",
         [](const std::string& v, CScenario* s) {
             long n = 0;
             // The setter allows up to 16 TiB; ValidateScenario narrows this to 2 TiB and ties the
             // minimum to the number of partitions.
             if (!ToLong(v, 1, 16L * 1024 * 1024, &n))
                 return false;
             s->diskMiB = static_cast<uint64_t>(n);
             return true;
         }},
        {"disk.sector_size",
         [](const std::string& v, CScenario* s) {
             long n = 0;
             if (!ToLong(v, 512, 4096, &n) || (n != 512 && n != 4096))
                 return false;
             s->sectorSize = static_cast<int>(n);
             return true;
         }},
        {"disk.wrap",
         [](const std::string& v, CScenario* s) {
             if (v != "bare" && v != "mbr" && v != "gpt")
                 return false;
             s->wrap = v;
             return true;
         }},
        {"disk.partitions", Int(&CScenario::partitions, 1, 2)},
        {"disk.clean", Bool(&CScenario::clean)},
        {"disk.collision", Bool(&CScenario::collision)},
        {"disk.midnight", Bool(&CScenario::midnight)},
        {"disk.ring", Bool(&CScenario::ring)},
        {"backup.enabled", Bool(&CScenario::backup)},
        {"card.enabled", CardBool(&CCardScenario::enabled)},
        {"card.blocks", CardInt(&CCardScenario::blocks, 1, 32768)},
        {"card.format_id", CardId(&CCardScenario::formatId)},
        {"card.format_id2", CardId(&CCardScenario::formatId2)},
        {"card.slots",
         [](const std::string& v, CScenario* s) { return ParseSlots(v, &s->card.slots); }},
        {"card.events",
         [](const std::string& v, CScenario* s) { return ParseCardEvents(v, &s->card.events); }},
        {"card.chunk_flag_runs",
         [](const std::string& v, CScenario* s) { return ParseMask(v, &s->card.chunkFlagRuns); }},
        {"card.no_picture_channels",
         [](const std::string& v, CScenario* s) {
             return ParseMask(v, &s->card.noPictureChannels);
         }},
        {"card.open", CardBool(&CCardScenario::open)},
        {"card.unindexed", CardBool(&CCardScenario::unindexed)},
        {"card.stale_chunks", CardInt(&CCardScenario::staleChunks, 0, 1023)},
        {"card.old_format_chunks", CardInt(&CCardScenario::oldFormatChunks, 0, 1023)},
        {"card.index1_behind", CardInt(&CCardScenario::index1Behind, 0, 32768)},
        {"card.index2_behind", CardInt(&CCardScenario::index2Behind, 0, 32768)},
        {"card.settings", CardBool(&CCardScenario::settings)},
        {"card.car_info", CardText(&CCardScenario::carInfo, 18)},
        {"card.user1", CardText(&CCardScenario::user1, 15)},
        {"card.password1", CardText(&CCardScenario::password1, 15)},
        {"card.user2", CardText(&CCardScenario::user2, 15)},
        {"card.password2", CardText(&CCardScenario::password2, 15)},
        {"card.zone_row", CardInt(&CCardScenario::zoneRow, 1, 40)},
        {"card.speed_unit", CardInt(&CCardScenario::speedUnit, 0, 2)},
        {"card.bad_sub_block", CardBool(&CCardScenario::badSubBlock)},
        {"card.bad_front", CardBool(&CCardScenario::badFront)},
    };
    return keys;
}

}  // namespace

// Stops at the first broken rule, so later checks can rely on earlier ones. Some ranges that the
// setters check are repeated here, so they also hold for a scenario that was not read from text.
bool ValidateScenario(const CScenario& s, std::string* error)
{
    auto fail = [&](const std::string& m) {
        *error = m;
        return false;
    };
    if (s.width % 8 != 0 || s.height % 8 != 0 || s.width < 64 || s.height < 64)
        return fail("width and height must be multiples of 8 from 64");
    if (s.channels < 1 || s.channels > 16)
        return fail("channels must be 1-16");
    if (s.days < 1 || s.filesPerDay < 1 || s.fileSeconds < 3)
        return fail("days, files_per_day and file_seconds must be positive (files of 3 s or more)");
    CorsaneTime first{s.year, s.month, s.day, 0, 0, 0};
    uint32_t day0 = CorsaneTimeStamp(first);
    // A stamp of 0 is taken as a date that cannot be, which ParseDate lets through.
    if (day0 == 0)
        return fail("the date lies outside 2000-01-01 to 2063-12-31 or does not exist");
    // The last second recorded, midnight slot included.
    uint64_t startOfDay = static_cast<uint64_t>(s.startHour) * 3600 + s.startMinute * 60 +
                          s.startSecond;
    uint64_t slot = static_cast<uint64_t>(s.fileSeconds) + s.gapSeconds;
    // The gap after the last file does not count: a start at 08:00:00 (28800), 4 files of 300 s
    // and gaps of 60 s end at 28800 + 3 * 360 + 300 = 30180, which is 08:23:00. filesPerDay is at
    // least 1 here, so the factor cannot be negative.
    uint64_t dayEnd = startOfDay + (s.filesPerDay - 1) * slot + s.fileSeconds;
    if (dayEnd > 86400)
        return fail("the file slots of a day run past midnight: fewer files, shorter files or an "
                    "earlier start");
    // The extra 86400 leaves room for a file that runs over midnight after the last day. The sum
    // is made in 64 bits, so a large number of days cannot wrap it round.
    uint64_t last = static_cast<uint64_t>(day0) + static_cast<uint64_t>(s.days) * 86400 + 86400;
    CorsaneTime lastOk{2063, 12, 31, 23, 59, 59};
    if (last > CorsaneTimeStamp(lastOk))
        return fail("the recording runs past 2063-12-31 23:59:59, the last time a disk can hold");
    // Each file has room for its length less 2 s: 4 files of 300 s take up to 1192 pictures.
    if (s.picturesPerDay > s.filesPerDay * (s.fileSeconds - 2))
        return fail("more pictures per day than the file slots can take (one a second)");
    if (s.collision && (s.filesPerDay < 2 || startOfDay < 7200))
        return fail("a clock collision needs two file slots a day, the first at 02:00:00 or later");
    // Half of the crossing file lies before midnight. With files of 300 s and a gap of 60 s the
    // day's last file has to end by 86400 - 60 - 150 = 86190, or 23:56:30.
    if (s.midnight && dayEnd + s.gapSeconds + s.fileSeconds / 2 > 86400)
        return fail("the file slot that crosses midnight would overlap the day's last slot");
    // Shifting out the bits of the real channels leaves the others: with 4 channels mask 16 gives
    // 1 and is refused. channels is at most 16 here, so the shift is defined.
    if ((s.noFixChannels >> s.channels) != 0)
        return fail("no_fix_channels names a channel the recorder does not have");
    if (!s.route.empty() && s.route.size() < 2)
        return fail("a route needs two points or more");
    if (s.partitions == 2 && s.days < 2)
        return fail("two partitions need two days or more (the second takes the later days)");
    if (s.ring && s.partitions != 1)
        return fail("a wrapping ring is simulated on one partition only");
    if (s.diskMiB < 1024 * static_cast<uint64_t>(s.partitions))
        return fail("a YDT partition needs at least 1024 MiB");
    if (s.diskMiB > 2 * 1024 * 1024)
        return fail("the simulator writes areas of at most 2 TiB");
    // Card rules count only when the card is on, so the settings of a disabled card cannot make a
    // scenario fail here.
    if (s.card.enabled) {
        const CCardScenario& c = s.card;
        if (s.channels > 4)
            return fail("a card records 4 channels at most");
        if (s.hevc)
            return fail("a card records H.264 only");
        bool sized = false;
        for (const auto& size : cardtables::kSizes)
            sized = sized || (size[0] == s.width && size[1] == s.height);
        if (!sized)
            return fail("a card records 352x288, 720x288, 720x576, 352x240, 720x240, 720x480, "
                        "176x144, 640x480 or 320x240");
        // Runs count from 0 over all days: 2 days of 4 files allow runs 0 to 7.
        int runs = s.days * s.filesPerDay;
        for (const CCardEvent& e : c.events)
            if (e.run >= runs || e.second >= s.fileSeconds)
                return fail("a card event lies outside the recording runs");
        if ((c.noPictureChannels >> s.channels) != 0)
            return fail("no_picture_channels names a channel the recorder does not have");
    }
    return true;
}

bool ParseScenario(const std::string& text, CScenario* out, std::string* error)
{
    CScenario s;
    // Keys before the first section header belong to recorder.
    std::string section = "recorder";
    std::stringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // A hash sign cuts the line wherever it stands, so a value cannot contain one.
        size_t hash = line.find_first_of("#");
        if (hash != std::string::npos)
            line.erase(hash);
        line = Trim(line);
        if (line.empty())
            continue;
        if (line.front() == '[') {
            // A lone opening bracket fails this test too, so the substr below has two brackets to
            // take off. The section name itself is not checked; a wrong one shows at its first
            // key.
            if (line.back() != ']') {
                *error = "line " + std::to_string(number) + ": bad section";
                return false;
            }
            section = Trim(line.substr(1, line.size() - 2));
            continue;
        }
        // Splits at the first equals sign, so a value may hold more of them.
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            *error = "line " + std::to_string(number) + ": expected key = value";
            return false;
        }
        std::string key = section + "." + Trim(line.substr(0, eq));
        std::string value = Trim(line.substr(eq + 1));
        auto it = Keys().find(key);
        if (it == Keys().end()) {
            *error = "line " + std::to_string(number) + ": unknown key " + key;
            return false;
        }
        if (!it->second(value, &s)) {
            *error = "line " + std::to_string(number) + ": bad value for " + key + ": " + value;
            return false;
        }
    }
    // These messages carry no line number, as many of the rules join several keys.
    if (!ValidateScenario(s, error))
        return false;
    *out = s;
    return true;
}

bool LoadScenario(const std::string& path, CScenario* out, std::string* error)
{
    std::ifstream f(path);
    if (!f) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    std::stringstream ss;
    // An empty file is no error here: the parser then sees empty text and validates a CScenario
    // that no key has changed.
    ss << f.rdbuf();
    return ParseScenario(ss.str(), out, error);
}
