// Reading a flight back from a file in the export format, and the archive every download is
// written to. A file is checked whole before anything of it is used; each refusal names the line
// and says why in German. The archive never loses a flight: a name that exists is not replaced.
#include "flightdata/CsvFormat.h"
#include "flightdata/Failure.h"
#include "flightdata/FlightFile.h"
#include "support/FileContents.h"
#include "support/FileSystemFaults.h"
#include "support/FlightStreams.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <thread>
#ifndef _WIN32
#include <sys/mount.h>
#endif

using namespace flighttest;

namespace {
// The same flight sample as ExampleLine: altitude 0xA10 = 2576, speed 0x205 = 517, AD2 0x01F4 =
// 500, then the four RC bytes. Change the two together.
const DataBlock FileExample{0x2A, 0x10, 0x05, 0x01, 0xF4, 10, 20, 30, 40};
// AD2's high byte is 0x0F and not 0xFF, because the largest value a file can carry is 4095 and the
// upper nibble cannot come back from it.
const DataBlock FileFull{0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// The order is altitude, speed, AD2 and RC1 to RC4. The closing separator and CR LF belong to the
// format the program writes; the parser also takes lines without them.
const QByteArray ExampleLine = "2576;517;500;10;20;30;40;\r\n";
const QByteArray FullLine = "4095;4095;4095;255;255;255;255;\r\n";
const QByteArray ZeroLine = "0;0;0;0;0;0;0;\r\n";

// What a block is when it comes back from a file: AD2's high byte holds only its value bits.
DataBlock fromFile(DataBlock b) {
    // 0xA3 becomes 0x03. The first byte needs no such mask, since both its nibbles are value bits
    // of altitude and speed.
    b.ad2High &= 0x0F;
    return b;
}

// n data lines of sample() under a header counting `count` blocks.
QByteArray flightFile(int n, int count) {
    // The count is independent of n, so a test can announce more blocks than follow, as a narrowed
    // export does, or fewer, which the parser refuses.
    QByteArray out = "255;29;" + QByteArray::number(count) + ";1;2;3;4;\r\n";
    for (int k = 0; k < n; ++k)
        out += csvLine(sample(k));
    return out;
}

// The parameter is a copy that replace() changes in place, so the caller's bytes keep their CR LF.
QByteArray withLf(QByteArray crlf) {
    return crlf.replace("\r\n", "\n");
}

// A successful parse gives line -1 and a placeholder text. No expected error has that line, so a
// file accepted against expectation fails the comparison with a readable message instead of an
// exception from std::get.
FlightFileError errorOf(const std::variant<Recording, FlightFileError>& parsed) {
    if (const auto* e = std::get_if<FlightFileError>(&parsed)) return *e;
    return {-1, QStringLiteral("<kein Fehler>")};
}

// False on a failed open or a short write. The QFile is closed when the function returns, so a
// caller can read the path straight away.
bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// As a download of n samples leaves it.
Recording downloaded(int n) {
    Recording r;
    // The count bytes stay 0 and the extra bytes are 9 to 6, unlike the 1 to 4 of flightFile(), so
    // the two sources are easy to tell apart in a failure.
    r.header = {0xFF, 12, 0, 0, {9, 8, 7, 6}};
    for (int i = 0; i < n; ++i)
        r.blocks.push_back(sample(i));
    // An index and not a count: 30 samples give 29, which is also the inclusive end that csvText()
    // takes.
    r.lastBlock = n - 1;
    return r;
}

// A folder that lets an ordinary user in.
struct UserFolder {
    // Owns the folder and removes it with its contents at the end of the scope, so every user of
    // this struct starts with an empty one.
    QTemporaryDir dir;
    // QTemporaryDir makes its folder for the owner alone. Without the wider mode the code run by
    // asOrdinaryUser could not enter it, and each case would report a refused access whatever it
    // meant to test.
    UserFolder() { ::chmod(QFile::encodeName(dir.path()).constData(), 0777); }
    QString path(const QString& name) const { return dir.filePath(name); }
};

// A fixed time makes the archive names predictable: this one gives "2026-12-16 14-05-33.csv".
const QDateTime When(QDate(2026, 12, 16), QTime(14, 5, 33));

// The failure's text, empty when the archive was written.
QString archiveFailure(const Recording& r, const QString& folder) {
    // Only Failure is turned into text. Any other exception passes through and fails the calling
    // test.
    try {
        archiveRecording(r, When, folder);
    } catch (const Failure& e) {
        return e.message();
    }
    return {};
}
} // namespace

TEST(ParseFlightCsv, ValidFilesGiveTheRecording) {
    // The middle line is all zeros and the last one all maxima, so a shifted or swapped field
    // shows up in the comparison of the blocks.
    const QByteArray three = "255;29;3;1;2;3;4;\r\n" + ExampleLine + ZeroLine + FullLine;
    const struct {
        const char* name;
        QByteArray bytes;
        // The number in the header line, which may be larger than the number of data lines.
        int count;
        std::vector<DataBlock> blocks;
        bool ownFormat; // the program writes exactly these bytes
        // The count bytes are 0 here although the files name 3 or more: the parser keeps the
        // file's count in storedCount and leaves the header's count bytes at zero.
        DownloadHeader header = {255, 29, 0, 0, {1, 2, 3, 4}};
    } cases[] = {
        {"CR LF", three, 3, {FileExample, DataBlock{}, FileFull}, true},
        {"LF", withLf(three), 3, {FileExample, DataBlock{}, FileFull}, false},
        {"CR LF and LF mixed",
         "255;29;3;1;2;3;4;\n" + ExampleLine + withLf(ZeroLine) + FullLine,
         3,
         {FileExample, DataBlock{}, FileFull},
         false},
        {"no line end after the last line",
         three.chopped(2),
         3,
         {FileExample, DataBlock{}, FileFull},
         false},
        {"no \";\" after the last value",
         "255;29;3;1;2;3;4\r\n2576;517;500;10;20;30;40\r\n0;0;0;0;0;0;0\r\n"
         "4095;4095;4095;255;255;255;255",
         3,
         {FileExample, DataBlock{}, FileFull},
         false},
        {"leading zeros",
         "255;29;3;1;2;3;4;\r\n002576;0517;500;010;20;30;40;\r\n",
         3,
         {FileExample},
         false},
        // A narrowed export keeps the count of the whole download.
        {"count above the lines",
         "255;29;4731;1;2;3;4;\r\n" + ExampleLine + ZeroLine,
         4731,
         {FileExample, DataBlock{}},
         true},
        {"one block", "255;29;1;1;2;3;4;\r\n" + FullLine, 1, {FileFull}, true},
        {"the limits of the header",
         "0;0;16384;0;0;0;0;\r\n" + ZeroLine,
         16384,
         {DataBlock{}},
         true,
         DownloadHeader{}},
        // As other programs save the file again.
        {"a byte-order mark",
         "\xEF\xBB\xBF" + three,
         3,
         {FileExample, DataBlock{}, FileFull},
         false},
        {"a byte-order mark and LF",
         "\xEF\xBB\xBF" + withLf(three),
         3,
         {FileExample, DataBlock{}, FileFull},
         false},
        {"blanks and tabs at the ends of the lines",
         "255;29;3;1;2;3;4; \t\r\n2576;517;500;10;20;30;40;\t\n0;0;0;0;0;0;0  \r\n"
         "4095;4095;4095;255;255;255;255; ",
         3,
         {FileExample, DataBlock{}, FileFull},
         false},
        {"blanks after the last line end",
         three + "  \t",
         3,
         {FileExample, DataBlock{}, FileFull},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parseFlightCsv(c.bytes);
        // Fatal, because std::get below would throw on an error value. It ends the whole test, so
        // the cases after a refused one do not run.
        ASSERT_TRUE(std::holds_alternative<Recording>(parsed))
            << errorOf(parsed).text().toStdString();
        const Recording& r = std::get<Recording>(parsed);
        EXPECT_EQ(r.header, c.header);
        EXPECT_EQ(r.storedCount, c.count);
        EXPECT_EQ(r.blocks, c.blocks);
        // Follows the lines present, not the count: the file that announces 4731 blocks and holds
        // two gives 1.
        EXPECT_EQ(r.lastBlock, int(c.blocks.size()) - 1);
        // The tolerated variations, such as LF, leading zeros or a byte-order mark, are lost in
        // reading. Written again they come out in the program's own format, so a comparison of
        // bytes holds only for files already in it.
        if (c.ownFormat) {
            EXPECT_EQ(csvText(r, 0, r.lastBlock), c.bytes.toStdString());
        }
    }
}

// The message for a file too large names the largest recording there is, in the same unit.
TEST(ParseFlightCsv, TheLargestRecordingIsAsLargeAsTheMessageSays) {
    // Every value has its greatest number of digits. One data line is then 24 digits, 7 separators
    // and CR LF, 33 bytes, and 16384 of them are exactly 528 KiB.
    Recording r = recordingOf(
        0xFF, 255,
        std::vector<DataBlock>(MaxBlocks, channelBlock(4095, 4095, 4095, 255, 255, 255, 255)));
    // Three digits in each extra byte make the header line as long as these fields allow.
    r.header.extra = {255, 255, 255, 255};
    const double kib = double(csvText(r, 0, r.lastBlock).size()) / 1024;
    // The header line takes the size just past 528 KiB, so the message has to round up to 529. A
    // change to the line format that moves this size needs the message changed as well.
    EXPECT_GT(kib, 528);
    EXPECT_LE(kib, 529);
}

TEST(ParseFlightCsv, AWholeFlightOf16384BlocksComesBackByteForByte) {
    // As many lines as a recording can hold under a count that agrees with them: both limits are
    // met exactly and neither is passed.
    const QByteArray bytes = flightFile(MaxBlocks, MaxBlocks);
    const auto parsed = parseFlightCsv(bytes);
    ASSERT_TRUE(std::holds_alternative<Recording>(parsed)) << errorOf(parsed).text().toStdString();
    const Recording& r = std::get<Recording>(parsed);
    ASSERT_EQ(r.lastBlock, MaxBlocks - 1);
    // One block from the middle, compared through fromFile() because the text does not carry the
    // upper nibble of AD2's high byte.
    EXPECT_EQ(r.blocks[4321], fromFile(sample(4321)));
    EXPECT_EQ(csvText(r, 0, r.lastBlock), bytes.toStdString());
    // A narrowed range written from it keeps the file's count.
    EXPECT_EQ(csvText(r, 5, 5), ("255;29;16384;1;2;3;4;\r\n" + csvLine(sample(5))).toStdString());
}

TEST(ParseFlightCsv, MalformedFilesNameTheLineAndTheReason) {
    // Announces three blocks, so the cases that put up to three data lines under it are not
    // refused for their number.
    const QByteArray header = "255;29;3;1;2;3;4;\r\n";
    const auto filledTo = [](QByteArray bytes, qint64 size) {
        return bytes + QByteArray(size - bytes.size(), 'x');
    };
    // The quotes in the expected texts follow fixed rules: a character that cannot be shown
    // becomes one "?", a byte that is no UTF-8 one "?" each, and a word is cut after 20 characters
    // with "…". A byte-order mark is thus a single "?" although it has three bytes, while a plain
    // space stays visible.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* text; // FlightFileError::text()
        int line;
    } cases[] = {
        {"too large", QByteArray(MaxFlightFileBytes + 1, '0'),
         "Die Datei ist größer als 1024 KiB; eine Aufzeichnung ist höchstens 529 KiB groß.", 0},
        // Exactly the limit is read; what is in it decides.
        {"exactly 1 MiB", filledTo(header + ExampleLine, MaxFlightFileBytes),
         "Zeile 3: 1 Werte statt 7 (mit „;“ getrennt).", 3},
        {"empty", "", "Die Datei ist leer.", 0},
        {"a line end alone", "\n", "Zeile 1: Die Zeile ist leer.", 1},
        {"a header alone", header, "Die Datei hat keine Datenzeilen.", 0},
        {"header with 6 values", "255;29;3;1;2;3;\r\n" + ExampleLine,
         "Zeile 1: 6 Werte statt 7 (mit „;“ getrennt).", 1},
        {"header with 8 values", "255;29;3;1;2;3;4;5;\r\n" + ExampleLine,
         "Zeile 1: 8 Werte statt 7 (mit „;“ getrennt).", 1},
        {"two \";\" at the end", "255;29;3;1;2;3;4;;\r\n" + ExampleLine,
         "Zeile 1: 8 Werte statt 7 (mit „;“ getrennt).", 1},
        {"data line with 6 values", header + ExampleLine + "1;2;3;4;5;6;\r\n",
         "Zeile 3: 6 Werte statt 7 (mit „;“ getrennt).", 3},
        {"a comma for the separator", header + "2576,517,500,10,20,30,40\r\n",
         "Zeile 2: 1 Werte statt 7 (mit „;“ getrennt).", 2},
        {"a word", header + "2576;517;viel;10;20;30;40;\r\n",
         "Zeile 2: „viel“ an Stelle 3 (AD2) ist keine Zahl.", 2},
        {"a decimal", header + "2576;5.5;500;10;20;30;40;\r\n",
         "Zeile 2: „5.5“ an Stelle 2 (Speed) ist keine Zahl.", 2},
        {"a space", header + "2576;517;500; 10;20;30;40;\r\n",
         "Zeile 2: „ 10“ an Stelle 4 (RC1) ist keine Zahl.", 2},
        {"an empty value", "255;;3;1;2;3;4;\r\n" + ExampleLine,
         "Zeile 1: „“ an Stelle 2 (Abtastrate) ist keine Zahl.", 1},
        {"negative", header + "-1;517;500;10;20;30;40;\r\n",
         "Zeile 2: „-1“ an Stelle 1 (Höhe) ist keine Zahl.", 2},
        {"a plus sign", "+255;29;3;1;2;3;4;\r\n" + ExampleLine,
         "Zeile 1: „+255“ an Stelle 1 (Kanäle) ist keine Zahl.", 1},
        {"a number too long for any field", header + "2576;517;500;10;20;30;4294967296;\r\n",
         "Zeile 2: „4294967296“ an Stelle 7 (RC4) ist keine Zahl.", 2},
        // A quote shows only what can be read, and only a little of it.
        {"a byte-order mark not at the start", header + "\xEF\xBB\xBF" + ExampleLine,
         "Zeile 2: „?2576“ an Stelle 1 (Höhe) ist keine Zahl.", 2},
        {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + header + ExampleLine,
         "Zeile 1: „?255“ an Stelle 1 (Kanäle) ist keine Zahl.", 1},
        {"control characters", header + "2576;5\x1B[2J\x07;500;10;20;30;40;\r\n",
         "Zeile 2: „5?[2J?“ an Stelle 2 (Speed) ist keine Zahl.", 2},
        {"a tab inside a line", header + "2576;517;500;\t10;20;30;40;\r\n",
         "Zeile 2: „?10“ an Stelle 4 (RC1) ist keine Zahl.", 2},
        {"German text", header + "Höhe;517;500;10;20;30;40;\r\n",
         "Zeile 2: „Höhe“ an Stelle 1 (Höhe) ist keine Zahl.", 2},
        {"bytes that are no UTF-8",
         header + "2576;\xFF\xFE"
                  "5;500;10;20;30;40;\r\n",
         "Zeile 2: „??5“ an Stelle 2 (Speed) ist keine Zahl.", 2},
        {"a line separator and a direction override",
         header + "2576;5\xE2\x80\xA8"
                  "1\xE2\x80\xAE"
                  "7;500;10;20;30;40;\r\n",
         "Zeile 2: „5?1?7“ an Stelle 2 (Speed) ist keine Zahl.", 2},
        {"a long word cut short",
         header + "2576;" + QByteArray(5000, 'x') + ";500;10;20;30;40;\r\n",
         "Zeile 2: „xxxxxxxxxxxxxxxxxxxx…“ an Stelle 2 (Speed) ist keine Zahl.", 2},
        {"a line of blanks", header + ExampleLine + " \t\r\n" + ZeroLine,
         "Zeile 3: Die Zeile ist leer.", 3},
        {"count 0", "255;29;0;1;2;3;4;\r\n" + ExampleLine,
         "Zeile 1: 0 an Stelle 3 (Anzahl der Datenblöcke) liegt nicht zwischen 1 und 16384.", 1},
        {"count below the lines", "255;29;2;1;2;3;4;\r\n" + ExampleLine + ZeroLine + FullLine,
         "Zeile 1: Die Kopfzeile nennt 2 Datenblöcke, es folgen aber 3 Datenzeilen.", 1},
        {"a lone CR inside a line", header + "2576;517;500;10\r;20;30;40;\r\n",
         "Zeile 2: Zeilenende mit CR ohne LF.", 2},
        {"CR line ends only", "255;29;3;1;2;3;4;\r2576;517;500;10;20;30;40;\r",
         "Zeile 1: Zeilenende mit CR ohne LF.", 1},
        {"a CR at the very end", header + ExampleLine.chopped(1),
         "Zeile 2: Zeilenende mit CR ohne LF.", 2},
        {"CR CR LF", header + ExampleLine.chopped(1) + "\r\n",
         "Zeile 2: Zeilenende mit CR ohne LF.", 2},
        {"an empty line in the middle", header + ExampleLine + "\r\n" + ZeroLine,
         "Zeile 3: Die Zeile ist leer.", 3},
        {"an empty line with LF", withLf(header + ExampleLine) + "\n" + withLf(ZeroLine),
         "Zeile 3: Die Zeile ist leer.", 3},
        {"16385 data lines", flightFile(MaxBlocks + 1, MaxBlocks),
         "Zeile 16386: Mehr als 16384 Datenzeilen.", MaxBlocks + 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FlightFileError e = errorOf(parseFlightCsv(c.bytes));
        EXPECT_EQ(e.line, c.line);
        EXPECT_EQ(e.text(), QString::fromUtf8(c.text));
    }
}

// Each field of the header and of a data line, one above the largest value it can hold.
TEST(ParseFlightCsv, EachFieldIsCheckedAgainstItsRange) {
    // The names are part of the expected message, and the position in each array is the field's
    // position in the line.
    const struct {
        const char* name;
        unsigned max;
    } header[] = {{"Kanäle", 255},       {"Abtastrate", 255},   {"Anzahl der Datenblöcke", 16384},
                  {"Zusatzbyte 1", 255}, {"Zusatzbyte 2", 255}, {"Zusatzbyte 3", 255},
                  {"Zusatzbyte 4", 255}},
      data[] = {{"Höhe", 4095}, {"Speed", 4095}, {"AD2", 4095}, {"RC1", 255},
                {"RC2", 255},   {"RC3", 255},    {"RC4", 255}};
    // Builds a line in the program's own format, with a separator after the last value too.
    const auto lineWith = [](const std::array<unsigned, 7>& values) {
        QByteArray out;
        for (unsigned v : values)
            out += QByteArray::number(v) + ';';
        return out + "\r\n";
    };
    const std::array<unsigned, 7> headerMax = {255, 255, 16384, 255, 255, 255, 255};
    const std::array<unsigned, 7> dataMax = {4095, 4095, 4095, 255, 255, 255, 255};
    // The maxima themselves have to be accepted first. Otherwise the refusals below could come
    // from a value that was not raised.
    ASSERT_TRUE(std::holds_alternative<Recording>(
        parseFlightCsv(lineWith(headerMax) + lineWith(dataMax) + lineWith(dataMax))));
    for (int i = 0; i < 7; ++i) {
        std::array<unsigned, 7> over = headerMax;
        // A fresh copy with a single field raised, 255 to 256 or 16384 to 16385, leaves the parser
        // one thing to refuse, so the message must name this field.
        over[size_t(i)] += 1;
        // The count is the one field with a lower bound of 1, hence the choice at i == 2; the
        // others start at 0.
        EXPECT_EQ(errorOf(parseFlightCsv(lineWith(over) + lineWith(dataMax))).text(),
                  QStringLiteral("Zeile 1: %1 an Stelle %2 (%3) liegt nicht zwischen %4 und %5.")
                      .arg(header[i].max + 1)
                      .arg(i + 1)
                      .arg(QString::fromUtf8(header[i].name))
                      .arg(i == 2 ? 1 : 0)
                      .arg(header[i].max));
        over = dataMax;
        over[size_t(i)] += 1;
        EXPECT_EQ(errorOf(parseFlightCsv(lineWith(headerMax) + lineWith(dataMax) + lineWith(over)))
                      .text(),
                  QStringLiteral("Zeile 3: %1 an Stelle %2 (%3) liegt nicht zwischen 0 und %4.")
                      .arg(data[i].max + 1)
                      .arg(i + 1)
                      .arg(QString::fromUtf8(data[i].name))
                      .arg(data[i].max));
    }
}

TEST(ReadFlightFile, ReadsAFileAndRefusesOneTooLargeWithoutReadingIt) {
    UserFolder f;
    // 40 lines under a count of 100: the text written back matches only if the file's count
    // survives the reading.
    const QByteArray bytes = flightFile(40, 100);
    ASSERT_TRUE(writeAll(f.path(QStringLiteral("flug.csv")), bytes));
    const auto read = readFlightFile(f.path(QStringLiteral("flug.csv")));
    ASSERT_TRUE(std::holds_alternative<Recording>(read)) << errorOf(read).text().toStdString();
    EXPECT_EQ(csvText(std::get<Recording>(read), 0, 39), bytes.toStdString());

    // Sparse files: their size costs no disk, and a read of them would show in the bytes read.
    const auto bytesRead = [] {
        // Linux keeps the bytes this process has read under "rchar:". Where the file is not there
        // the stream fails at once and the result is -1.
        std::ifstream io("/proc/self/io");
        std::string key;
        long long value = -1;
        while (io >> key >> value)
            if (key == "rchar:") return value;
        return -1LL;
    };
    // One byte above the limit and twice the limit, so the refusal has to depend on the size and
    // not on one particular value.
    for (const qint64 size : {MaxFlightFileBytes + 1, 2 * MaxFlightFileBytes}) {
        SCOPED_TRACE(size);
        QFile big(f.path(QStringLiteral("gross.csv")));
        // resize() extends the newly emptied file without writing data. The second round opens the
        // same name again, which truncates it first.
        ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(size));
        big.close();
        // Nothing but the refused read may stand between the two measurements, since the counter
        // covers the whole process.
        const long long before = bytesRead();
        const FlightFileError e = errorOf(readFlightFile(big.fileName()));
        const long long after = bytesRead();
        EXPECT_EQ(e.line, 0);
        EXPECT_EQ(e.reason, QStringLiteral("Die Datei ist größer als 1024 KiB; eine Aufzeichnung "
                                           "ist höchstens 529 KiB groß."));
        // -1 means there is no counter to compare, and then only the error itself is checked.
        if (before >= 0) {
            // The measurement reads a little itself, so the difference is not zero. 64 KiB leaves
            // room for that and is still far below the 1 MiB that reading the file would add.
            EXPECT_LT(after - before, 64 * 1024);
        }
    }
    // The limit itself is read: its zero bytes are one line without separators.
    QFile limit(f.path(QStringLiteral("grenze.csv")));
    ASSERT_TRUE(limit.open(QIODevice::WriteOnly) && limit.resize(MaxFlightFileBytes));
    limit.close();
    EXPECT_EQ(errorOf(readFlightFile(limit.fileName())).text(),
              QStringLiteral("Zeile 1: 1 Werte statt 7 (mit „;“ getrennt)."));
}

TEST(ReadFlightFile, AFileThatCannotBeReadSaysWhy) {
    // The case with mode 0 depends on file modes being enforced, and a privileged process reads
    // such a file all the same.
    SKIP_WITHOUT_FILE_MODES();
    UserFolder f;
    const QString locked = f.path(QStringLiteral("gesperrt.csv"));
    ASSERT_TRUE(writeAll(locked, flightFile(3, 3)));
    ::chmod(QFile::encodeName(locked).constData(), 0);
    const struct {
        QString path;
        // The text expected inside the brackets of the message.
        const char* why;
    } cases[] = {
        {locked, "Dateizugriff verweigert"},
        {f.path(QStringLiteral("fehlt.csv")), "Pfad nicht gefunden"},
        {f.dir.path(), "Der Name gehört zu einem Ordner, nicht zu einer Datei"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Declared outside the lambda so that the result outlives it. Only the read runs as the
        // ordinary user; the expectations run after the call.
        FlightFileError e;
        asOrdinaryUser([&] { e = errorOf(readFlightFile(c.path)); });
        EXPECT_EQ(e.line, 0);
        EXPECT_EQ(e.text(), QStringLiteral("Die Datei kann nicht gelesen werden (%1).")
                                .arg(QString::fromUtf8(c.why)));
    }
}

TEST(ArchiveRecording, NamesTheFileByTheTimeAndNeverReplacesOne) {
    UserFolder f;
    // The folder and the one above it are made.
    const QString folder = f.path(QStringLiteral("daten/Flüge"));
    // Three different lengths, so a file that was replaced or mixed up with another cannot match
    // the text expected for its name.
    const Recording first = downloaded(30), second = downloaded(5), third = downloaded(1);
    EXPECT_EQ(archiveRecording(first, When, folder),
              folder + QStringLiteral("/2026-12-16 14-05-33.csv"));
    // The same second again: the name gets " (2)" before the extension, and the next one " (3)".
    EXPECT_EQ(archiveRecording(second, When, folder),
              folder + QStringLiteral("/2026-12-16 14-05-33 (2).csv"));
    EXPECT_EQ(archiveRecording(third, When, folder),
              folder + QStringLiteral("/2026-12-16 14-05-33 (3).csv"));
    // A new second starts without a number, although numbered files of the second before are in
    // the folder.
    EXPECT_EQ(archiveRecording(third, When.addSecs(1), folder),
              folder + QStringLiteral("/2026-12-16 14-05-34.csv"));
    // Read only after all four archives are written, which shows that the later ones left the
    // first file untouched.
    EXPECT_EQ(readAll(folder + QStringLiteral("/2026-12-16 14-05-33.csv")).toStdString(),
              csvText(first, 0, 29));
    EXPECT_EQ(readAll(folder + QStringLiteral("/2026-12-16 14-05-33 (2).csv")).toStdString(),
              csvText(second, 0, 4));
    EXPECT_EQ(readAll(folder + QStringLiteral("/2026-12-16 14-05-33 (3).csv")).toStdString(),
              csvText(third, 0, 0));
    // Nothing else is left behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{QStringLiteral("2026-12-16 14-05-33 (2).csv"),
                           QStringLiteral("2026-12-16 14-05-33 (3).csv"),
                           QStringLiteral("2026-12-16 14-05-33.csv"),
                           QStringLiteral("2026-12-16 14-05-34.csv")}));

    // The archive of an opened flight writes its count back.
    const auto opened = parseFlightCsv(flightFile(3, 700));
    ASSERT_TRUE(std::holds_alternative<Recording>(opened));
    // A day later the name is free again, so the path does not depend on the files made above.
    const QString path = archiveRecording(std::get<Recording>(opened), When.addDays(1), folder);
    EXPECT_EQ(readAll(path), flightFile(3, 700));
}

