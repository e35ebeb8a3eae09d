// QUORBIN_DRIVES set for the life of the object, then put back as it was.
#pragma once

#include <cstdlib>
#include <string>

class DrivesEnv {
public:
    explicit DrivesEnv(const std::string& drives)
    {
        if (const char* old = std::getenv("QUORBIN_DRIVES"))
            old_ = old, had_ = true;
        setenv("QUORBIN_DRIVES", drives.c_str(), 1);
    }
    ~DrivesEnv()
    {
        if (had_)
            setenv("QUORBIN_DRIVES", old_.c_str(), 1);
        else
            unsetenv("QUORBIN_DRIVES");
    }
    DrivesEnv(const DrivesEnv&) = delete;
    DrivesEnv& operator=(const DrivesEnv&) = delete;

private:
    std::string old_;
    bool had_ = false;
};
