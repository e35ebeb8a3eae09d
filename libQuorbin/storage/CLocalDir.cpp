/*
 * Loads a folder's index.dat into m_index, which maps a day-and-channel key to that day's files,
 * and answers queries from memory. Init cuts the file into whole lines, AddLine checks each and
 * builds its record, and ParseLocalIndexLine reads the fixed columns. Keys sort by date and then
 * channel, so the date and channel walks are searches onward from a remembered number. Each walk
 * has one cursor per object, so two walks of the same kind disturb each other.
 */
#include "storage/CLocalDir.h"

#include <cstdio>
#include <cstring>

#include "storage/LibLog.h"

namespace {
constexpr size_t kMaxLine = 255;      // longest index.dat line that is read
constexpr size_t kLineMinimum = 30;   // "/YYYY_MM_DD/CC/hhmmss_hhmmss[K"
// The largest key is 4294123199 for 4294-12-31, below 4294967295; year 4295 would overflow.
constexpr int kMaxKeyYear = 4294;     // keeps yyyymmdd * 100 + 99 within 32 bits

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Reads exactly `count` decimal digits at `pos`.
bool Digits(std::string_view s, size_t pos, size_t count, int* value)
{
    // The caller must make sure that pos + count lies within s. The value is written only when all
    // digits are good.
    int v = 0;
    for (size_t i = 0; i < count; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool ValidDate(int year, int month, int day)
{
    // The month is checked before DaysInMonth, which uses it as a table index.
    return year >= 1 && year <= kMaxKeyYear && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

bool ValidTime(int hour, int minute, int second)
{
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

// yyyymmdd of a caller's date, 0 when it is no valid date.
uint32_t DateNumber(const DISK_FILE_DATE& day)
{
    if (!ValidDate(day.year, day.month, day.day))
        return 0;
    return static_cast<uint32_t>(day.year) * 10000u + day.month * 100u + day.day;
}

// Undoes DateNumber: 20240305 gives year 2024, then 305 / 100 = month 3, and day 5.
DISK_FILE_DATE DateFromNumber(uint32_t yyyymmdd)
{
    DISK_FILE_DATE out{};
    out.year = static_cast<int32_t>(yyyymmdd / 10000);
    out.month = static_cast<uint16_t>(yyyymmdd % 10000 / 100);
    out.day = static_cast<uint16_t>(yyyymmdd % 100);
    return out;
}
}  // namespace

bool ParseLocalIndexLine(std::string_view s, LocalIndexLine* out)
{
    // This one length check covers all the fixed positions read below, up to s[29].
    if (out == nullptr || s.size() < kLineMinimum)
        return false;
    LocalIndexLine l{};
    int channel = 0;
    int start = 0;
    int end = 0;
    if (!IsSeparator(s[0]) || !Digits(s, 1, 4, &l.year) || s[5] != '_' ||
        !Digits(s, 6, 2, &l.month) || s[8] != '_' || !Digits(s, 9, 2, &l.day) ||
        !IsSeparator(s[11]) || !Digits(s, 12, 2, &channel) || !IsSeparator(s[14]) ||
        !Digits(s, 15, 6, &start) || s[21] != '_' || !Digits(s, 22, 6, &end) || s[28] != '[')
        return false;
    // The index counts channels from 1 and the keys from 0, so "01" becomes 0.
    l.channel = channel - 1;
    // Start "081530" is read as 81530: hour 8, minute 815 % 100 = 15, second 30.
    l.startHour = start / 10000;
    l.startMinute = start / 100 % 100;
    l.startSecond = start % 100;
    l.endHour = end / 10000;
    l.endMinute = end / 100 % 100;
    l.endSecond = end % 100;
    l.kindLetter = s[29];
    // Channel 00 would key as the day before's channel 99.
    if (!ValidDate(l.year, l.month, l.day) || l.channel < 0 || l.channel > 98 ||
        !ValidTime(l.startHour, l.startMinute, l.startSecond) ||
        !ValidTime(l.endHour, l.endMinute, l.endSecond))
        return false;
    *out = l;
    return true;
}

// The position in the table plus one: 'A' gives 1 and 'N' gives 8. Any other letter, lower case
// included, gives 0.
int LocalKindFromLetter(char letter)
{
    static const char kLetters[] = "AMCHISFN";
    for (int i = 0; kLetters[i] != '\0'; ++i)
        if (kLetters[i] == letter)
            return i + 1;
    return 0;
}

CLocalDir::CLocalDir(const char* folder) : m_folder(folder != nullptr ? folder : "")
{
    // The result is dropped: without a readable index.dat the object is simply empty.
    Init();
}

CLocalDir::~CLocalDir()
{
    Clear();
}

void CLocalDir::Clear()
{
    // This destroys the day objects, and with them every finder they handed out and every pointer
    // from Find.
    m_index.clear();
}

bool CLocalDir::Refresh()
{
    // The old index goes first, so a failed read leaves nothing rather than old records.
    Clear();
    return Init();
}

bool CLocalDir::Init()
{
    const std::string path = m_folder + "/index.dat";
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return false;

    // Whole lines only: a line too long to be read is skipped as a whole,
    // never split into pieces that could pass as lines of their own.
    std::string line;
    bool overlong = false;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        for (size_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                if (!overlong)
                    AddLine(line);
                line.clear();
                overlong = false;
            } else if (line.size() <= kMaxLine) {
                // A line may grow to 256 characters, one above kMaxLine, so that 255 characters
                // and a carriage return still pass. AddLine checks the limit again after trimming.
                line.push_back(buffer[i]);
            } else {
                overlong = true;
            }
        }
    }
    // Asked before fclose, after which the stream may not be touched.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        LibWriteLog(2, "CLocalDir::Init", "read %s failed", path.c_str());
        // Lines read before the error are dropped too, so a partial index is never served.
        Clear();
        return false;
    }
    // The last line may lack its newline.
    if (!line.empty() && !overlong)
        AddLine(line);
    return true;
}

void CLocalDir::AddLine(std::string_view line)
{
    while (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // A NUL inside the line would cut the file name short for readers of info.name.
    if (line.size() > kMaxLine || line.find('\0') != std::string_view::npos)
        return;
    LocalIndexLine l;
    if (!ParseLocalIndexLine(line, &l))
        return;

    DISK_FILE_INFO info{};
    // The folder is a path of this system; only the listed part may carry
    // the other separator.
    std::string name = m_folder;
    // The line starts with its own separator, so none is added between folder and line.
    name.append(line);
    for (size_t i = m_folder.size(); i < name.size(); ++i)
        if (name[i] == '\\')
            name[i] = '/';
    if (name.size() >= sizeof info.name) {
        LibWriteLog(1, "CLocalDir::Init", "path too long, skipped: %s", name.c_str());
        return;
    }
    // info starts zeroed and the name is shorter than the array, so it ends in a NUL.
    std::memcpy(info.name, name.data(), name.size());
    info.av = DISK_FILE_AV_LOCAL;
    // An unknown letter gives kind 0; the record is still kept.
    info.kind = LocalKindFromLetter(l.kindLetter);
    info.lengthKB = 0;
    info.startHour = static_cast<uint16_t>(l.startHour);
    info.startMinute = static_cast<uint16_t>(l.startMinute);
    info.startSecond = static_cast<uint16_t>(l.startSecond);
    info.endHour = static_cast<uint16_t>(l.endHour);
    info.endMinute = static_cast<uint16_t>(l.endMinute);
    info.endSecond = static_cast<uint16_t>(l.endSecond);

    const uint32_t key = DayChannelKey(l.year, l.month, l.day, l.channel);
    auto& entry = m_index[key];
    if (!entry)
        entry = std::make_unique<CChannelDayFiles>(key);

    const long hhmmss = l.startHour * 10000L + l.startMinute * 100L + l.startSecond;
    // The view need not end in a NUL, which %s requires, hence the copy.
    const std::string text(line);
    LibWriteLog(0, "CLocalDir::Init", "%02d%02d%02d-%02d%02d%02d", l.startHour, l.startMinute,
                l.startSecond, l.endHour, l.endMinute, l.endSecond);
    LibWriteLog(0, "CLocalDir::Init", "%s --- %ld", text.c_str(), hhmmss);
    // A line listed twice gives the same name and start, and the second is dropped here.
    entry->AddFile(static_cast<uint32_t>(hhmmss), &info);
}

CChannelDayFiles* CLocalDir::FindDayFiles(uint32_t key) const
{
    auto it = m_index.find(key);
    return it != m_index.end() ? it->second.get() : nullptr;
}

CChannelDayFiles* CLocalDir::Find(int channel, DISK_FILE_DATE day) const
{
    const uint32_t date = DateNumber(day);
    // A channel above 99 would carry into the next day's keys.
    if (date == 0 || channel < 0 || channel > 99)
        return nullptr;
    return FindDayFiles(date * 100u + static_cast<uint32_t>(channel));
}

int CLocalDir::GetFirstChannel(DISK_FILE_DATE day)
{
    m_channelCursor = -1;
    const uint32_t date = DateNumber(day);
    if (date == 0)
        return -1;
    // Finds the day's lowest channel. With keys 2024030500 and 2024030503 this answers 0;
    // GetNextChannel then searches from 2024030501 and answers 3, then -1.
    auto it = m_index.lower_bound(date * 100u);
    // The search may land on a later day, which the date comparison refuses.
    if (it != m_index.end() && it->first / 100 == date)
        m_channelCursor = static_cast<int32_t>(it->first % 100);
    return m_channelCursor;
}

int CLocalDir::GetNextChannel(DISK_FILE_DATE day)
{
    const uint32_t date = DateNumber(day);
    // Past channel 99 the search key would belong to the following day.
    if (date == 0 || m_channelCursor >= 99)
        return -1;
    auto it = m_index.lower_bound(date * 100u + static_cast<uint32_t>(m_channelCursor + 1));
    if (it == m_index.end() || it->first / 100 != date)
        return -1;
    m_channelCursor = static_cast<int32_t>(it->first % 100);
    return m_channelCursor;
}

bool CLocalDir::GetFileFirstDate(DISK_FILE_DATE* out)
{
    if (out == nullptr)
        return false;
    m_dateCursor = 0;
    if (m_index.empty())
        return false;
    m_dateCursor = m_index.begin()->first / 100;
    *out = DateFromNumber(m_dateCursor);
    return true;
}

// Searches above the highest key the cursor's day can have, so its other channels are skipped:
// from 20240305 it looks beyond 2024030599. At the end the cursor stays, and further calls answer
// false again.
bool CLocalDir::GetFileNextDate(DISK_FILE_DATE* out)
{
    if (out == nullptr)
        return false;
    // Keys stay below 2^32, so the last key of the cursor's day does too.
    auto it = m_index.upper_bound(m_dateCursor * 100u + 99u);
    if (it == m_index.end())
        return false;
    m_dateCursor = it->first / 100;
    *out = DateFromNumber(m_dateCursor);
    return true;
}

void* CLocalDir::CreateFileFinder(int channel, DISK_FILE_DATE day)
{
    // Null when the day is invalid or has no files for the channel.
    CChannelDayFiles* files = Find(channel, day);
    return files != nullptr ? files->CreateFinder(true) : nullptr;
}

bool CLocalDir::GetFirstFile(void* finder, int channel, DISK_FILE_DATE day, DISK_FILE_INFO* out)
{
    // The finder must come with the channel and day it was created for; another day's object does
    // not know it and answers false.
    CChannelDayFiles* files = Find(channel, day);
    return files != nullptr && files->GetFirst(finder, out);
}

bool CLocalDir::GetNextFile(void* finder, int channel, DISK_FILE_DATE day, DISK_FILE_INFO* out)
{
    CChannelDayFiles* files = Find(channel, day);
    return files != nullptr && files->GetNext(finder, out);
}
