// Deleting files: one file by its record, and every file older than the
// search age limit. Locked files and files being written are never
// deleted.
#pragma once

#include <cstdint>

#include "file/ydt_dir.h"

// Marks the file's first item deleted (kind 0x20). 0, or -1.
int ydt_delete_appoint_file(const ydt_file_info* info);
// Deletes the files that start before tomorrow 00:00:00 minus the search
// age limit (0: off, nothing done). 0; or the first directory, index or
// write-back error.
int ydt_auto_delete_file(void);
