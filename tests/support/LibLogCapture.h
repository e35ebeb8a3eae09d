// Turns the library log on into a folder of its own while it lives and
// reads back the lines written.
#pragma once

#include <string>

class LibLogCapture {
public:
    LibLogCapture();
    ~LibLogCapture();
    LibLogCapture(const LibLogCapture&) = delete;
    LibLogCapture& operator=(const LibLogCapture&) = delete;

    // Every line written so far, in order.
    std::string Text() const;
    // Lines of the level word ("WARNING", "  ERROR", " NORMAL") holding text.
    int Count(const std::string& level, const std::string& text) const;
    bool Has(const std::string& level, const std::string& text) const
    {
        return Count(level, text) > 0;
    }

private:
    std::string m_folder;
};
