// The rules that split a source's blocks into record items, the blocks a
// raw backup of a time range takes, and the backup progress.
#pragma once

#include <QDateTime>
#include <QString>
#include <QVector>

#include <cstdint>
#include <vector>

#include "RecordItem.h"

// A card time on the controller's clock, where its play, seek and export
// times live: the fields counted as UTC. -1 when the fields are invalid.
int64_t RecordTime(const CardTime& ct);
// A time on that clock with the zone offset added, as every list, tool tip
// and range picker shows it, whatever this computer's own zone.
QDateTime ShownTime(int64_t t, int64_t zone);
// ShownTime as "yyyy-MM-dd HH:mm:ss".
QString ShownTimeText(int64_t t, int64_t zone);

// The English text of a block type (state byte) or an event entry's kind.
QString EventTypeName(int type, int kind, int extra);

// The items of blocks given in the controller's order. An item ends where
// the next one starts; the last one at the last block's end. An end that
// is unset or lies before the item's start (an open block) is the start.
QVector<RecordItem> BuildRecordItems(const std::vector<const CardBlock*>& blocks);

// A block's span in time values; an end unset or before the start is the start.
void BlockSpan(const CardBlock& b, int64_t* start, int64_t* end);

// The blocks of the checked items whose span meets [start, end] (both
// inclusive), in list order, and the range of their second counters
// (rawStart and rawEnd, 0 when none). Gives false, with nothing taken, when
// more than limit blocks meet the range.
bool GatherRawBlocks(const QVector<RecordItem>& items, const std::vector<const CardBlock*>& blocks,
                     int64_t start, int64_t end, size_t limit, std::vector<const CardBlock*>* out,
                     uint32_t* rawStart, uint32_t* rawEnd);

// Percent 0..100 of value between first and last; a zero range counts as
// done once value reaches it.
int RangePercent(int64_t value, int64_t first, int64_t last);
