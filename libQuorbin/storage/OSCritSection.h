// The library's lock wrapper and its scope guard.
#pragma once

#include <mutex>

// A re-entrant lock: the thread that holds it may take it again.
class COSCritSection {
public:
    COSCritSection() = default;
    COSCritSection(const COSCritSection&) = delete;
    COSCritSection& operator=(const COSCritSection&) = delete;

    int Lock()
    {
        m_mutex.lock();
        return 0;
    }
    int Unlock()
    {
        m_mutex.unlock();
        return 0;
    }

private:
    std::recursive_mutex m_mutex;
};

// Holds a COSCritSection for its scope; never owns the section.
class COSAutoLock {
public:
    explicit COSAutoLock(COSCritSection* section) : m_section(section) { m_section->Lock(); }
    ~COSAutoLock() { m_section->Unlock(); }
    COSAutoLock(const COSAutoLock&) = delete;
    COSAutoLock& operator=(const COSAutoLock&) = delete;

private:
    COSCritSection* m_section;
};

// The core lock: taken around every entry into the file-system core, its
// block cache and the disk port, from any thread (record-file reader, day
// index, refresh, raw requests, format, wipe). Held only for the core call:
// no callback, sleep or job wait under it.
// Lock order: player, port-table and job locks come first; then either the
// core lock or a disk's day-index lock (never both), then a day list's own
// lock; under the core lock only the log writer's lock is taken.
COSCritSection& RecordFileLock();
// Taken only by the record-file reader's search-by-time helper.
COSCritSection& RecordSearchLock();
