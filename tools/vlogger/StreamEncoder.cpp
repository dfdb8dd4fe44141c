/*
 * Serialises a recording into the byte stream sent for a download. The flag byte selects which of
 * a sample's nine bytes are sent, so blockSize and appendBlock must agree on it for the layout
 * offsets to match the bytes. The announced count is written as given and does not limit how many
 * blocks follow.
 */
#include "StreamEncoder.h"

#include <bit>

namespace vlogger {

std::array<std::uint8_t, 9> blockBytes(const Sample& s) {
    // The first byte packs bits 8-11 of both values: altitude 0x456 and speed 0x123 give 0x14.
    return {
        static_cast<std::uint8_t>(((s.altitude >> 8) & 0x0F) | ((s.speed >> 4) & 0xF0)),
        static_cast<std::uint8_t>(s.altitude & 0xFF),
        static_cast<std::uint8_t>(s.speed & 0xFF),
        static_cast<std::uint8_t>((s.ad2 >> 8) & 0x0F),
        static_cast<std::uint8_t>(s.ad2 & 0xFF),
        s.rc[0],
        s.rc[1],
        s.rc[2],
        s.rc[3],
    };
}

std::size_t blockSize(std::uint8_t flags) {
    return static_cast<std::size_t>(std::popcount(flags)) + ((flags & Ad2Bit) ? 1 : 0);
}

void appendBlock(std::vector<std::uint8_t>& out, const Sample& s, std::uint8_t flags) {
    const auto b = blockBytes(s);
    // Flag bit -> first block byte; bit 3 carries bytes 3 and 4.
    static constexpr std::array<std::size_t, 8> firstByte{0, 1, 2, 3, 5, 6, 7, 8};
    for (unsigned bit = 0; bit < 8; ++bit) {
        if (!(flags & (1u << bit))) continue;
        out.push_back(b[firstByte[bit]]);
        if (bit == 3) out.push_back(b[4]);
    }
}

std::uint16_t defaultCount(std::uint8_t flags, std::size_t blocks) {
    const std::size_t size = blockSize(flags);
    if (size == 0) return 0;
    const std::size_t bytes = size * blocks;
    if (bytes <= 0xFFFF) return static_cast<std::uint16_t>(bytes);
    // With 9-byte blocks, 10000 blocks need 90000 bytes, so the result is 7281 * 9 = 65529.
    return static_cast<std::uint16_t>((0xFFFF / size) * size);
}

Stream buildStream(const Recording& rec, std::uint16_t count, std::size_t leadIn) {
    Stream st;
    st.layout = {leadIn, blockSize(rec.flags), rec.samples.size()};
    st.bytes.reserve(st.layout.size());
    st.bytes.assign(leadIn, LeadInByte);
    st.bytes.push_back(StartMarker);
    st.bytes.push_back(rec.flags);
    st.bytes.push_back(rec.rate);
    st.bytes.push_back(static_cast<std::uint8_t>(count >> 8));
    st.bytes.push_back(static_cast<std::uint8_t>(count & 0xFF));
    // Four header bytes precede this, so extra must supply the rest of HeaderSize or blockOffset
    // points wrong.
    st.bytes.insert(st.bytes.end(), rec.extra.begin(), rec.extra.end());
    for (const Sample& s : rec.samples)
        appendBlock(st.bytes, s, rec.flags);
    return st;
}

} // namespace vlogger
