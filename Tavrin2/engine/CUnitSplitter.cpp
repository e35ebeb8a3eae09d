#include "CUnitSplitter.h"

#include <algorithm>

namespace {

// A start code at p (four bytes there): its t, or -1.
int StartCode(const uint8_t* p)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] < 5 ? p[3] : -1;
}

bool IsSlice(uint8_t header)
{
    return header == 0x65 || header == 0x61;
}

// The frame a video unit begins: 17, 18, or 0 when it joins the gathered one.
int VideoFrameType(uint8_t header, bool gatheredHasSlice, int gatheredType)
{
    if (header == 0x67 || header == 0x68 || header == 0x65) {
        // SPS, PPS and the IDR slice behind them make one key frame
        if (gatheredType == 17 && !gatheredHasSlice)
            return 0;
        return 17;
    }
    if (header == 0x61)
        return (gatheredType == 17 || gatheredType == 18) && !gatheredHasSlice ? 0 : 18;
    return 0;
}

}  // namespace

void CUnitSplitter::Reset()
{
    m_buf.clear();
    m_frame.clear();
    m_frameType = 0;
    m_frameHasSlice = false;
    m_back.clear();
    m_collected.clear();
    m_groupFound = false;
}

// The key frame first, then the units in front of it, then its pictures.
void CUnitSplitter::EmitGroup(const Sink& sink)
{
    size_t key = 0;
    while (key < m_collected.size() && m_collected[key].type != kKey)
        ++key;
    if (key < m_collected.size()) {
        const Frame& k = m_collected[key];
        sink(k.type, k.bytes.data(), k.bytes.size(), true);
        for (size_t i = 0; i < m_collected.size(); ++i)
            if (i != key)
                sink(m_collected[i].type, m_collected[i].bytes.data(), m_collected[i].bytes.size(), true);
    }
    m_collected.clear();
    m_groupFound = false;
}

// A frame grown to the limit goes out and a frame of its type goes on.
void CUnitSplitter::SplitAtLimit(const Sink& sink)
{
    if (m_frame.size() < m_frameLimit)
        return;
    const int type = m_frameType;
    EmitGathered(sink);
    StartFrame(type);
    m_frameHasSlice = true;
}

void CUnitSplitter::StartFrame(int type)
{
    m_frame.clear();
    m_frameType = type;
    m_frameHasSlice = false;
}

void CUnitSplitter::EmitGathered(const Sink& sink)
{
    if (m_frameType != 0 && !m_frame.empty())
        sink(m_frameType, m_frame.data(), m_frame.size(), false);
    m_frame.clear();
    m_frameType = 0;
    m_frameHasSlice = false;
}

void CUnitSplitter::Flush(const Sink& sink)
{
    if (m_groupFound)
        EmitGroup(sink);
    // the rest of the buffer joins the gathered frame
    if (m_frameType == 17 || m_frameType == 18)
        m_frame.insert(m_frame.end(), m_buf.begin(), m_buf.end());
    m_buf.clear();
    EmitGathered(sink);
}

void CUnitSplitter::Forward(const uint8_t* data, size_t len, const Sink& sink)
{
    len &= ~size_t(3);
    m_buf.insert(m_buf.end(), data, data + len);
    const size_t n = m_buf.size();
    size_t pos = 0;
    while (pos + 4 <= n) {
        const int t = StartCode(&m_buf[pos]);
        // the unit's end: the next start code
        size_t end = pos + 4;
        while (end + 4 <= n && StartCode(&m_buf[end]) < 0)
            end += 4;
        const bool whole = end + 4 <= n;
        if (t < 0 || t == 0) {
            // no unit: bytes stay with the gathered video frame
            if (!whole && t < 0 && m_frameType == 0)
                break;  // may be the rest of a unit whose start is gone
            if (m_frameType == 17 || m_frameType == 18)
                m_frame.insert(m_frame.end(), m_buf.begin() + long(pos), m_buf.begin() + long(end));
            pos = end;
            SplitAtLimit(sink);
            continue;
        }
        if (t == 1) {
            if (pos + 5 > n)
                break;
            const uint8_t header = m_buf[pos + 4];
            const int begins = VideoFrameType(header, m_frameHasSlice, m_frameType);
            if (begins != 0) {
                EmitGathered(sink);
                StartFrame(begins);
            } else if (m_frameType == 0) {
                StartFrame(18);  // a unit without its frame's start
            }
            if (IsSlice(header))
                m_frameHasSlice = true;
            // a video unit may run on into the next chunk: take what is here
            m_frame.insert(m_frame.end(), m_buf.begin() + long(pos), m_buf.begin() + long(end));
            pos = end;
            SplitAtLimit(sink);
            continue;
        }
        // sound, time stamp, OBD: whole units only
        if (!whole)
            break;
        if (m_frameType != 0)
            EmitGathered(sink);
        const uint8_t* body = &m_buf[pos + 4];
        const size_t bodyLen = end - pos - 4;
        if (t == 2) {
            if (bodyLen > 0)
                sink(kAudio, body, bodyLen, false);
        } else if (t == 3) {
            if (bodyLen >= 16)
                sink(kTimeStamp, body, 16, false);
        } else {
            sink(kObd, body, bodyLen, false);
        }
        pos = end;
    }
    m_buf.erase(m_buf.begin(), m_buf.begin() + long(pos));
    // an unsplittable tail longer than a frame is given up
    if (m_buf.size() > m_frameLimit + kStreamBytes)
        m_buf.clear();
}

