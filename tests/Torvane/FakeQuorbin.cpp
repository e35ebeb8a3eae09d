/*
 * Plays the part of a recorder's disk and playback interface in memory, for tests. Tests fill
 * m_disk and m_folders with files by day and channel, and the interface calls answer from them.
 * Apart from getLastError, these calls take m_mutex and pass through enter, which records the call
 * and can stop it at a point the test chooses. Disk days must be loaded before their channels,
 * files or playback are available, and refresh forgets what was loaded. Local folders need an open
 * handle instead.
 */
#include "FakeQuorbin.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string dayText(const DISK_FILE_DATE& d)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    return text;
}

// A null time is recorded as the word "null", so a test can tell it from a zeroed one.
std::string dateTimeText(const DISK_FILE_DATETIME* at)
{
    if (at == nullptr)
        return "null";
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", at->year, at->month,
                  at->day, at->hour, at->minute, at->second);
    return text;
}

// Splits a key of the form year × 10000 + month × 100 + day: 20240315 gives 2024, 3 and 15. Keys
// of this form sort numerically in date order, which the first, last and next date queries depend
// on.
DISK_FILE_DATE fromKey(uint32_t key)
{
    DISK_FILE_DATE d{};
    d.year = static_cast<int32_t>(key / 10000);
    d.month = static_cast<uint16_t>(key / 100 % 100);
    d.day = static_cast<uint16_t>(key % 100);
    return d;
}

// The channel after cursor in channels, or -1.
template <class Map>
int channelAt(const Map& channels, int index)
{
    // The check must come before the advance, because moving an iterator past the end is
    // undefined. A cursor that has run off the end thus keeps giving -1.
    if (index < 0 || index >= static_cast<int>(channels.size()))
        return -1;
    auto it = channels.begin();
    std::advance(it, index);
    return it->first;
}

} // namespace

// Fields not named here stay zero, and the length is the same for all files built this way.
DISK_FILE_INFO FakeQuorbin::file(int hour, int minute, int second, int endHour, int endMinute,
                                 int endSecond, int kind, int av, uint32_t cluster)
{
    DISK_FILE_INFO info{};
    info.av = av;
    info.kind = kind;
    info.lengthKB = 1024;
    info.startHour = static_cast<uint16_t>(hour);
    info.startMinute = static_cast<uint16_t>(minute);
    info.startSecond = static_cast<uint16_t>(second);
    info.endHour = static_cast<uint16_t>(endHour);
    info.endMinute = static_cast<uint16_t>(endMinute);
    info.endSecond = static_cast<uint16_t>(endSecond);
    info.firstCluster = cluster;
    return info;
}

// The av field decides which list the file joins: pictures for DISK_FILE_AV_PICTURE, videos for
// the rest. Day and channel entries are created on first use.
void FakeQuorbin::addDiskFile(int year, int month, int day, int channel, const DISK_FILE_INFO& info)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ChannelFiles& files = m_disk[key(year, month, day)][channel];
    (info.av == DISK_FILE_AV_PICTURE ? files.pictures : files.videos).push_back(info);
}

// Takes info by value so that av can be overwritten without touching the caller's copy. A folder
// has to be filled before it is opened, since addLocalDir copies its days and an open handle does
// not see later additions.
void FakeQuorbin::addLocalFile(const std::string& folder, int year, int month, int day,
                               int channel, DISK_FILE_INFO info)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    info.av = DISK_FILE_AV_LOCAL;
    m_folders[folder][key(year, month, day)][channel].videos.push_back(info);
}

void FakeQuorbin::setDiskCount(int count)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_diskCount = count;
}

void FakeQuorbin::setPlayFails(bool fails)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_playFails = fails;
}

// Arms a stop for the next call with this recorded name, such as "StartPlay". The expected order
// is hold, then the call on another thread, waitHeld, any checks or changes, and release. Both
// flags are reset so that an earlier round does not let the new one pass.
void FakeQuorbin::hold(const std::string& call)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_holdName = call;
    m_held = false;
    m_releasing = false;
}

// Has no timeout: it returns once the armed call has arrived in enter and is waiting there.
void FakeQuorbin::waitHeld()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait(lock, [this] { return m_held; });
}

// The flag is set under the mutex so the waiting call cannot miss it, and the notification follows
// after unlocking, so the woken thread does not run straight into a held lock. Call it after
// waitHeld: a release that comes first lets the call pass without stopping.
void FakeQuorbin::release()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_releasing = true;
    }
    m_wake.notify_all();
}

