/*
 * Turns the UTF-8 texts of one reply into QStrings that lie side by side in shared UTF-16 blocks.
 * A short text goes through a direct-mapped cache first; on a miss, or when it is too long, it is
 * converted at the free end of the current block. ASCII is widened directly and anything else goes
 * through Qt's decoder, then the result is wrapped in a QString with its own reference on the
 * block. Number texts have a second cache, looked up by bits and kind, where a failed find is
 * meant to be followed by a keep. Block position and caches are unguarded members, so one object
 * serves one reader at a time.
 */
#include "models/reply_texts.h"

#include <QStringDecoder>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace json {

namespace {

constexpr qsizetype kFirstBlock = 8 * 1024;     // characters
// The largest regular block, 2097112 characters: with kBlockOverhead added it is exactly 4 MiB, so
// it counts as huge and hugeFriendlyCapacity leaves it unchanged.
constexpr qsizetype kLargestBlock = qsizetype((kHugeBlock - kBlockOverhead) / 2); // characters
constexpr size_t kLargestTextCache = 1024;
constexpr int kNumberCacheBits = 8;
constexpr size_t kNumberCache = size_t(1) << kNumberCacheBits;

uint64_t hashOf(std::string_view s) {
    // The length seeds the hash because the last 1 to 7 bytes are padded with zeros: "a" and "a"
    // followed by a zero byte would otherwise mix the same word.
    uint64_t h = 0x9e3779b97f4a7c15ull ^ s.size();
    const char *p = s.data();
    size_t n = s.size();
    auto mix = [&h](uint64_t w) {
        h = (h ^ w) * 0xff51afd7ed558ccdull;
        // Folds the high half into the low half, since text() picks its slot from the lowest bits.
        h ^= h >> 32;
    };
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        mix(w);
    }
    if (n) {
        uint64_t w = 0;
        std::memcpy(&w, p, n);
        mix(w);
    }
    return h;
}

// Writes the text widened to UTF-16 if it is all ASCII; false, with out partly
// written, if not.
bool widenAscii(std::string_view text, char16_t *out) {
    const auto *in = reinterpret_cast<const unsigned char *>(text.data());
    size_t i = 0;
    const size_t n = text.size();
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        // The mask collects the top bit of each of the 16 bytes, so any non-zero mask means a byte
        // of 0x80 or more.
        if (_mm_movemask_epi8(bytes)) return false;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
    }
#endif
    unsigned char high = 0;
    // Tests the whole tail before writing it; without SSE2 the tail is the entire text.
    for (size_t j = i; j < n; ++j)
        high |= in[j];
    if (high >= 0x80) return false;
    for (; i < n; ++i)
        out[i] = char16_t(in[i]);
    return true;
}

} // namespace

void adviseHugePages(void *start, size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kPage = 4096;
    // Widened to whole pages by pointer arithmetic, keeping the pointer's provenance.
    auto *base = static_cast<char *>(start);
    const uintptr_t address = reinterpret_cast<uintptr_t>(start);
    char *from = base - (address & (kPage - 1));
    // madvise needs a page-aligned start, so both ends are widened: address 4112 with 4096 bytes
    // ends at 8208, giving a start of 4096 and a length of 8192. Its result is ignored, as this is
    // only a hint.
    const size_t length = ((address + bytes + kPage - 1) & ~(kPage - 1)) - (address & ~(kPage - 1));
    madvise(from, length, MADV_HUGEPAGE);
#else
    (void)start;
    (void)bytes;
#endif
}

ReplyTexts::ReplyTexts() = default;
ReplyTexts::~ReplyTexts() = default;

void ReplyTexts::clear() {
    texts_.clear();
    numbers_.clear();
    textMisses_ = 0;
    // Gives up only this object's reference; the block lives on while a QString still points into
    // it. With nextBlock_ at zero the next reply starts from the small block again.
    block_ = {};
    used_ = 0;
    nextBlock_ = 0;
}

void ReplyTexts::newBlock(qsizetype atLeast) {
    // Doubles from 8192 characters up to kLargestBlock. A text that needs more gets a block of its
    // own size, without changing nextBlock_ and so the sizes that follow.
    nextBlock_ = nextBlock_ ? std::min(nextBlock_ * 2, kLargestBlock) : kFirstBlock;
    qsizetype capacity = std::max(nextBlock_, atLeast);
    capacity = qsizetype(hugeFriendlyCapacity(size_t(capacity), sizeof(char16_t)));
    auto [header, data] = QTypedArrayData<char16_t>::allocate(capacity);
    Q_CHECK_PTR(data);
    block_ = QArrayDataPointer<char16_t>(header, data, 0);
    used_ = 0;
    if (isHugeBlock(size_t(capacity) * sizeof(char16_t)))
        adviseHugePages(data, size_t(capacity) * sizeof(char16_t));
}

