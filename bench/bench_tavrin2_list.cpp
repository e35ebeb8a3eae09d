// bench_tavrin2_list: listing a full card (32,768 valid blocks) the way the
// disk dialog does it (open, load the record list, walk it record by
// record) against reading the card's two indexes (2 x 16 MiB) in the same
// run, both warm. The card is a sparse image file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "DvxCtrl.h"
#include "ClassifySource.h"
#include "CardRecords.h"
#include "Tavrin2/engine/CardTestImage.h"

namespace {

constexpr uint32_t kBlocks = kCardMaxBlocks;

double Seconds(std::chrono::steady_clock::time_point a)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

// Both index copies with every slot holding a closed block.
void FillIndexes(CardTestImage& card)
{
    card.Format(kFirstFormatId, uint16_t(kBlocks));
    std::vector<uint8_t> index(size_t(kBlocks) * 512);
    for (uint32_t n = 0; n < kBlocks; ++n) {
        CardBlockRecord r = TestBlock(n + 1, 1 + n * 1000, 1 + n * 1000 + 999, kFirstFormatId);
        SwapBlockRecord(&r);
        SealRecord(&r);
        std::memcpy(index.data() + size_t(n) * 512, &r, sizeof r);
    }
    card.WriteBytes(kCardIndex1, index.data(), index.size());
    card.WriteBytes(kCardIndex2, index.data(), index.size());
}

double ReadIndexes(const std::string& path)
{
    std::vector<uint8_t> buf(size_t(kBlocks) * 512);
    const auto t = std::chrono::steady_clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY);
    bool ok = fd >= 0;
    for (uint64_t at : {kCardIndex1, kCardIndex2})
        ok = ok && pread(fd, buf.data(), buf.size(), off_t(at)) == ssize_t(buf.size());
    if (fd >= 0)
        ::close(fd);
    const double s = Seconds(t);
    return ok ? s : -1;
}

struct Listing
{
    double load = 0;  // open and load the record list
    double walk = 0;  // record by record to the end
    size_t count = 0;
};

Listing List()
{
    Listing out;
    CDvxCtrl* c = DvxCtrl_Create();
    const auto t = std::chrono::steady_clock::now();
    const CardBlock* b =
        DvxCtrl_Open(c, "tvn2://0") == kSourceCard ? DvxCtrl_LoadRecordList(c) : nullptr;
    out.load = Seconds(t);
    const auto w = std::chrono::steady_clock::now();
    for (; b; b = DvxCtrl_FindRecord(c, b))
        ++out.count;
    out.walk = Seconds(w);
    DvxCtrl_Destroy(c);
    return out;
}

} // namespace

int main()
{
    CardTestImage card(kBlocks);
    FillIndexes(card);
    double read = 1e9;
    Listing best{1e9, 1e9, 0};
    for (int round = 0; round < 3; ++round) {
        read = std::min(read, ReadIndexes(card.Path()));
        const Listing l = List();
        if (l.count != kBlocks) {
            std::fprintf(stderr, "listing failed: %zu of %u records\n", l.count, kBlocks);
            return 1;
        }
        if (l.load + l.walk < best.load + best.walk)
            best = l;
    }
    if (read <= 0) {
        std::fprintf(stderr, "cannot read the indexes\n");
        return 1;
    }
    const double list = best.load + best.walk;
    std::printf("card of %u blocks: read both indexes %.4f s; list %.4f s (open and load %.4f s, "
                "walk %.4f s); list / read %.1f (target <= 3)\n",
                kBlocks, read, list, best.load, best.walk, list / read);
    return 0;
}