// The caller must already hold m_mutex through lock. The call is recorded before it can stop, so
// calls and count show it while it is held. Since the wait gives up the mutex, state may change
// meanwhile, and callers must look up whatever they use after this returns.
void FakeQuorbin::enter(std::unique_lock<std::mutex>& lock, const std::string& name,
                        const std::string& args)
{
    m_calls.push_back(args.empty() ? name : name + " " + args);
    if (name != m_holdName)
        return;
    // Clearing the name makes the stop work once: later calls of the same name run through, even
    // while the first is still waiting.
    m_holdName.clear();
    m_held = true;
    // Wakes waitHeld, which shares this condition variable with the held call; each side checks
    // its own flag.
    m_wake.notify_all();
    m_wake.wait(lock, [this] { return m_releasing; });
    m_held = false;
    m_releasing = false;
}

std::vector<std::string> FakeQuorbin::calls() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_calls;
}

// Matches the bare name or the name followed by a blank, so count("GetFirstFile") also finds calls
// with arguments while count("GetDisk") does not pick up "GetDiskNum".
int FakeQuorbin::count(const std::string& name) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    auto named = [&](const std::string& c) { return c == name || c.rfind(name + " ", 0) == 0; };
    return static_cast<int>(std::count_if(m_calls.begin(), m_calls.end(), named));
}

void FakeQuorbin::clearCalls()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_calls.clear();
}

bool FakeQuorbin::playing() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_playing;
}

// Returns the handles that addLocalDir gave out and delLocalDir has not yet removed.
std::set<void*> FakeQuorbin::openDirs() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::set<void*> out;
    for (const auto& entry : m_dirs)
        out.insert(entry.first);
    return out;
}

// Needs m_mutex held. A failure sets the error for getLastError, but a success leaves an earlier
// error in place.
bool FakeQuorbin::diskOk(int disk)
{
    if (disk < 0 || disk >= m_diskCount) {
        m_lastError = QUORBIN_ERR_NO_DISK;
        return false;
    }
    return true;
}

// Looks the handle up by address without dereferencing it, so a stale or made-up pointer gives
// null and sets the error. Needs m_mutex held.
FakeQuorbin::OpenDir* FakeQuorbin::dir(void* handle)
{
    auto it = m_dirs.find(handle);
    if (it == m_dirs.end()) {
        m_lastError = QUORBIN_ERR_NO_LOCAL_DIR;
        return nullptr;
    }
    return it->second.get();
}

// The handle is the address of the new element, so m_finders must be a container that keeps its
// elements in place when it grows. The finder points to the file list instead of copying it, so
// the list has to outlive its use.
void* FakeQuorbin::makeFinder(const std::vector<DISK_FILE_INFO>* files)
{
    m_finders.push_back(Finder{files, 0});
    return &m_finders.back();
}

// Compares the handle with the addresses of known finders before using it. A rewind sets next to
// 0, and each success moves it on by one; at the end it stays put, so further calls keep failing
// until the next rewind. A null out does not consume a file.
bool FakeQuorbin::step(void* finder, bool first, DISK_FILE_INFO* out)
{
    auto it = std::find_if(m_finders.begin(), m_finders.end(),
                           [finder](const Finder& f) { return &f == finder; });
    if (it == m_finders.end() || out == nullptr)
        return false;
    if (first)
        it->next = 0;
    if (it->next >= it->files->size())
        return false;
    *out = (*it->files)[it->next++];
    return true;
}

// Not recorded and not subject to hold, so asking for the error does not alter the list of calls a
// test compares.
int FakeQuorbin::getLastError()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_lastError;
}

void FakeQuorbin::writeLog(const char* func, const char* text, int level)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "WriteLog",
          std::string(func ? func : "") + " " + (text ? text : "") + " " + std::to_string(level));
}

// Drops the loaded days and stops playback, so a day must be loaded again before use. Handles of
// local folders stay open.
bool FakeQuorbin::refresh(bool full)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "Refresh");
    m_loaded.clear();
    m_playing = false;
    m_lastRefreshFull = full;
    // By setting, the result either reports whether there is a disk or is plain success even with
    // none.
    return m_refreshFollowsDisks ? m_diskCount > 0 : true;
}

void FakeQuorbin::setRefreshFollowsDisks(bool follows)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refreshFollowsDisks = follows;
}

bool FakeQuorbin::lastRefreshFull() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastRefreshFull;
}

