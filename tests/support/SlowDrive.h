// A drive that reads slowly, as an old disk or a card reader does, for tests
// that must act while a long read or export is still running. The program
// reads its drives with pread(2); a test program linked with SlowDrive.cpp
// makes each pread of the chosen image file wait first, for as long as a
// SlowDrive is switched on. Reads of other files are untouched.
#pragma once

#include <chrono>
#include <string>

class SlowDrive {
public:
    // Slows the reads of the file at path by perRead each, once started.
    SlowDrive(const std::string& path, std::chrono::milliseconds perRead);
    ~SlowDrive();
    SlowDrive(const SlowDrive&) = delete;
    SlowDrive& operator=(const SlowDrive&) = delete;

    void start();
    // From here on the drive reads at full speed again; a read waiting now
    // goes on at once.
    void stop();
    // Reads of the file made while started.
    long slowedReads() const;

private:
    unsigned long m_dev = 0;
    unsigned long m_ino = 0;
    std::chrono::milliseconds m_perRead;
};
