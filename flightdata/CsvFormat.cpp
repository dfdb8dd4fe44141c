/*
 * Builds the export text of a block range in memory: csvText writes the header values and then
 * each block's, with append and endLine supplying the separators.
 */
#include "flightdata/CsvFormat.h"

#include <charconv>

namespace {
void append(std::string& out, unsigned value) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
    out.push_back(';');
}

void endLine(std::string& out) {
    out.append("\r\n", 2);
}
} // namespace

std::string csvText(const Recording& r, int first, int last) {
    std::string out;
    const int lines = last - first + 1;
    // A range of 10 lines reserves 440 bytes, header included; longer text still grows the string.
    out.reserve(static_cast<size_t>(lines > 0 ? lines + 1 : 1) * 40);
    const DownloadHeader& h = r.header;
    append(out, h.flags);
    append(out, h.rate);
    append(out, static_cast<unsigned>(r.csvCount()));
    for (uint8_t e : h.extra)
        append(out, e);
    endLine(out);
    // With last below first the loop does not run and the header stands alone.
    for (int i = first; i <= last; ++i) {
        const DataBlock& b = r.block(i);
        append(out, altitude(b));
        append(out, speed(b));
        append(out, ad2(b));
        append(out, b.rc1);
        append(out, b.rc2);
        append(out, b.rc3);
        append(out, b.rc4);
        endLine(out);
    }
    return out;
}