int FakeQuorbin::getDiskNum()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "GetDiskNum");
    return m_diskCount;
}

void FakeQuorbin::setDiskCap(uint64_t sectors)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_diskCap = sectors;
}

void FakeQuorbin::setFormatResult(bool ok)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_formatResult = ok;
}

void FakeQuorbin::setLastError(int code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastError = code;
}

uint64_t FakeQuorbin::getDiskCap(int disk)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "GetDiskCap", std::to_string(disk));
    // A bad disk number gives the value with all 64 bits set, not 0, which leaves 0 usable as a
    // capacity.
    return diskOk(disk) ? m_diskCap : ~uint64_t{0};
}

// Reports the configured result for a valid disk and leaves the stored files as they are.
bool FakeQuorbin::format(int disk, bool wipe)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "Format", std::to_string(disk) + (wipe ? " wipe" : ""));
    return diskOk(disk) && m_formatResult;
}

// The last day is the largest key. m_disk is shared, so every valid disk number gives the same
// answer.
bool FakeQuorbin::getFileLastDate(int disk, DISK_FILE_DATE* out)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "GetFileLastDate", std::to_string(disk));
    if (!diskOk(disk) || m_disk.empty() || out == nullptr)
        return false;
    *out = fromKey(m_disk.rbegin()->first);
    return true;
}

bool FakeQuorbin::isDateExitRecord(int disk, DISK_FILE_DATE day)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "IsDateExitRecord", dayText(day));
    // Uses count and not operator[], which would create the day by asking for it and so change
    // later answers.
    return diskOk(disk) && m_disk.count(key(day)) != 0;
}

// A day without files cannot be loaded, so a key in m_loaded has an entry in m_disk. The channel
// and finder calls build on that.
bool FakeQuorbin::loadDiskFileByDate(int disk, DISK_FILE_DATE day)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "LoadDiskFileByDate", dayText(day));
    if (!diskOk(disk) || m_disk.count(key(day)) == 0)
        return false;
    m_loaded.insert(key(day));
    return true;
}

bool FakeQuorbin::isLoadDiskFileByDate(int disk, DISK_FILE_DATE day)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "IsLoadDiskFileByDate", dayText(day));
    return diskOk(disk) && m_loaded.count(key(day)) != 0;
}

// Starts the walk over a loaded day's channels. With channels 0 and 2, this gives 0, then
// getNextChannel gives 2 and after that -1. The cursor is kept per day, so walks over different
// days do not disturb each other.
int FakeQuorbin::getFirstChannel(int disk, DISK_FILE_DATE day)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "GetFirstChannel", dayText(day));
    if (!diskOk(disk) || m_loaded.count(key(day)) == 0)
        return -1;
    m_channelCursor[key(day)] = 0;
    return channelAt(m_disk[key(day)], 0);
}

int FakeQuorbin::getNextChannel(int disk, DISK_FILE_DATE day)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "GetNextChannel", dayText(day));
    if (!diskOk(disk) || m_loaded.count(key(day)) == 0)
        return -1;
    // Advances before reading, because getFirstChannel has already given out position 0.
    return channelAt(m_disk[key(day)], ++m_channelCursor[key(day)]);
}

// A nonzero video selects the videos, zero the pictures. The channel is searched with find so that
// an unknown one gives null and is not added to the day.
void* FakeQuorbin::createFileFinder(int disk, int channel, DISK_FILE_DATE day, int video)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "CreateFileFinder", std::to_string(channel) + " " + std::to_string(video));
    if (!diskOk(disk) || m_loaded.count(key(day)) == 0)
        return nullptr;
    auto& channels = m_disk[key(day)];
    auto it = channels.find(channel);
    if (it == channels.end())
        return nullptr;
    return makeFinder(video ? &it->second.videos : &it->second.pictures);
}

// Channel and date are ignored here, since the finder was bound to one list when it was created.
bool FakeQuorbin::getFirstFile(void* finder, int disk, int, DISK_FILE_DATE, DISK_FILE_INFO* out)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "GetFirstFile");
    return diskOk(disk) && step(finder, true, out);
}

bool FakeQuorbin::getNextFile(void* finder, int disk, int, DISK_FILE_DATE, DISK_FILE_INFO* out)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "GetNextFile");
    return diskOk(disk) && step(finder, false, out);
}

// Reports the whole requested size as read but leaves the buffer untouched, so callers cannot
// expect picture data in it.
bool FakeQuorbin::getPicBuff(int disk, int, uint32_t, char*, int size, int* length)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "GetPicBuff");
    if (!diskOk(disk) || !m_filesRead)
        return false;
    if (length != nullptr)
        *length = size;
    return true;
}

