/*
 * Keeps videos in a multimap by start time and pictures in a list, and hands out cursors over them
 * as opaque pointers. GetFirst and GetNext look the pointer up in the two cursor maps, which tells
 * its kind and refuses an unknown one without dereferencing it. Both containers are node based, so
 * adding a record leaves the cursors' positions valid. One mutex guards records and cursors
 * together.
 */
#include "storage/CChannelDayFiles.h"

#include <cstring>

CChannelDayFiles::CChannelDayFiles(uint32_t key) : m_key(key) {}

CChannelDayFiles::~CChannelDayFiles()
{
    Clear();
}

bool CChannelDayFiles::SameFile(const DISK_FILE_INFO& a, const DISK_FILE_INFO& b)
{
    // One name is enough to compare by name, so a named record never equals an unnamed one.
    if (a.name[0] != '\0' || b.name[0] != '\0')
        return std::strncmp(a.name, b.name, sizeof a.name) == 0;
    return a.disk == b.disk && a.partition == b.partition && a.firstCluster == b.firstCluster;
}

bool CChannelDayFiles::AddFile(uint32_t hhmmss, const DISK_FILE_INFO* file)
{
    if (file == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (file->av != DISK_FILE_AV_PICTURE) {
        // Only videos of the same start second are compared: the same file under another hhmmss is
        // kept again.
        auto [first, last] = m_videos.equal_range(hhmmss);
        for (auto it = first; it != last; ++it)
            if (SameFile(it->second, *file))
                return false;
        // The hint places the record behind its equals, which keeps the order of arrival within a
        // second.
        m_videos.emplace_hint(last, hhmmss, *file);
        return true;
    }
    for (const DISK_FILE_INFO& picture : m_pictures)
        if (SameFile(picture, *file))
            return false;
    m_pictures.push_back(*file);
    return true;
}

void* CChannelDayFiles::CreateFinder(bool video)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (video) {
        // A new cursor already stands on the first record: with A, B and C filed, GetNext without
        // GetFirst answers B.
        auto cursor = std::make_unique<VideoCursor>(VideoCursor{m_videos.begin()});
        // Taken before the move, which leaves the local pointer null.
        void* handle = cursor.get();
        m_videoCursors.emplace(handle, std::move(cursor));
        return handle;
    }
    auto cursor = std::make_unique<PictureCursor>(PictureCursor{m_pictures.begin()});
    void* handle = cursor.get();
    m_pictureCursors.emplace(handle, std::move(cursor));
    return handle;
}

bool CChannelDayFiles::GetFirst(void* cursor, DISK_FILE_INFO* out)
{
    if (cursor == nullptr || out == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (auto v = m_videoCursors.find(cursor); v != m_videoCursors.end()) {
        v->second->pos = m_videos.begin();
        if (v->second->pos == m_videos.end())
            return false;
        *out = v->second->pos->second;
        return true;
    }
    if (auto p = m_pictureCursors.find(cursor); p != m_pictureCursors.end()) {
        p->second->pos = m_pictures.begin();
        if (p->second->pos == m_pictures.end())
            return false;
        *out = *p->second->pos;
        return true;
    }
    return false;
}

bool CChannelDayFiles::GetNext(void* cursor, DISK_FILE_INFO* out)
{
    if (cursor == nullptr || out == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (auto v = m_videoCursors.find(cursor); v != m_videoCursors.end()) {
        VideoMap::iterator& pos = v->second->pos;
        // The end is tested first because stepping past it is undefined. A cursor at the end stays
        // there even if records are added later, until GetFirst resets it.
        if (pos == m_videos.end() || ++pos == m_videos.end())
            return false;
        *out = pos->second;
        return true;
    }
    if (auto p = m_pictureCursors.find(cursor); p != m_pictureCursors.end()) {
        PictureList::iterator& pos = p->second->pos;
        if (pos == m_pictures.end() || ++pos == m_pictures.end())
            return false;
        *out = *pos;
        return true;
    }
    return false;
}

void CChannelDayFiles::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_videos.clear();
    m_pictures.clear();
    // end() of a node container survives clear(); park every cursor there.
    for (auto& [handle, cursor] : m_videoCursors)
        cursor->pos = m_videos.end();
    for (auto& [handle, cursor] : m_pictureCursors)
        cursor->pos = m_pictures.end();
}

size_t CChannelDayFiles::VideoCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_videos.size();
}

size_t CChannelDayFiles::PictureCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pictures.size();
}
