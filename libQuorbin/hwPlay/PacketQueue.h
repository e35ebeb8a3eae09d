// The locked first-in first-out input queue of the video and audio stages.
// The queue owns the packets it holds.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>

struct AVPacket;

// Frees every packet of packets and empties it.
void FreePackets(std::deque<AVPacket*>& packets);

class PacketQueue {
public:
    PacketQueue() = default;
    ~PacketQueue();
    PacketQueue(const PacketQueue&) = delete;
    PacketQueue& operator=(const PacketQueue&) = delete;

    // Appends a new packet referencing the data of pkt (copied when pkt is
    // not reference-counted); the caller keeps pkt. False when out of memory.
    bool Push(const AVPacket* pkt);
    // Removes and returns the front packet, or null; free it with av_packet_free.
    AVPacket* Pop();
    size_t Size();
    void Clear();

private:
    std::mutex m_mutex;
    std::deque<AVPacket*> m_packets;
};
