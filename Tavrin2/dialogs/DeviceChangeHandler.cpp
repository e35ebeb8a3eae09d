/*
 * Turns raw device events into deviceChange signals by driving debouncer_ with one single-shot
 * timer. Each event and each timeout goes to the debouncer first; Arm then sets the timer to the
 * deadline it reports, or stops it when there is none.
 */
#include "DeviceChangeHandler.h"

#include <algorithm>

CDeviceChangeHandler::CDeviceChangeHandler(QObject* parent, std::chrono::milliseconds quiet,
                                           std::chrono::milliseconds maxDelay)
    : QObject(parent),
      debouncer_([this](uint32_t code) { emit deviceChange(code); }, quiet, maxDelay)
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &CDeviceChangeHandler::OnTimeout);
}

void CDeviceChangeHandler::OnDeviceEvent(DeviceEventKind kind, std::string_view node)
{
    debouncer_.OnDeviceEvent(kind, node);
    Arm();
}

void CDeviceChangeHandler::Arm()
{
    std::optional<CDeviceChangeDebouncer::Clock::time_point> due = debouncer_.Deadline();
    if (!due) {
        timer_.stop();
        return;
    }
    // Rounded up, so 0.4 ms left waits 1 ms, not 0; a deadline already past waits 0.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - CDeviceChangeDebouncer::Clock::now());
    timer_.start(int(std::max<std::chrono::milliseconds::rep>(0, wait.count())));
}

void CDeviceChangeHandler::OnTimeout()
{
    debouncer_.Fire();
    Arm();
}
