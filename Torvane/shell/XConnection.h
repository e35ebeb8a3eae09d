// The program's own connection to the X server, for the few requests Qt
// does not make (window backgrounds, WM_STATE, the compositor's selection).
#pragma once

typedef struct _XDisplay Display;

// Opened on first use and kept for the program's life; null off X.
// GUI thread only.
Display* programXDisplay();