QString ReplyTexts::convert(std::string_view utf8) {
    if (utf8.empty()) return QString(QLatin1StringView("")); // empty, not null
    // UTF-8 never gives more UTF-16 units than bytes; one more for the terminator.
    const qsizetype need = qsizetype(utf8.size()) + 1;
    // Reserves for the worst case, but keep() takes only what was used: "é" is 2 bytes and
    // reserves 3 units, then uses 2, the letter and its terminator.
    if (!block_.d_ptr() || block_.constAllocatedCapacity() - used_ < need) newBlock(need);
    char16_t *start = block_.data() + used_;
    // Plain ASCII, most texts here, is widened as is.
    if (widenAscii(utf8, start)) return keep(start, qsizetype(utf8.size()));
    // Stateless and without ConvertInitialBom: each text decoded on its own, a
    // leading byte order mark dropped, exactly as QString::fromUtf8 does.
    static thread_local QStringDecoder decoder(QStringConverter::Utf8,
                                               QStringConverter::Flag::Stateless);
    // Starts again at start, overwriting whatever widenAscii wrote before it met a non-ASCII byte.
    QChar *end = decoder.appendToBuffer(reinterpret_cast<QChar *>(start),
                                        QByteArrayView(utf8.data(), qsizetype(utf8.size())));
    return keep(start, qsizetype(reinterpret_cast<char16_t *>(end) - start));
}

QString ReplyTexts::keep(char16_t *start, qsizetype length) {
    start[length] = u'\0'; // QString's data is terminated
    used_ += length + 1;
    // The QString's pointer is built from the raw header, which adds no reference by itself;
    // without this one the block would be freed too early.
    block_.d_ptr()->ref();
    return QString(QString::DataPointer(block_.d_ptr(), start, length));
}

QString ReplyTexts::text(std::string_view utf8) {
    if (utf8.empty() || utf8.size() > kMaxCachedLength) return convert(utf8);
    // Small for a short reply, larger once it proves long; contents are dropped
    // on growth, it is only a cache.
    if (texts_.size() < kLargestTextCache && textMisses_ >= texts_.size()) {
        // The size stays a power of two, as the mask below requires: 64 slots at first, 256 after
        // 64 misses, 1024 after 256 more, then no further growth.
        texts_ = std::vector<TextSlot>(texts_.empty() ? 64 : texts_.size() * 4);
        textMisses_ = 0;
    }
    TextSlot &slot = texts_[hashOf(utf8) & (texts_.size() - 1)];
    // Different texts can share a slot, so the bytes decide. An empty slot has length 0 and cannot
    // match, because empty texts returned above.
    if (slot.length == utf8.size() && std::memcmp(slot.key, utf8.data(), utf8.size()) == 0)
        return slot.text;
    ++textMisses_;
    std::memcpy(slot.key, utf8.data(), utf8.size());
    slot.length = static_cast<unsigned char>(utf8.size());
    slot.text = convert(utf8);
    return slot.text;
}

ReplyTexts::NumberSlot &ReplyTexts::numberSlot(uint64_t bits, int kind) {
    if (numbers_.empty()) numbers_.resize(kNumberCache);
    const uint64_t h = (bits ^ uint64_t(kind)) * 0x9e3779b97f4a7c15ull;
    // The top 8 bits of the product choose one of 256 slots; the multiplication carries the
    // differences of the low bits up there.
    return numbers_[h >> (64 - kNumberCacheBits)];
}

const QString *ReplyTexts::findNumber(uint64_t bits, int kind) {
    const NumberSlot &slot = numberSlot(bits, kind);
    // The pointer leads into the slot itself, so it holds only until keepNumber() reuses that slot
    // or clear() empties the table.
    return slot.kind == kind && slot.bits == bits ? &slot.text : nullptr;
}

QString ReplyTexts::keepNumber(uint64_t bits, int kind, std::string_view chars) {
    NumberSlot &slot = numberSlot(bits, kind);
    slot.bits = bits;
    slot.kind = kind;
    slot.text = convert(chars);
    return slot.text;
}

} // namespace json
