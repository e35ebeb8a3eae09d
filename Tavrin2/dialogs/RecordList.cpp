/*
 * Cuts a list of card blocks into the rows of the record list and collects the blocks of the
 * marked rows for a raw backup. BuildRecordItems walks the blocks once and lets ItemBuilder close
 * the last row and open the next. GatherRawBlocks needs the same blocks in the same order, since
 * it finds a row's range by the positions of the first pointers. Rows point to the blocks, which
 * must outlive them.
 */
#include "RecordList.h"

#include <algorithm>
#include <unordered_map>

#include "CardTime.h"

int64_t RecordTime(const CardTime& ct)
{
    return CardTimeAsUtc(ct);
}

QDateTime ShownTime(int64_t t, int64_t zone)
{
    return QDateTime::fromSecsSinceEpoch(ShownTimeOf(t, zone), Qt::UTC);
}

QString ShownTimeText(int64_t t, int64_t zone)
{
    return ShownTime(t, zone).toString("yyyy-MM-dd HH:mm:ss");
}

QString EventTypeName(int type, int kind, int /*extra*/)
{
    // type wins over kind. Event entries pass type 0, so their kind decides; block starts pass
    // kind 0, so a block with state 0 is a Record Start.
    if (type == 1)
        return "G Sensor By Not Overwrite";
    if (type == 2)
        return "Push Button By Not Overwrite";
    switch (kind) {
    case 1:
        return "G Sensor By Event";
    case 2:
        return "Push Button By Event";
    case 8:
        return "Alarm Event";
    default:
        return "Record Start";
    }
}

void BlockSpan(const CardBlock& b, int64_t* start, int64_t* end)
{
    *start = RecordTime(b.rec.startTime);
    *end = RecordTime(b.rec.endTime);
    if (*end < *start)
        *end = *start;
}

namespace {

class ItemBuilder {
public:
    // Closes the last item at c (event entry i - 1, or c's end) and opens
    // one at o (event entry i - 1, or o's start).
    void Add(const CardBlock* c, const CardBlock* o, int i)
    {
        if (c != nullptr && !items.isEmpty()) {
            RecordItem& last = items.back();
            const CardTime& t = i > 0 ? c->rec.events[i - 1].time : c->rec.endTime;
            // An end before the row's start is raised to it, so no row has a negative length.
            last.end = std::max(last.start, RecordTime(t));
        }
        if (o == nullptr)
            return;
        RecordItem it;
        it.first = o;
        it.entry = i;
        if (i > 0) {
            const CardEventEntry& e = o->rec.events[i - 1];
            it.start = RecordTime(e.time);
            it.type = EventTypeName(0, e.code, 0);
        } else {
            it.start = RecordTime(o->rec.startTime);
            it.type = EventTypeName(o->rec.state, 0, o->rec.rebuilt);
        }
        it.end = it.start;
        items.push_back(it);
    }

    QVector<RecordItem> items;
};

}  // namespace

QVector<RecordItem> BuildRecordItems(const std::vector<const CardBlock*>& blocks)
{
    ItemBuilder b;
    if (blocks.empty())
        return {};
    const CardBlock* q = blocks.front();
    b.Add(nullptr, q, 0);
    int k = 0;
    for (const CardBlock* p : blocks) {
        // A row goes on only while the state stays equal, sequence grows by exactly 1 and
        // chunkFlag is 0: sequences 7, 8, 10 break before 10. p != q spares the first block, which
        // is compared with itself.
        if (p->rec.state != q->rec.state ||
            (p != q && (p->rec.sequence != q->rec.sequence + 1 || p->rec.chunkFlag != 0))) {
            b.Add(q, p, 0);
            k = 0;
        }
        if (p->rec.state == 0) {
            for (int i = 1; i <= 16; ++i) {
                const CardEventEntry& e = p->rec.events[i - 1];
                const int kind = e.code;
                if (kind == 0 || kind == k)
                    continue;
                // k is the event kind in progress, whose repeats open no row. Code 16 clears it,
                // so the same kind can open a row again.
                k = kind == 16 ? 0 : kind;
                // An event less than 5 after the row's start opens none: with a start of 100, 104
                // is passed over and 105 opens a row. k is already set, so direct repeats of that
                // kind are passed over too.
                if (b.items.isEmpty() || RecordTime(e.time) >= b.items.back().start + 5)
                    b.Add(p, p, i);
            }
        }
        q = p;
    }
    b.Add(blocks.back(), nullptr, 0);
    return b.items;
}

bool GatherRawBlocks(const QVector<RecordItem>& items, const std::vector<const CardBlock*>& blocks,
                     int64_t start, int64_t end, size_t limit, std::vector<const CardBlock*>* out,
                     uint32_t* rawStart, uint32_t* rawEnd)
{
    out->clear();
    *rawStart = *rawEnd = 0;
    // each block's place in the list, found once for every row
    std::unordered_map<const CardBlock*, size_t> place;
    place.reserve(blocks.size());
    for (size_t n = 0; n < blocks.size(); ++n)
        place.emplace(blocks[n], n);
    auto indexOf = [&](const CardBlock* b) {
        const auto it = place.find(b);
        // A row whose first block is not in the list starts at the end position and so takes
        // nothing.
        return it == place.end() ? blocks.size() : it->second;
    };
    for (int row = 0; row < items.size(); ++row) {
        if (!items[row].checked)
            continue;
        const size_t from = indexOf(items[row].first);
        const size_t to = row + 1 < items.size() ? indexOf(items[row + 1].first) : blocks.size();
        // Items that start inside one block share it: it is taken once.
        for (size_t n = from; n < to && n < blocks.size(); ++n) {
            const CardBlock* b = blocks[n];
            int64_t s = 0, e = 0;
            BlockSpan(*b, &s, &e);
            // Both ends are inclusive: a block that only touches the range is taken.
            if (e < start || s > end)
                continue;
            if (!out->empty() && out->back() == b)
                continue;
            if (*rawStart == 0 || b->rec.startCounter < *rawStart)
                *rawStart = b->rec.startCounter;
            if (*rawEnd == 0 || b->rec.endCounter > *rawEnd)
                *rawEnd = b->rec.endCounter;
            out->push_back(b);
        }
    }
    // Too many blocks give an empty result, not the first part of them.
    if (out->size() > limit) {
        out->clear();
        *rawStart = *rawEnd = 0;
        return false;
    }
    return true;
}

int RangePercent(int64_t value, int64_t first, int64_t last)
{
    if (last <= first)
        return value >= first ? 100 : 0;
    // A value of 150 in 100 to 300 gives 5000 / 200 = 25; values outside are clamped to 0 or 100.
    const int64_t p = (value - first) * 100 / (last - first);
    return static_cast<int>(std::clamp<int64_t>(p, 0, 100));
}
