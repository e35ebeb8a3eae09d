// Background sampler of the program's processor share and private memory.
#pragma once

#include <QThread>

#include <cstdint>

class SystemInfo : public QThread {
    Q_OBJECT
public:
    SystemInfo();
    // Ends the sampler and waits for it. quit() or an interruption
    // request also ends it.
    ~SystemInfo() override;

    struct Times {
        double idleUs = 0;     // system idle time over all processors
        double processUs = 0;  // this process's user + system time; 0 if unreadable
    };
    static Times readTimes();

    // This process's share of (its own time + idle time) between two
    // readings, in percent; 0 when no time passed.
    static double cpuPercent(const Times& first, const Times& second);

    // Private resident memory in bytes (0 when unreadable).
    static unsigned long long privateBytes();

    // Sample length and the pause after each report, in ms (1000 each).
    void setPeriods(int sampleMs, int pauseMs);

signals:
    void UpdateSystemInfo(double cpuPercent, unsigned long long privateBytes);

protected:
    void run() override;

private:
    int m_sampleMs = 1000;
    int m_pauseMs = 1000;
};