// Two programs that end their downloads in the same second (the window and a command line, or
// two command lines) each keep their own file.
TEST(ArchiveRecording, DownloadsEndingTogetherKeepAFileEach) {
    UserFolder f;
    // Not made beforehand, so in the first round the writers also compete to create the folder.
    const QString folder = f.path(QStringLiteral("Flüge"));
    constexpr int Writers = 6;
    std::vector<Recording> flights;
    for (int i = 0; i < Writers; ++i)
        flights.push_back(downloaded(MaxBlocks - i));
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        // Within a round all six writers want the same name. The next round uses the next second
        // and so does not meet the files of this one.
        const QDateTime when = When.addSecs(round);
        // Sized before the threads start: each thread writes its own element, nothing is
        // reallocated, and no lock is needed.
        std::vector<QString> paths(Writers), failures(Writers);
        std::vector<std::thread> threads;
        for (int i = 0; i < Writers; ++i)
            threads.emplace_back([&, i] {
                // An exception that leaves a thread's function ends the whole program, so the
                // failure is stored as text and checked after the join.
                try {
                    paths[size_t(i)] = archiveRecording(flights[size_t(i)], when, folder);
                } catch (const Failure& e) {
                    failures[size_t(i)] = e.message();
                }
            });
        // The results may be read only after every thread has been joined.
        for (std::thread& t : threads)
            t.join();
        QStringList distinct;
        for (int i = 0; i < Writers; ++i) {
            EXPECT_TRUE(failures[size_t(i)].isEmpty()) << failures[size_t(i)].toStdString();
            // No two writers may be given the same path, even if the file behind it looks
            // complete.
            EXPECT_FALSE(distinct.contains(paths[size_t(i)])) << paths[size_t(i)].toStdString();
            distinct << paths[size_t(i)];
            // Compared as a whole: a failure would print 450 KB.
            EXPECT_TRUE(readAll(paths[size_t(i)]).toStdString() ==
                        csvText(flights[size_t(i)], 0, flights[size_t(i)].lastBlock))
                << "the file of writer " << i << " holds another flight";
        }
    }
    // 5 rounds of 6 writers make exactly 30 entries, hidden ones included: a replaced flight would
    // make it fewer, a leftover temporary file more.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(),
              5 * Writers);
}

