/*
 * Builds a stream object, a directory search object and a set of path functions on the driver
 * tables. CFSFile::Open picks the driver once and keeps it beside the stream, so later reads,
 * seeks and the close go to the driver that opened it. Local files skip the table's open entry and
 * are opened from the flags directly. A driver may leave entries null, so callers test an entry
 * before using it and report failure in their own way. A search runs from FindFile through
 * FindNextFile to an explicit Close.
 */
#include "storage/FSFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The mode string of the stream for the open flags; null for no access.
const char* ModeString(uint32_t flags)
{
    // Access values 3 to 15 give null, which makes Open fail. As an example, flags 0x3002 are
    // read-write with create and keep, and yield "ab+"; without the create bit, read-write is
    // "rb+" whether or not keep is set.
    switch (flags & 0x0Fu) {
    case FS_OPEN_READ:
        return "rb";
    case FS_OPEN_WRITE:
        return (flags & FS_OPEN_KEEP) != 0 ? "ab" : "wb";
    case FS_OPEN_READWRITE:
        if ((flags & FS_OPEN_CREATE) != 0)
            return (flags & FS_OPEN_KEEP) != 0 ? "ab+" : "wb+";
        return "rb+";
    default:
        return nullptr;
    }
}

// fdopen takes the descriptor as it stands, so "wb" neither creates nor truncates here; oflags
// alone decide that. FS_OPEN_WRITE by itself therefore needs an existing file and overwrites it
// from the start without shortening it.
fs_stream LocalOpen(const char* path, uint32_t flags, const char* mode)
{
    int oflags = O_CLOEXEC;
    switch (flags & 0x0Fu) {
    case FS_OPEN_READ:
        oflags |= O_RDONLY;
        break;
    case FS_OPEN_WRITE:
        oflags |= O_WRONLY;
        break;
    default:
        oflags |= O_RDWR;
        break;
    }
    if ((flags & FS_OPEN_CREATE) != 0) {
        oflags |= O_CREAT;
        if ((flags & FS_OPEN_KEEP) == 0)
            oflags |= O_TRUNC;
    }
    if ((flags & FS_OPEN_KEEP) != 0)
        oflags |= O_APPEND;
    const int fd = ::open(path, oflags, 0666);
    if (fd < 0)
        return nullptr;
    // On success the stream owns the descriptor and fclose closes it. On failure it is still ours
    // and would leak without the close.
    FILE* f = ::fdopen(fd, mode);
    if (f == nullptr)
        ::close(fd);
    return f;
}

}  // namespace

// m_ops points to a table from the start, so the methods need to test only the stream and the
// entry they call.
CFSFile::CFSFile() : m_ops(fs_local_ops()) {}

// During destruction the virtual Close resolves to this class's version; an override in a derived
// class does not run.
CFSFile::~CFSFile()
{
    Close();
    FreeLoadBuffer();
}

// The old file is closed before the arguments are checked, so a failed Open leaves the object
// closed as well. The path may have at most 263 characters.
bool CFSFile::Open(const char* path, uint32_t flags)
{
    Close();
    const char* mode = ModeString(flags);
    if (path == nullptr || mode == nullptr || std::strlen(path) >= sizeof m_path)
        return false;
    std::strcpy(m_path, path);
    m_ops = fs_get_ops(path);
    if (m_ops == fs_local_ops())
        m_stream = LocalOpen(path, flags, mode);
    else if (m_ops->open != nullptr)
        m_stream = m_ops->open(path, mode);
    return m_stream != nullptr;
}

// May be called repeatedly. The path, the load buffer and the measured length survive, which
// LoadFile depends on.
void CFSFile::Close()
{
    if (m_stream != nullptr && m_ops->close != nullptr)
        m_ops->close(m_stream);
    m_stream = nullptr;
}

uint32_t CFSFile::Read(void* buf, uint32_t count)
{
    if (m_stream == nullptr || m_ops->read == nullptr)
        return 0;
    // An element size of 1 makes the result a byte count, so a short read reports exactly what
    // arrived.
    return static_cast<uint32_t>(m_ops->read(buf, 1, count, m_stream));
}

uint32_t CFSFile::Write(const void* buf, uint32_t count)
{
    if (m_stream == nullptr || m_ops->write == nullptr)
        return 0;
    return static_cast<uint32_t>(m_ops->write(buf, 1, count, m_stream));
}

void CFSFile::Flush()
{
    if (m_stream != nullptr && m_ops->flush != nullptr)
        m_ops->flush(m_stream);
}

int64_t CFSFile::Seek(int64_t offset, uint32_t origin)
{
    if (m_stream == nullptr || m_ops->seek == nullptr)
        return -1;
    const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    if (m_ops->seek(m_stream, offset, whence) != 0)
        return -1;
    // The driver's seek reports only success or failure, so the new offset is asked of tell.
    return static_cast<int64_t>(GetPosition());
}

uint64_t CFSFile::GetPosition()
{
    if (m_stream == nullptr || m_ops->tell == nullptr)
        return 0;
    const int64_t at = m_ops->tell(m_stream);
    return at < 0 ? 0 : static_cast<uint64_t>(at);
}

uint64_t CFSFile::GetLength()
{
    // Measuring moves the stream to its end and back. A loaded file has no stream left, so the
    // length taken during LoadFile is returned instead.
    if (m_preload == nullptr && m_stream != nullptr && m_ops->seek != nullptr) {
        const uint64_t at = GetPosition();
        if (m_ops->seek(m_stream, 0, SEEK_END) == 0)
            m_length = GetPosition();
        m_ops->seek(m_stream, static_cast<int64_t>(at), SEEK_SET);
    }
    return m_length;
}