// Despite its name, the result is a bit mask of the requested channels that have no entry on a
// loaded day within the span. With mask 0x5 and files on channel 0 alone, 0x4 remains; 0 means
// that everything asked for is there. Only dates are compared, not times of day.
uint32_t FakeQuorbin::queryChannelFileSize(int disk, uint32_t channelMask,
                                           const DISK_FILE_TIMESPAN* span)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "QueryChannelFileSize");
    if (!diskOk(disk) || span == nullptr)
        return 0xFFFFFFFFu;
    const DISK_FILE_DATE first{span->start.year, span->start.month, span->start.day};
    const DISK_FILE_DATE last{span->end.year, span->end.month, span->end.day};
    // Just 16 bits can remain set, so a real answer cannot be confused with the error value
    // 0xFFFFFFFF.
    uint32_t missing = channelMask & 0xFFFFu;
    for (uint32_t loaded : m_loaded) {
        if (loaded < key(first) || loaded > key(last))
            continue;
        // The shift needs channel numbers from 0 to 31.
        for (const auto& [channel, files] : m_disk[loaded])
            missing &= ~(1u << channel);
    }
    return missing;
}

int FakeQuorbin::extractFile(int disk, uint32_t channelMask, uint32_t type,
                             const DISK_FILE_TIMESPAN*, const char* folder,
                             DiskExtractProgress cb, void* user)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    char args[64];
    std::snprintf(args, sizeof args, " mask=0x%x type=%u", channelMask, type);
    enter(lock, "ExtractFile", std::string(folder != nullptr ? folder : "") + args);
    if (!diskOk(disk))
        return -1;
    // Only a positive result counts as a started job, so the callback is kept just then. A call
    // with another result leaves an earlier callback in place.
    if (m_extractResult > 0) {
        m_extractCb = cb;
        m_extractUser = user;
    }
    return m_extractResult;
}

void FakeQuorbin::setExtractResult(int result)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_extractResult = result;
}

// Lets a test send a progress value to the kept callback, on the test's own thread. Function and
// user pointer are copied under the lock and called outside it, because the callback may call back
// into this object and the mutex is not recursive. Without a user pointer nothing is called.
void FakeQuorbin::reportExtract(int value)
{
    DiskExtractProgress cb;
    void* user;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        cb = m_extractCb;
        user = m_extractUser;
    }
    if (cb != nullptr && user != nullptr)
        cb(value, user);
}

// Opens a copy of the folder's days under a new handle, so opening a folder twice gives two
// handles with separate cursors. An unknown folder gives null and does not set the error.
void* FakeQuorbin::addLocalDir(const char* folder)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const std::string path = folder != nullptr ? folder : "";
    enter(lock, "AddLocalDir", path);
    auto it = m_folders.find(path);
    if (it == m_folders.end())
        return nullptr;
    auto open = std::make_unique<OpenDir>();
    open->folder = path;
    open->days = it->second;
    // Taken before the move, which leaves open empty.
    void* handle = open.get();
    m_dirs[handle] = std::move(open);
    return handle;
}

bool FakeQuorbin::delLocalDir(void* localDir)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "DelLocalDir");
    if (dir(localDir) == nullptr)
        return false;
    // Destroys the directory together with the file lists that its finders point to.
    m_dirs.erase(localDir);
    return true;
}

bool FakeQuorbin::getLocalFileFirstDate(void* localDir, DISK_FILE_DATE* out)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "GetLocalFileFirstDate");
    OpenDir* open = dir(localDir);
    if (open == nullptr || open->days.empty() || out == nullptr)
        return false;
    *out = fromKey(open->days.begin()->first);
    return true;
}

bool FakeQuorbin::getLocalFileNextDate(void* localDir, DISK_FILE_DATE* inout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "GetLocalFileNextDate");
    OpenDir* open = dir(localDir);
    if (open == nullptr || inout == nullptr)
        return false;
    // upper_bound finds the first later day even if the given one is not in the folder. With the
    // 1st and the 5th stored, the 1st leads to the 5th, and from there the call fails and leaves
    // inout unchanged.
    auto it = open->days.upper_bound(key(*inout));
    if (it == open->days.end())
        return false;
    *inout = fromKey(it->first);
    return true;
}