TEST(ArchiveRecording, AnArchiveThatCannotBeWrittenSaysWhyAndLeavesNothing) {
    SKIP_WITHOUT_FILE_MODES();
    const Recording flight = downloaded(MaxBlocks);
    const struct {
        const char* name;
        // Prepares the obstacle and returns the folder to archive into. It runs outside
        // asOrdinaryUser, so the files belong to the test's own user and the ordinary user meets
        // the modes set for others.
        std::function<QString(UserFolder&)> folder; // the archive folder
        const char* why;                            // in the failure's text
    } cases[] = {
        {"a folder without write access",
         [](UserFolder& f) {
             const QString p = f.path(QStringLiteral("Flüge"));
             // The folder is made first and loses its write permission afterwards; it can still be
             // entered and listed.
             QDir().mkpath(p);
             ::chmod(QFile::encodeName(p).constData(), 0555);
             return p;
         },
         "Dateizugriff verweigert"},
        {"a folder that cannot be made",
         [](UserFolder& f) {
             // Here the parent is closed for writing, so the failure already comes while the
             // archive folder is being made.
             const QString p = f.path(QStringLiteral("daten"));
             QDir().mkpath(p);
             ::chmod(QFile::encodeName(p).constData(), 0555);
             // The returned folder does not exist, and the failure has to name it rather than the
             // parent that refused.
             return p + QStringLiteral("/Flüge");
         },
         "Dateizugriff verweigert"},
        {"a file in the folder's place",
         [](UserFolder& f) {
             const QString p = f.path(QStringLiteral("Flüge"));
             // A regular file takes the name, so no folder of that name can be made even with full
             // access to the parent.
             writeAll(p, "kein Ordner");
             return p;
         },
         "kein Ordner"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserFolder f;
        const QString folder = c.folder(f);
        QString failure;
        // The flight is passed by reference and the text is brought out through failure; the
        // checks below run as the test's own user.
        asOrdinaryUser([&] { failure = archiveFailure(flight, folder); });
        EXPECT_TRUE(failure.contains(folder)) << failure.toStdString();
        EXPECT_TRUE(failure.contains(QString::fromUtf8(c.why))) << failure.toStdString();
        // Also true where there is no folder to list, as in the second and third case. In the
        // first it shows that no partial file remains.
        EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }
}

TEST(ArchiveRecording, AFileSystemReadOnlyOrFullSaysWhyAndLeavesNothing) {
    const Recording flight = downloaded(MaxBlocks); // about 450 KB
    const struct {
        const char* name;
        bool folderMade; // the archive folder is there before the file system turns read-only
        // Only MS_RDONLY is looked at. 0 leaves the file system writable, so that its size becomes
        // the limit.
        unsigned long flags;
        const char* why;
    } cases[] = {
        {"read-only, the folder not made", false, MS_RDONLY, "Schreibgeschützt"},
        {"read-only, the folder there", true, MS_RDONLY, "Schreibgeschützt"},
        {"full", true, 0, "Datenträger voll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserFolder f;
        const QString disk = f.path(QStringLiteral("disk"));
        // The mount point has to exist before a file system can be mounted on it.
        ASSERT_TRUE(QDir().mkpath(disk));
        // An empty string means the mount succeeded, anything else is the reason it did not. 64
        // KiB cannot hold the flight, so the third case runs out of space in the middle of
        // writing.
        const std::string why = mountTmpfs(disk, 0, "size=64k");
        // Mounting needs rights that are missing in many environments. The skip ends the whole
        // test, not just this case.
        if (!why.empty()) GTEST_SKIP() << "no file system of our own here (" << why << ")";
        const QString folder = disk + QStringLiteral("/Flüge");
        // Must come before the remount, since nothing can be created once the file system is
        // read-only.
        if (c.folderMade) {
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        if (c.flags & MS_RDONLY) {
            // MS_REMOUNT changes the flags of the mount made above and keeps its contents, so the
            // folder just created is still there.
            ASSERT_EQ(::mount(nullptr, QFile::encodeName(disk).constData(), nullptr,
                              MS_REMOUNT | MS_RDONLY, nullptr),
                      0)
                << std::strerror(errno);
        }
        // Runs without asOrdinaryUser: a read-only or full file system stops a privileged process
        // as well, so file modes play no part.
        const QString failure = archiveFailure(flight, folder);
        EXPECT_TRUE(failure.contains(folder)) << failure.toStdString();
        EXPECT_TRUE(failure.contains(QString::fromUtf8(c.why))) << failure.toStdString();
        // Looks one level above the archive folder, where a leftover of a failed folder creation
        // or a temporary file beside it would appear.
        EXPECT_EQ(QDir(disk)
                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)
                      .join(QLatin1Char(' ')),
                  c.folderMade ? QStringLiteral("Flüge") : QString());
        EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
    }
}
