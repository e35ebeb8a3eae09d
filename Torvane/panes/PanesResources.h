// Registers the panes' images under ":/resources/images/"; the static
// library's constructors call it, so that the linker keeps the resource.
#pragma once

void initPanesResources();
