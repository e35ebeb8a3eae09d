// Debug output: the library's stand-in for a debugger channel.
#pragma once

// Writes text to stderr when QUORBIN_DEBUG is set in the environment, and to
// the sink installed by the tests, if any.
void DebugOutput(const char* text);

using DebugOutputSink = void (*)(const char* text, void* user);
// Installs (or with null removes) an extra receiver of every debug line.
void SetDebugOutputSink(DebugOutputSink sink, void* user);
