// A growable, zero-filled byte buffer with its size.
#pragma once

#include <cstdint>

class CPacket {
public:
    // Allocates n zeroed bytes; throws std::bad_alloc when memory is short.
    explicit CPacket(uint32_t n);
    virtual ~CPacket();
    CPacket(const CPacket&) = delete;
    CPacket& operator=(const CPacket&) = delete;

    virtual unsigned char* Data();
    // Replaces the block with n zeroed bytes (old contents are not kept) and
    // returns n; after Free it returns 0 and changes nothing.
    virtual uint32_t Resize(uint32_t n);
    virtual uint32_t Size();
    // Releases the block; Size keeps its old value.
    virtual void Free();

private:
    unsigned char* m_data;
    uint32_t m_size;
};
