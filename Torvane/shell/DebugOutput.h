#pragma once

// Routes the program's messages through one handler: debug-level messages
// reach stderr only when the environment variable QUORBIN_DEBUG is set (read
// here, as the library reads it); warnings and worse always pass on to the
// handler installed before.
void installDebugGate();
