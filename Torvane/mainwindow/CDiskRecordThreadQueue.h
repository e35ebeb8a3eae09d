// The Qt-free core of the record worker thread: the one-slot command queue
// between the GUI and the worker, the hand-over of result lists, and the
// check of the file records the library copies out.
#pragma once

#include "Quorbin.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One file of a day and channel. Local files fill only recordType and the
// six time fields.
struct RecordFileItem {
    int32_t isVideo = 0;
    int32_t recordType = 0;
    int32_t lengthKB = 0;
    uint16_t startHour = 0, startMinute = 0, startSecond = 0;
    uint16_t endHour = 0, endMinute = 0, endSecond = 0;
    int32_t fileId = 0;
    int32_t disk = 0;
    int32_t partition = 0;

    bool operator==(const RecordFileItem&) const = default;
};

// Channels and record types a file may carry.
constexpr int kRecordChannels = 16;
constexpr int kRecordTypes = 9;

// Copies a file record into item; false (item untouched) when its times,
// record type or length are out of range.
bool recordFileItemFromInfo(const DISK_FILE_INFO& info, bool local, RecordFileItem* item);

struct DiskRecordRequest {
    int command = 0;
    DISK_FILE_DATETIME dateTime{};
    int argument = 0;
    std::string text;
};

// What a command answers; run by the worker once the command has ended
// and the queue takes posts again.
using DiskRecordAnswers = std::vector<std::function<void()>>;

class CDiskRecordThreadQueue {
public:
    // Stores the request unless one is pending or the queue is stopped;
    // never waits for a running command.
    bool post(DiskRecordRequest request);
    // A request is posted and its command has not ended.
    bool isBusy() const { return m_pending.load(std::memory_order_acquire); }
    // The command number of the last request accepted.
    int lastCommand() const { return m_command.load(std::memory_order_acquire); }

    // Lets posts in and serve() run; stop() ends serve() and refuses posts.
    void start();
    void stop();
    bool stopped() const;

    // Worker loop: waits for a request, runs it, clears the pending state,
    // then runs its answers; returns once stopped.
    void serve(const std::function<void(const DiskRecordRequest&, DiskRecordAnswers&)>& run);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    bool m_stop = true;
    bool m_hasRequest = false;
    DiskRecordRequest m_request;
    std::atomic<bool> m_pending{false};
    std::atomic<int> m_command{-1};
};

// A value the worker replaces and readers copy; each copy is whole.
template <class T>
class CDiskRecordHandover {
public:
    T get() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_value;
    }
    void set(T value)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_value = std::move(value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};