char* CFSFile::ReadString(char* buf, uint32_t size)
{
    // The driver takes the size as an int; a value above INT32_MAX would not fit.
    if (m_stream == nullptr || m_ops->gets == nullptr || size == 0 || size > INT32_MAX)
        return nullptr;
    return m_ops->gets(buf, static_cast<int>(size), m_stream);
}

int CFSFile::WriteString(const char* str)
{
    if (m_stream == nullptr || m_ops->puts == nullptr)
        return 0;
    return m_ops->puts(str, m_stream);
}

bool CFSFile::IsOpen() const { return m_stream != nullptr; }

const char* CFSFile::GetFilePath() const { return m_path; }

// The old buffer must go first: while m_preload is set, GetLength returns the stored length
// instead of measuring the new file. Pointers from an earlier LoadFile become invalid here. The
// object keeps ownership of the result, which has no terminating NUL.
unsigned char* CFSFile::LoadFile(const char* path)
{
    FreeLoadBuffer();
    if (!Open(path, FS_OPEN_READ))
        return nullptr;
    const uint64_t n = GetLength();
    unsigned char* buf = nullptr;
    // Read takes a 32-bit count, so larger files are refused.
    if (n != 0 && n <= UINT32_MAX)
        buf = static_cast<unsigned char*>(std::malloc(n));
    // A short read discards the buffer, so a caller never sees a partly filled one.
    if (buf != nullptr && Read(buf, static_cast<uint32_t>(n)) != n) {
        std::free(buf);
        buf = nullptr;
    }
    Close();
    m_preload = buf;
    if (buf == nullptr)
        m_length = 0;
    return buf;
}

// free accepts null, so this may be called with nothing loaded.
void CFSFile::FreeLoadBuffer()
{
    std::free(m_preload);
    m_preload = nullptr;
}

CFSFileFind::CFSFileFind() : m_ops(fs_local_ops()) {}

CFSFileFind::~CFSFileFind() = default;

// Overwrites m_handle, so close a running search before starting another. On success the first
// entry is already in m_record and should be used before FindNextFile replaces it.
bool CFSFileFind::FindFile(const char* pattern)
{
    if (pattern == nullptr)
        return false;
    m_ops = fs_get_ops(pattern);
    const char* slash = std::strrchr(pattern, '/');
    m_root = slash != nullptr ? std::string(pattern, slash + 1) : std::string();
    if (m_ops->findfirst == nullptr)
        return false;
    m_handle = m_ops->findfirst(pattern, &m_record);
    return m_handle != -1;
}

bool CFSFileFind::FindNextFile()
{
    if (m_handle == -1 || m_ops->findnext == nullptr)
        return false;
    // At the end of a local listing m_record still holds the last entry found.
    return m_ops->findnext(m_handle, &m_record) != -1;
}

void CFSFileFind::Close()
{
    if (m_handle != -1 && m_ops->findclose != nullptr)
        m_ops->findclose(m_handle);
    m_handle = -1;
}

// The shift rounds down: 2500 bytes give 2, and anything below 1024 gives 0.
uint64_t CFSFileFind::GetLength() const { return m_record.size >> 10; }
std::string CFSFileFind::GetFileName() const { return m_record.name; }
std::string CFSFileFind::GetRoot() const { return m_root; }
bool CFSFileFind::IsReadOnly() const { return (m_record.attributes & FS_ATTR_READONLY) != 0; }
bool CFSFileFind::IsDirectory() const { return (m_record.attributes & FS_ATTR_DIRECTORY) != 0; }
bool CFSFileFind::IsHidden() const { return (m_record.attributes & FS_ATTR_HIDDEN) != 0; }
// Any attribute bit at all makes an entry not normal, including one without a test of its own
// here.
bool CFSFileFind::IsNormal() const { return m_record.attributes == 0; }

// fs_get_ops accepts null and answers with the local table, so the null test can follow the
// lookup, here and in the functions below.
bool FSFileExists(const char* path, int mode)
{
    const fs_driver_ops* ops = fs_get_ops(path);
    return path != nullptr && ops->access != nullptr && ops->access(path, mode) == 0;
}

bool FSRemove(const char* path)
{
    const fs_driver_ops* ops = fs_get_ops(path);
    return path != nullptr && ops->remove != nullptr && ops->remove(path) == 0;
}

// The driver is chosen by the old path alone and receives both paths unchanged, so the new path is
// not looked up in the mount table.
bool FSRename(const char* from, const char* to)
{
    const fs_driver_ops* ops = fs_get_ops(from);
    return from != nullptr && to != nullptr && ops->rename != nullptr && ops->rename(from, to) == 0;
}

bool FSMakeDir(const char* path)
{
    const fs_driver_ops* ops = fs_get_ops(path);
    return path != nullptr && ops->mkdir != nullptr && ops->mkdir(path) == 0;
}

bool FSRemoveDir(const char* path)
{
    const fs_driver_ops* ops = fs_get_ops(path);
    return path != nullptr && ops->rmdir != nullptr && ops->rmdir(path) == 0;
}

// The local driver reports success even when its query failed. Preset the outputs to tell whether
// they were filled.
bool FSGetDiskFreeSpace(const char* path, uint64_t* available, uint64_t* total, uint64_t* free)
{
    const fs_driver_ops* ops = fs_get_ops(path);
    return path != nullptr && ops->diskfree != nullptr &&
           ops->diskfree(path, available, total, free) == 0;
}
