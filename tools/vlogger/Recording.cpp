/*
 * Converts recordings to and from semicolon-separated text, and reduces a sample to what given
 * flags let through. readCsv() sends each non-blank line through parseLine() and then inRange(),
 * with limits that depend on whether the header has been read. It fills a local recording and
 * moves it out only at the end, so a failed read leaves the caller's recording untouched.
 */
#include "Recording.h"

#include <charconv>
#include <istream>
#include <ostream>
#include <string_view>

namespace vlogger {

Sample visibleSample(const Sample& s, std::uint8_t flags) {
    Sample v;
    const bool high = (flags & HighNibblesBit) != 0;
    // Without the high nibbles an altitude of 1443 (0x5A3) becomes 163 (0xA3).
    if (flags & AltitudeBit)
        v.altitude =
            static_cast<std::uint16_t>((high ? (s.altitude & 0xF00) : 0) | (s.altitude & 0xFF));
    if (flags & SpeedBit)
        v.speed = static_cast<std::uint16_t>((high ? (s.speed & 0xF00) : 0) | (s.speed & 0xFF));
    if (flags & Ad2Bit) v.ad2 = static_cast<std::uint16_t>(s.ad2 & 0xFFF);
    // Shifting Rc1Bit by the channel index relies on the four channel bits being consecutive, from
    // 0x10 to 0x80.
    for (int i = 0; i < 4; ++i)
        if (flags & (Rc1Bit << i)) v.rc[i] = s.rc[i];
    return v;
}

namespace {

// Splits one line into its values; every value is a plain decimal number.
bool parseLine(std::string_view line, std::array<unsigned, 7>& values, std::string& error) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t count = 0;
    std::size_t pos = 0;
    // A trailing ';' puts pos at the end of the line and adds no value, while an empty field
    // between two separators reaches the number check and fails.
    while (pos < line.size()) {
        std::size_t end = line.find(';', pos);
        if (end == std::string_view::npos) end = line.size();
        const std::string_view field = line.substr(pos, end - pos);
        // Checked before the store below, so an eighth field cannot write past the array.
        if (count == values.size()) {
            error = "mehr als 7 Werte";
            return false;
        }
        unsigned v = 0;
        const auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
        // from_chars stops at the first character that is not a digit, so the ptr test rejects
        // "12a"; a sign or a leading blank fails too, and ec catches overflow.
        if (field.empty() || ec != std::errc() || ptr != field.data() + field.size()) {
            error = "keine Zahl: „" + std::string(field) + "“";
            return false;
        }
        values[count++] = v;
        pos = end + 1;
    }
    if (count != values.size()) {
        error = "7 Werte erwartet, " + std::to_string(count) + " gefunden";
        return false;
    }
    return true;
}

bool inRange(const std::array<unsigned, 7>& v, const std::array<unsigned, 7>& max,
             std::string& error) {
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] > max[i]) {
            error = "Wert " + std::to_string(i + 1) + " außerhalb des Bereichs (" +
                    std::to_string(v[i]) + " > " + std::to_string(max[i]) + ")";
            return false;
        }
    }
    return true;
}

} // namespace

bool readCsv(std::istream& in, Recording& out, std::string& error) {
    Recording rec;
    std::string line;
    int lineNo = 0;
    bool haveHeader = false;
    std::array<unsigned, 7> v{};
    while (std::getline(in, line)) {
        // Blank lines count as well, so the number in an error message matches the line in the
        // file.
        ++lineNo;
        if (line.empty() || line == "\r") continue;
        std::string why;
        // These limits make the narrowing casts below lossless. The header's third value may be
        // any unsigned number, as it is parsed but not stored.
        const std::array<unsigned, 7> max =
            haveHeader ? std::array<unsigned, 7>{4095, 4095, 4095, 255, 255, 255, 255}
                       : std::array<unsigned, 7>{255, 255, 0xFFFFFFFFu, 255, 255, 255, 255};
        if (!parseLine(line, v, why) || !inRange(v, max, why)) {
            error = "Zeile " + std::to_string(lineNo) + ": " + why;
            return false;
        }
        if (!haveHeader) {
            rec.flags = static_cast<std::uint8_t>(v[0]);
            rec.rate = static_cast<std::uint8_t>(v[1]);
            for (int i = 0; i < 4; ++i)
                rec.extra[i] = static_cast<std::uint8_t>(v[3 + i]);
            haveHeader = true;
            continue;
        }
        Sample s;
        s.altitude = static_cast<std::uint16_t>(v[0]);
        s.speed = static_cast<std::uint16_t>(v[1]);
        s.ad2 = static_cast<std::uint16_t>(v[2]);
        for (int i = 0; i < 4; ++i)
            s.rc[i] = static_cast<std::uint8_t>(v[3 + i]);
        rec.samples.push_back(s);
    }
    // Reached without a header only if the input has no non-blank line; a header with no samples
    // after it is accepted.
    if (!haveHeader) {
        error = "keine Kopfzeile";
        return false;
    }
    out = std::move(rec);
    return true;
}

void writeCsv(std::ostream& out, const Recording& rec) {
    // The casts to unsigned make the stream print numbers; a std::uint8_t would come out as a
    // character.
    out << unsigned(rec.flags) << ';' << unsigned(rec.rate) << ';' << rec.samples.size() << ';';
    for (auto e : rec.extra)
        out << unsigned(e) << ';';
    out << "\r\n";
    for (const Sample& s : rec.samples) {
        out << s.altitude << ';' << s.speed << ';' << s.ad2 << ';';
        for (auto c : s.rc)
            out << unsigned(c) << ';';
        out << "\r\n";
    }
}

} // namespace vlogger
