/*
 * Passes packets between threads by pointer under a mutex. Push queues its own reference, Pop
 * hands ownership to the caller, and Clear frees what is left.
 */
#include "hwPlay/PacketQueue.h"

extern "C" {
#include <libavcodec/packet.h>
}

PacketQueue::~PacketQueue()
{
    Clear();
}

bool PacketQueue::Push(const AVPacket* pkt)
{
    if (!pkt)
        return false;
    AVPacket* copy = av_packet_alloc();
    if (!copy)
        return false;
    // Done before locking, so a data copy does not hold up Pop.
    if (av_packet_ref(copy, pkt) < 0) {
        av_packet_free(&copy);
        return false;
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    m_packets.push_back(copy);
    return true;
}

AVPacket* PacketQueue::Pop()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_packets.empty())
        return nullptr;
    AVPacket* front = m_packets.front();
    m_packets.pop_front();
    return front;
}

size_t PacketQueue::Size()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_packets.size();
}

void PacketQueue::Clear()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    FreePackets(m_packets);
}

void FreePackets(std::deque<AVPacket*>& packets)
{
    // Taken by reference because av_packet_free also nulls the pointer; clear then removes the
    // null entries.
    for (AVPacket*& pkt : packets)
        av_packet_free(&pkt);
    packets.clear();
}
