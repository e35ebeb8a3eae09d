// Collects every line of the debug output while it lives.
#pragma once

#include <string>

class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    const std::string& Text() const { return m_text; }
    bool Contains(const std::string& s) const { return m_text.find(s) != std::string::npos; }
    void Clear() { m_text.clear(); }

private:
    static void Sink(const char* text, void* user);
    std::string m_text;
};
