// TZ for one scope; the old value comes back after it.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

// Switches the process's time zone, copying the old TZ before setenv can invalidate getenv's
// pointer; had_ tells an unset variable from an empty one, so the destructor restores either
// state.
class ScopedTz {
public:
    explicit ScopedTz(const char* zone)
    {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTz()
    {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTz(const ScopedTz&) = delete;
    ScopedTz& operator=(const ScopedTz&) = delete;

private:
    bool had_ = false;
    std::string old_;
};
