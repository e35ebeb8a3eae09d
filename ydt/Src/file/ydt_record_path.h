// The virtual record path of a file, and its data rate.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file/ydt_dir.h"
#include "file/ydt_file.h"

// "/mnt/ide<disk letter><part>/<date>/<channel + 1>/<start>-<end>[kind][@first][0].<ext>"
// into buf (cut to size). 0; 6 not positioned or no buffer; 11; the
// directory error.
int ydt_record_path(FILEHANDLE h, char* buf, size_t size);
// The same from a file record. 0, or 6 without a record or buffer.
int ydt_record_path_build(const ydt_file_info* info, char* buf, size_t size);
// ydt_record_path_build, and the path printed (listings).
int ydt_record_path_of(const ydt_file_info* info, char* buf, size_t size);
// Bytes per (seconds / divisor) of the file: the bytes after byte_offset
// when divisor >= 1, else byte_offset bytes per (seconds / -divisor).
// 0; -1 when the file lasts less than the divisor; 6; 11.
int ydt_file_rate(FILEHANDLE h, uint32_t byte_offset, int32_t divisor, uint32_t* out);
