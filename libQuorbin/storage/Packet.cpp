/*
 * Owns one zeroed heap block; a null pointer marks it freed for good.
 */
#include "storage/Packet.h"

CPacket::CPacket(uint32_t n) : m_data(new unsigned char[n]()), m_size(n) {}

CPacket::~CPacket()
{
    delete[] m_data;
}

unsigned char* CPacket::Data()
{
    return m_data;
}

uint32_t CPacket::Resize(uint32_t n)
{
    if (m_data == nullptr)
        return 0;
    // Allocating before the delete keeps the old block if new throws.
    unsigned char* block = new unsigned char[n]();
    delete[] m_data;
    m_data = block;
    m_size = n;
    return n;
}

uint32_t CPacket::Size()
{
    return m_size;
}

void CPacket::Free()
{
    delete[] m_data;
    m_data = nullptr;
}
