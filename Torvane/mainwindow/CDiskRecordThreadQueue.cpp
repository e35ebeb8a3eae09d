/*
 * Passes one request at a time from a posting thread to the thread inside serve(), and
 * range-checks file records before they are copied. post() fills the slot and wakes serve(), which
 * empties it, runs the request outside the lock and then its answers. The slot is free once the
 * request is taken, yet posts stay refused until the command has ended. The queue begins stopped,
 * so start() must precede both the first post() and serve().
 */
#include "CDiskRecordThreadQueue.h"

#include <utility>

namespace {

bool validTime(uint16_t hour, uint16_t minute, uint16_t second)
{
    return hour < 24 && minute < 60 && second < 60;
}

} // namespace

bool recordFileItemFromInfo(const DISK_FILE_INFO& info, bool local, RecordFileItem* item)
{
    if (info.kind < 0 || info.kind >= kRecordTypes)
        return false;
    // 23:59:59 passes and 24:00:00 is refused; start and end are checked separately, not against
    // each other.
    if (!validTime(info.startHour, info.startMinute, info.startSecond) ||
        !validTime(info.endHour, info.endMinute, info.endSecond))
        return false;
    RecordFileItem out;
    out.recordType = info.kind;
    out.startHour = info.startHour;
    out.startMinute = info.startMinute;
    out.startSecond = info.startSecond;
    out.endHour = info.endHour;
    out.endMinute = info.endMinute;
    out.endSecond = info.endSecond;
    if (!local) {
        if (info.av != DISK_FILE_AV_VIDEO && info.av != DISK_FILE_AV_PICTURE)
            return false;
        // Both values are unsigned to signed casts below, so anything above INT32_MAX is refused
        // here instead of turning negative.
        if (info.lengthKB > INT32_MAX || info.firstCluster > INT32_MAX)
            return false;
        out.isVideo = info.av == DISK_FILE_AV_VIDEO ? 1 : 0;
        out.lengthKB = static_cast<int32_t>(info.lengthKB);
        out.fileId = static_cast<int32_t>(info.firstCluster);
        out.disk = info.disk;
        out.partition = info.partition;
    }
    *item = out;
    return true;
}

bool CDiskRecordThreadQueue::post(DiskRecordRequest request)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_stop || m_pending.load(std::memory_order_relaxed))
            return false;
        m_command.store(request.command, std::memory_order_release);
        m_request = std::move(request);
        m_hasRequest = true;
        m_pending.store(true, std::memory_order_release);
    }
    m_ready.notify_one();
    return true;
}

void CDiskRecordThreadQueue::start()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_stop = false;
}

void CDiskRecordThreadQueue::stop()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stop = true;
    }
    m_ready.notify_all();
}

bool CDiskRecordThreadQueue::stopped() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_stop;
}

void CDiskRecordThreadQueue::serve(
    const std::function<void(const DiskRecordRequest&, DiskRecordAnswers&)>& run)
{
    for (;;) {
        DiskRecordRequest request;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_ready.wait(lock, [this] { return m_stop || m_hasRequest; });
            // Stop is tested first, so it wins over a request that is waiting in the slot.
            if (m_stop) {
                // A request left behind is dropped, so that nothing stays busy.
                m_hasRequest = false;
                m_pending.store(false, std::memory_order_release);
                return;
            }
            request = std::move(m_request);
            m_hasRequest = false;
        }
        DiskRecordAnswers answers;
        run(request, answers);
        {
            // Pending is cleared before the answers run, so an answer can lead straight to the
            // next post without being refused. A stop() made during the command takes effect only
            // after these answers.
            std::lock_guard<std::mutex> guard(m_mutex);
            m_pending.store(false, std::memory_order_release);
        }
        for (const auto& answer : answers)
            answer();
    }
}
