// The GPS part of the play-information record, carried by value from the
// library's callback thread to the map panel.
#pragma once

#include <QMetaType>

#include <array>
#include <cstring>

struct GpsBlock {
    static constexpr size_t kSize = 104;
    std::array<unsigned char, kSize> bytes{};

    static GpsBlock fromBytes(const void* data)
    {
        GpsBlock block;
        std::memcpy(block.bytes.data(), data, kSize);
        return block;
    }
    double latitude() const { return read<double>(0); }   // south negative
    double longitude() const { return read<double>(8); }  // west negative
    float speed() const { return read<float>(40); }       // km/h
    float heading() const { return read<float>(44); }     // clockwise from north

    template <typename T>
    T read(size_t offset) const
    {
        T value;
        std::memcpy(&value, bytes.data() + offset, sizeof value);
        return value;
    }
    template <typename T>
    void write(size_t offset, T value)
    {
        std::memcpy(bytes.data() + offset, &value, sizeof value);
    }
};

Q_DECLARE_METATYPE(GpsBlock)