void CUnitSplitter::Backward(const uint8_t* data, size_t len, const Sink& sink, uint32_t tag)
{
    len &= ~size_t(3);
    m_back.insert(m_back.begin(), data, data + len);
    const size_t n = m_back.size();

    struct Unit {
        size_t pos;
        int t;
        uint8_t header;
    };
    std::vector<Unit> units;
    for (size_t p = 0; p + 4 <= n; p += 4) {
        const int t = StartCode(&m_back[p]);
        if (t >= 0)
            units.push_back({p, t, t == 1 && p + 4 < n ? m_back[p + 4] : uint8_t(0)});
    }
    // Units that begin a frame; a slice at the very front may belong to
    // parameter sets in the earlier chunk, so it waits for that chunk.
    auto begins = [&](size_t i) {
        const Unit& u = units[i];
        if (u.t == 3 || u.t == 4)
            return true;
        if (u.t != 1)
            return false;
        if (u.header == 0x67)
            return true;
        if (u.header != 0x61 && u.header != 0x65)
            return false;
        if (i == 0)
            return false;
        const Unit& prev = units[i - 1];
        return !(prev.t == 1 && (prev.header == 0x67 || prev.header == 0x68 || prev.header == 0x06));
    };
    size_t first = units.size();
    for (size_t i = 0; i < units.size(); ++i)
        if (begins(i)) {
            first = i;
            break;
        }
    if (first == units.size()) {
        if (m_back.size() > m_frameLimit + kStreamBytes)
            m_back.clear();  // no frame begins: give the data up
        return;
    }

    // the frames from the first start on, in recording order
    std::vector<Frame> found;
    for (size_t i = first; i < units.size(); ++i) {
        const Unit& u = units[i];
        const size_t end = i + 1 < units.size() ? units[i + 1].pos : n;
        if (u.t == 3) {
            if (end - u.pos - 4 >= 16)
                found.push_back({kTimeStamp, std::vector<uint8_t>(&m_back[u.pos + 4], &m_back[u.pos + 4] + 16)});
            continue;
        }
        if (u.t == 4) {
            found.push_back({kObd, std::vector<uint8_t>(&m_back[u.pos + 4], &m_back[end - 1] + 1)});
            continue;
        }
        if (u.t == 2)
            continue;  // sound is not played backward
        const bool video = !found.empty() && (found.back().type == kKey || found.back().type == kFollowing);
        if (u.t == 1 && begins(i)) {
            found.push_back({u.header == 0x61 ? int(kFollowing) : int(kKey), {}});
        } else if (!video || (i > 0 && units[i - 1].t == 2)) {
            continue;  // no frame to join
        }
        std::vector<uint8_t>& bytes = found.back().bytes;
        if (bytes.size() < m_frameLimit)
            bytes.insert(bytes.end(), m_back.begin() + long(u.pos), m_back.begin() + long(end));
    }
    m_back.resize(units[first].pos);

    // newest first into the front of the collection; a picture in front of
    // a key frame's group (and of the units before its key frame) hands the
    // group over
    for (size_t i = found.size(); i-- > 0;) {
        const bool picture = found[i].type == kKey || found[i].type == kFollowing;
        if (m_groupFound && picture)
            EmitGroup(sink);
        m_collected.insert(m_collected.begin(), std::move(found[i]));
        if (m_collected.front().type == kKey) {
            m_groupFound = true;
            m_groupTag = tag;
        } else if (!m_groupFound && m_collected.size() > kMaxCollected) {
            m_collected.pop_back();  // a stream without key frames
        }
    }
}