// A bad handle gives the error code as the result itself, besides setting it for getLastError. No
// loading step is needed, unlike for disk days.
int FakeQuorbin::getLocalFirstChannel(void* localDir, DISK_FILE_DATE day)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "GetLocalFirstChannel");
    OpenDir* open = dir(localDir);
    if (open == nullptr)
        return QUORBIN_ERR_NO_LOCAL_DIR;
    open->channelCursor[key(day)] = 0;
    return channelAt(open->days[key(day)], 0);
}

int FakeQuorbin::getLocalNextChannel(void* localDir, DISK_FILE_DATE day)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "GetLocalNextChannel");
    OpenDir* open = dir(localDir);
    if (open == nullptr)
        return QUORBIN_ERR_NO_LOCAL_DIR;
    // The cursor belongs to the open directory and the day, so two handles on the same folder walk
    // independently.
    return channelAt(open->days[key(day)], ++open->channelCursor[key(day)]);
}

void* FakeQuorbin::createLocalFileFinder(void* localDir, int channel, DISK_FILE_DATE day)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "CreateLocalFileFinder");
    OpenDir* open = dir(localDir);
    // The error code comes back in the shape of a pointer. It is not a finder, and step turns it
    // down because it matches no known address.
    if (open == nullptr)
        return reinterpret_cast<void*>(static_cast<intptr_t>(QUORBIN_ERR_NO_LOCAL_DIR));
    auto& channels = open->days[key(day)];
    auto it = channels.find(channel);
    if (it == channels.end())
        return nullptr;
    return makeFinder(&it->second.videos);
}

bool FakeQuorbin::getLocalFirstFile(void* finder, void* localDir, int, DISK_FILE_DATE,
                                    DISK_FILE_INFO* out)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "GetLocalFirstFile");
    // The directory is checked first: the finder's list belongs to it and is gone once it has been
    // deleted, so step must not run then.
    return dir(localDir) != nullptr && step(finder, true, out);
}

bool FakeQuorbin::getLocalNextFile(void* finder, void* localDir, int, DISK_FILE_DATE,
                                   DISK_FILE_INFO* out)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "GetLocalNextFile");
    return dir(localDir) != nullptr && step(finder, false, out);
}

bool FakeQuorbin::bindChannelWnd(int channel, void* wnd)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Records whether there was a window but not its address, which would differ from run to run.
    enter(lock, "BindChannelWnd", std::to_string(channel) + (wnd ? " window" : " null"));
    return true;
}

bool FakeQuorbin::setInfoCallBack(DiskInfoCallback, void*)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "SetInfoCallBack");
    return true;
}

bool FakeQuorbin::startPlay(int disk, const DISK_FILE_DATETIME* at, uint32_t, uint32_t, bool)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "StartPlay", dateTimeText(at));
    // Every channel it does not start stops.
    m_playing = false;
    if (!diskOk(disk) || at == nullptr || m_playFails)
        return false;
    // The day must have been loaded since the last refresh. The time of day is not compared with
    // the files, so a start in a gap succeeds too.
    const DISK_FILE_DATE day{at->year, at->month, at->day};
    if (m_loaded.count(key(day)) == 0)
        return false;
    m_playing = true;
    // Each successful start returns the speed to 0, whatever setPlaySpeed set before.
    m_speed = 0;
    return true;
}

bool FakeQuorbin::localStartPlay(void* localDir, const DISK_FILE_DATETIME* at, uint32_t, uint32_t,
                                 bool)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // This first lookup serves the record alone. The folder name is copied because enter may give
    // up the mutex, and delLocalDir could then destroy the directory behind this pointer.
    OpenDir* open = dir(localDir);
    const std::string folder = open != nullptr ? open->folder : "?";
    enter(lock, "LocalStartPlay", folder + " " + dateTimeText(at));
    open = dir(localDir); // a held call may have waited
    // As with a disk start, earlier playback has ended even if this start fails below.
    m_playing = false;
    if (open == nullptr || at == nullptr || m_playFails)
        return false;
    const DISK_FILE_DATE day{at->year, at->month, at->day};
    if (open->days.count(key(day)) == 0)
        return false;
    m_playing = true;
    m_speed = 0;
    return true;
}

bool FakeQuorbin::stopPlay()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "StopPlay");
    m_playing = false;
    return true;
}

// Succeeds while something plays but does not change m_playing, so the status stays the same after
// a pause.
bool FakeQuorbin::pausePlay(bool)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "PausePlay");
    return m_playing;
}

