/*
 * Registers the object as debug output sink while it lives, and unregisters it before its string
 * is destroyed.
 */
#include "DebugCapture.h"

#include "platform/DebugOutput.h"

DebugCapture::DebugCapture()
{
    SetDebugOutputSink(&DebugCapture::Sink, this);
}

DebugCapture::~DebugCapture()
{
    SetDebugOutputSink(nullptr, nullptr);
}

void DebugCapture::Sink(const char* text, void* user)
{
    static_cast<DebugCapture*>(user)->m_text += text;
}
