#pragma once
// Texts of one reply being read. A long list holds hundreds of thousands of short
// texts: one heap block each made reading cost several times the parse. Here they
// are written side by side into large shared blocks, and a text met again is shared.
//
// Every QString handed out holds a reference on its block, so it stays valid after
// the read and after the list is gone; a change to it copies it first, like any
// shared QString. A block is freed with its last text.

#include <QString>

#include <cstdint>
#include <string_view>
#include <vector>

namespace json {

// Blocks this large ask for huge pages: faulting in a fresh block page by page
// costs more than filling it.
constexpr size_t kHugeBlock = size_t(4) << 20;
constexpr size_t kHugePage = size_t(2) << 20;
// Room that Qt's header and the allocator's put in front of a block, and more.
constexpr size_t kBlockOverhead = 80;
void adviseHugePages(void *start, size_t bytes);
// Whether a block of these bytes, headers included, is one to ask huge pages for.
inline bool isHugeBlock(size_t bytes) {
    return bytes + kBlockOverhead >= kHugeBlock;
}
// A capacity of at least count items whose block, headers included, fills whole
// huge pages: a mapping of such a length starts on a huge page boundary, so all of
// it can be backed by huge pages, not only the middle.
inline size_t hugeFriendlyCapacity(size_t count, size_t itemSize) {
    const size_t bytes = count * itemSize;
    if (!isHugeBlock(bytes) || itemSize > 2048) return count;
    const size_t mapped = (bytes + kBlockOverhead + kHugePage - 1) / kHugePage * kHugePage;
    return (mapped - kBlockOverhead) / itemSize;
}

class ReplyTexts {
public:
    ReplyTexts();
    ~ReplyTexts();
    ReplyTexts(const ReplyTexts &) = delete;
    ReplyTexts &operator=(const ReplyTexts &) = delete;

    // The UTF-8 text as a QString, equal to QString::fromUtf8. A short text met
    // lately in this read comes back shared.
    QString text(std::string_view utf8);
    // The same, for a text not expected to repeat: never shared.
    QString ownText(std::string_view utf8) { return convert(utf8); }
    // Number texts, shared the same way: the one kept for this value, or null;
    // then the one made from the caller's characters.
    const QString *findNumber(uint64_t bits, int kind);
    QString keepNumber(uint64_t bits, int kind, std::string_view chars);
    // Drops the caches and the current block; texts already handed out stay valid.
    void clear();

    static constexpr size_t kMaxCachedLength = 39;

private:
    QString convert(std::string_view utf8);
    // The text just written at start, as a QString holding a reference on the block.
    QString keep(char16_t *start, qsizetype length);
    void newBlock(qsizetype atLeast);

    // Current block: this object's own reference, and the free part.
    QArrayDataPointer<char16_t> block_;
    qsizetype used_ = 0;
    qsizetype nextBlock_ = 0;

    // Direct-mapped: a text that keeps coming back stays, one met once is soon
    // replaced. A miss costs a conversion, never a search.
    // One cache line; the key is kept here, not looked up in the document, which
    // would be a trip to memory for every hit.
    struct TextSlot {
        unsigned char length = 0; // 0: empty
        char key[kMaxCachedLength];
        QString text;
    };
    struct NumberSlot {
        uint64_t bits = 0;
        int kind = -1;
        QString text;
    };
    std::vector<TextSlot> texts_;
    std::vector<NumberSlot> numbers_;
    NumberSlot &numberSlot(uint64_t bits, int kind);
    size_t textMisses_ = 0;
};

} // namespace json