int FakeQuorbin::getPlayStatus()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "GetPlayStatus");
    // A status of 0 or more set by the test overrides the real state; a negative one returns to 1
    // for playing and 0 for stopped.
    if (m_playStatus >= 0)
        return m_playStatus;
    return m_playing ? 1 : 0;
}

int FakeQuorbin::getPlaySpeed()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "GetPlaySpeed");
    return m_speed;
}

// Accepts any level, also while nothing plays.
bool FakeQuorbin::setPlaySpeed(int level)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "SetPlaySpeed", std::to_string(level));
    m_speed = level;
    return true;
}

bool FakeQuorbin::setPlayMode(int)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "SetPlayMode");
    return true;
}

bool FakeQuorbin::setNextFrame(bool)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "SetNextFrame");
    return m_playing;
}

bool FakeQuorbin::setPrevFrame()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "SetPrevFrame");
    // Stepping back fails even during playback, while setNextFrame succeeds then.
    return false;
}

// Needs running playback, but stopping playback later does not close the sound again.
bool FakeQuorbin::openSound(int channel)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "OpenSound");
    if (!m_playing)
        return false;
    m_sound[channel] = true;
    return true;
}

bool FakeQuorbin::closeSound(int channel)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "CloseSound");
    // The result tells whether the sound was open, so closing twice gives false the second time.
    const bool was = m_sound[channel];
    m_sound[channel] = false;
    return was;
}

bool FakeQuorbin::isSounding(int channel)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "IsSounding");
    return m_sound[channel];
}

int FakeQuorbin::getVolume(int channel)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "GetVolume");
    auto it = m_volume.find(channel);
    // A channel whose volume was never set reports 75, without an entry being stored.
    return it == m_volume.end() ? 75 : it->second;
}

bool FakeQuorbin::setVolume(int channel, int volume)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "SetVolume");
    m_volume[channel] = volume;
    return true;
}

bool FakeQuorbin::capturePic(int channel, int, const char* path)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "CapturePic", std::to_string(channel) + " " + (path ? path : "null"));
    // In this mode a two-byte file is really written, and success depends on the file alone, not
    // on playback. Otherwise no file appears, and the result needs playback and a path.
    if (m_captureWrites && path != nullptr) {
        if (FILE* f = std::fopen(path, "wb")) {
            std::fputs("BM", f);
            std::fclose(f);
            return true;
        }
        return false;
    }
    return m_playing && path != nullptr;
}

bool FakeQuorbin::startRecord(int channel, const char* path)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "StartRecord", std::to_string(channel) + " " + (path ? path : "null"));
    // Only the flag is set; no file is created and playback is not required. A null path fails and
    // leaves a running recording as it was.
    if (path != nullptr)
        m_recording[channel] = true;
    return path != nullptr;
}

bool FakeQuorbin::stopRecord(int channel)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "StopRecord", std::to_string(channel));
    const bool was = m_recording[channel];
    m_recording[channel] = false;
    // Recording ends in either case. The result is true only if one was running and the test lets
    // it count as saved.
    return was && m_stopRecordSaves;
}

bool FakeQuorbin::isRecording(int channel)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "IsRecording");
    return m_recording[channel];
}

// Gives the same values whatever setColor was called with, since that call only records them.
bool FakeQuorbin::getColor(int, DISK_PLAY_COLOR* out)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    enter(lock, "GetColor");
    if (out == nullptr)
        return false;
    *out = DISK_PLAY_COLOR{50, 50, 50, 50};
    return true;
}

bool FakeQuorbin::setColor(int channel, const DISK_PLAY_COLOR* in)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Recorded as channel, brightness, contrast, saturation and hue, in that order.
    enter(lock, "SetColor",
          in ? std::to_string(channel) + " " + std::to_string(in->brightness) + " "
                   + std::to_string(in->contrast) + " " + std::to_string(in->saturation) + " "
                   + std::to_string(in->hue)
             : std::to_string(channel) + " null");
    return in != nullptr;
}

void FakeQuorbin::setPlayStatus(int status)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_playStatus = status;
}

void FakeQuorbin::setCaptureWrites(bool writes)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_captureWrites = writes;
}

// With false, getPicBuff fails even for a valid disk.
void FakeQuorbin::setFilesRead(bool whole)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_filesRead = whole;
}

void FakeQuorbin::setStopRecordSaves(bool saved)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_stopRecordSaves = saved;
}

// Changes the state directly, without a recorded call and without touching the speed, as when
// playback ends by itself.
void FakeQuorbin::setPlaying(bool playing)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_playing = playing;
}
