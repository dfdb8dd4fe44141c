/*
 * Turns the command line into Options and these into a Session holding the logger settings, the
 * recording and the finished byte stream. parseOptions() looks each argument up in a table whose
 * entries parse the value and store it; checks that need the recording wait for prepareSession().
 * That function loads or generates the recording, applies the overrides, builds the stream and can
 * write the recording out as CSV. Both fill a local object and move it to the caller only on
 * success, so a failure leaves the caller's object as it was. Error texts are in German because
 * the user sees them.
 */
#include "Options.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace vlogger {

namespace {

// Decimal, or hexadecimal with 0x.
bool parseNumber(std::string_view text, unsigned long long max, unsigned long long& out) {
    int base = 10;
    // The prefix must go because from_chars does not accept it. A bare "0x" is too short for this
    // branch, stays decimal and fails at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    unsigned long long v = 0;
    // from_chars takes no leading blank or plus sign, and no minus for an unsigned type, so " 5",
    // "+5" and "-1" fail. It stops at the first foreign character, which is why the end pointer is
    // compared: "12a" is refused. A value too big for the type comes back as an error code.
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || v > max)
        return false;
    out = v;
    return true;
}

// max has to fit T, since the cast checks nothing. T may be double, as for the millisecond
// settings, but the text must still be a whole number: "1.5" fails. On failure out keeps its
// value.
template <typename T> bool number(const std::string& text, unsigned long long max, T& out) {
    unsigned long long v = 0;
    if (!parseNumber(text, max, v)) return false;
    out = static_cast<T>(v);
    return true;
}

// Wants four numbers from 0 to 255, as in "0x1F,12,0,0"; an empty item, as in "1,,2,3", fails.
// Items are stored as they are read, so a failed list can leave out partly changed. Callers rely
// on parseOptions() discarding its Options after an error.
bool byteList(const std::string& text, std::array<std::uint8_t, 4>& out) {
    std::stringstream ss(text);
    std::string item;
    std::size_t n = 0;
    while (std::getline(ss, item, ',')) {
        // The count is tested first so that a fifth item is refused before out[4] would be
        // touched.
        if (n == 4 || !number(item, 255, out[n])) return false;
        ++n;
    }
    return n == 4;
}

// "BLOCK:BYTE:MS", "header:BYTE:MS" or "marker:MS". A block byte is checked against the block
// size once the recording is known.
bool pauseSpec(const std::string& text, StreamPause& out) {
    std::vector<std::string> parts;
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, ':'))
        parts.push_back(item);
    // getline yields no empty last part, so "marker:100:" would otherwise pass as the two parts of
    // "marker:100".
    if (!text.empty() && text.back() == ':') return false;
    StreamPause p;
    if (parts.size() == 2 && parts[0] == "marker") {
        p.place = StreamPause::Place::Marker;
    } else if (parts.size() == 3 && parts[0] == "header") {
        p.place = StreamPause::Place::Header;
        // The header has a fixed size, so its byte can be checked completely here.
        if (!number(parts[1], HeaderSize - 1, p.byte)) return false;
    } else if (parts.size() == 3) {
        p.place = StreamPause::Place::Block;
        // "3:2:500" means 500 ms before byte 2 of block 3. The limit of 8 is only a first bound;
        // prepareSession() compares with the real block size, which depends on the channel flags.
        if (!number(parts[0], 10000000, p.block) || !number(parts[1], 8, p.byte)) return false;
    } else {
        return false;
    }
    // The duration is the last part in all three forms; the limit is ten minutes.
    if (!number(parts.back(), 600000, p.ms)) return false;
    out = p;
    return true;
}

template <typename E>
bool choice(const std::string& text, const std::map<std::string, E>& names, E& out) {
    // Names must match exactly, including case. An unknown one leaves out unchanged and is
    // reported as an invalid value.
    const auto it = names.find(text);
    if (it == names.end()) return false;
    out = it->second;
    return true;
}

// takesValue decides whether parseOptions() may consume the next argument. An option without a
// value gets an empty string in apply, which it ignores.
struct OptionInfo {
    bool takesValue;
    // Returns false when the value is not acceptable.
    std::function<bool(Options&, const std::string&)> apply;
};

// Built on the first call and kept for the rest of the run. Keys include the dashes and are
// matched whole, so abbreviations are unknown options. usageText() is written by hand: an option
// added here needs its lines there too.
const std::map<std::string, OptionInfo>& optionTable() {
    static const std::map<std::string, OptionInfo> table = {
        {"--model",
         {true,
          [](Options& o, const std::string& v) {
              return choice<Model>(
                  v, {{"current", Model::Current}, {"old", Model::Old}, {"palm", Model::Palm}},
                  o.logger.model);
          }}},
        {"--power-on",
         {true,
          [](Options& o, const std::string& v) {
              return choice<PowerOnTrigger>(v,
                                            {{"delay", PowerOnTrigger::Delay},
                                             {"key", PowerOnTrigger::Key},
                                             {"both", PowerOnTrigger::Both}},
                                            o.logger.powerOn);
          }}},
        {"--power-on-delay",
         {true,
          [](Options& o, const std::string& v) {
              return number(v, 600000, o.logger.powerOnDelayMs);
          }}},
        {"--record",
         {true,
          [](Options& o, const std::string& v) {
              // Tells prepareSession() to keep this record instead of deriving one from the
              // recording. Setting it before the value is parsed does no harm, as a bad value
              // discards all the options.
              o.recordGiven = true;
              return byteList(v, o.logger.record);
          }}},
        {"--echo",
         {true,
          [](Options& o, const std::string& v) {
              return choice<bool>(v, {{"on", true}, {"off", false}}, o.logger.echo);
          }}},
        {"--write-delay",
         {true,
          [](Options& o, const std::string& v) {
              return number(v, 600000, o.logger.writeDelayMs);
          }}},
        {"--old-gap",
         {true,
          [](Options& o, const std::string& v) { return number(v, 600000, o.logger.oldGapMs); }}},
        {"--old-pause",
         {true,
          [](Options& o, const std::string& v) {
              return number(v, 600000, o.logger.oldPauseMs);
          }}},
        {"--csv", {true, [](Options& o, const std::string& v) { return !(o.csvPath = v).empty(); }}},
        {"--flags",
         {true,
          [](Options& o, const std::string& v) {
              // The field is an optional, which number() cannot fill directly, so the value passes
              // through a local. An empty optional later means "not given", which keeps an
              // explicit 0 apart from the default. The comma expression stores the value and
              // yields true as the result.
              std::uint8_t f = 0;
              return number(v, 255, f) && (o.flags = f, true);
          }}},
        {"--rate",
         {true,
          [](Options& o, const std::string& v) {
              std::uint8_t r = 0;
              return number(v, 255, r) && (o.rate = r, true);
          }}},
        {"--blocks",
         {true,
          [](Options& o, const std::string& v) {
              std::size_t n = 0;
              // Zero is accepted and gives a recording without blocks.
              return number(v, 10000000, n) && (o.blocks = n, true);
          }}},
        {"--extra",
         {true,
          [](Options& o, const std::string& v) {
              std::array<std::uint8_t, 4> e{};
              return byteList(v, e) && (o.extra = e, true);
          }}},
        {"--seed",
         {true, [](Options& o, const std::string& v) { return number(v, ~0ULL, o.seed); }}},
        {"--count",
         {true,
          [](Options& o, const std::string& v) {
              // The maximum is the full range of the 16-bit type, so the cast in number() loses
              // nothing.
              std::uint16_t c = 0;
              return number(v, 0xFFFF, c) && (o.count = c, true);
          }}},
        {"--lead-in",
         {true, [](Options& o, const std::string& v) { return number(v, 100000, o.leadIn); }}},
        {"--dump-csv",
         {true, [](Options& o, const std::string& v) { return !(o.dumpCsvPath = v).empty(); }}},
        {"--pause",
         {true,
          [](Options& o, const std::string& v) {
              StreamPause p;
              // Repeated options add up here, whereas for the others the last one given wins.
              return pauseSpec(v, p) && (o.logger.pauses.push_back(p), true);
          }}},
        {"--switch-off-after-blocks",
         {true,
          [](Options& o, const std::string& v) {
              // The setting's default of -1 means no switch-off. The option can only give 0 or
              // more, and 0 cuts the stream before its first block.
              return number(v, 10000000, o.logger.switchOffAfterBlocks);
          }}},
        {"--vanish-after-blocks",
         {true,
          [](Options& o, const std::string& v) {
              return number(v, 10000000, o.logger.vanishAfterBlocks);
          }}},
        {"--mid-block", {false, [](Options& o, const std::string&) {
                             // The assignment itself yields true, which doubles as the success
                             // result; the other options without a value do the same.
                             return o.logger.midBlock = true;
                         }}},
        {"--baud",
         {true,
          [](Options& o, const std::string& v) {
              // number() has no lower bound, so zero is excluded here.
              return number(v, 10000000, o.baud) && o.baud > 0;
          }}},
        {"--unpaced", {false, [](Options& o, const std::string&) { return o.unpaced = true; }}},
        {"--noise",
         {true, [](Options& o, const std::string& v) { return number(v, 100000, o.logger.noise); }}},
        {"--noise-at",
         {true,
          [](Options& o, const std::string& v) {
              return choice<NoisePoint>(
                  v, {{"connect", NoisePoint::Connect}, {"poweron", NoisePoint::PowerOn}},
                  o.logger.noiseAt);
          }}},
        {"--stray-byte",
         {true,
          [](Options& o, const std::string& v) {
              // Zero is a byte like any other to send, so only the empty optional stands for no
              // stray byte.
              std::uint8_t b = 0;
              return number(v, 255, b) && (o.logger.strayByte = b, true);
          }}},
        {"--babble", {false, [](Options& o, const std::string&) {
                          return o.logger.babble = true;
                      }}},
        {"--cut-record",
         {true, [](Options& o, const std::string& v) { return number(v, 3, o.logger.cutRecord); }}},
        {"--vanish-at",
         {true,
          [](Options& o, const std::string& v) {
              // Never has no name here; it applies when the option is left out.
              return choice<VanishPoint>(v,
                                         {{"connect", VanishPoint::Connect},
                                          {"poweron", VanishPoint::PowerOn},
                                          {"answer", VanishPoint::Answer},
                                          {"write", VanishPoint::Write},
                                          {"request", VanishPoint::Request}},
                                         o.logger.vanishAt);
          }}},
        {"--exit-on-close", {false, [](Options& o, const std::string&) {
                                 return o.logger.exitOnClose = true;
                             }}},
        {"--log", {true, [](Options& o, const std::string& v) { return !(o.logPath = v).empty(); }}},
        {"--log-tx", {false, [](Options& o, const std::string&) { return o.logTx = true; }}},
        {"--link", {true, [](Options& o, const std::string& v) { return !(o.linkPath = v).empty(); }}},
        {"--verbose", {false, [](Options& o, const std::string&) { return o.verbose = true; }}},
    };
    return table;
}

} // namespace

// Expects the arguments without the program name, since the first one is already looked up as an
// option. Arguments are handled from left to right and the first error ends the run, so --help
// wins over mistakes after it but not over those before it.
ParseResult parseOptions(const std::vector<std::string>& args, Options& out, std::string& error) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        if (name == "--help" || name == "-h") return ParseResult::Help;
        // Splits at the first equals sign only, so "--csv=a=b.csv" gives the value "a=b.csv".
        // "--csv=" gives an empty value, which is not the same as none: the next argument is then
        // not consumed.
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const auto it = optionTable().find(name);
        if (it == optionTable().end()) {
            error = "unbekannte Option " + name;
            return ParseResult::Error;
        }
        if (it->second.takesValue && !value) {
            if (i + 1 == args.size()) {
                error = name + " braucht einen Wert";
                return ParseResult::Error;
            }
            // Takes the next argument whatever it looks like, even one starting with dashes, and
            // steps over it so that the loop does not read it as an option.
            value = args[++i];
        } else if (!it->second.takesValue && value) {
            error = name + " nimmt keinen Wert";
            return ParseResult::Error;
        }
        // The value is settled by now; each entry judges it for itself, and the path options
        // refuse an empty one.
        if (!it->second.apply(o, value.value_or(""))) {
            error = "ungültiger Wert für " + name + ": „" + value.value_or("") + "“";
            return ParseResult::Error;
        }
    }
    // Copied after the loop so that one --seed drives both the generated flight and the noise,
    // wherever it stands among the arguments.
    o.logger.seed = o.seed;
    out = std::move(o);
    return ParseResult::Run;
}

// Record that fits the recording: its flags and rate, a zero, and the size of its blocks in KiB.
std::array<std::uint8_t, 4> defaultRecord(const Recording& rec) {
    const std::size_t bytes = blockSize(rec.flags) * rec.samples.size();
    // Rounded up, so 1025 bytes give 2 and an empty recording gives 0. The cap of 255 keeps the
    // result within one byte.
    const std::size_t kib = std::min<std::size_t>((bytes + 1023) / 1024, 255);
    return {rec.flags, rec.rate, 0, static_cast<std::uint8_t>(kib)};
}

// The order matters: the overrides come first because the stream, the announced count and the
// default record are all derived from the final flags and samples. The pauses can only be checked
// once the stream's layout exists.
bool prepareSession(const Options& opt, Session& out, std::string& error) {
    Session s;
    if (!opt.csvPath.empty()) {
        // Binary mode hands the line ends to readCsv() as they are in the file.
        std::ifstream in(opt.csvPath, std::ios::binary);
        if (!in) {
            error = opt.csvPath + " lässt sich nicht öffnen";
            return false;
        }
        if (!readCsv(in, s.recording, error)) {
            // readCsv() leaves its own message in error; the path is put in front of it.
            error = opt.csvPath + ": " + error;
            return false;
        }
        // What was not given stays as the file has it.
        if (opt.flags) s.recording.flags = *opt.flags;
        if (opt.rate) s.recording.rate = *opt.rate;
        if (opt.extra) s.recording.extra = *opt.extra;
        // Only shortens: with 100 rows, 40 keeps the first 40, while 500 changes nothing. Resizing
        // upwards would append default samples that were never in the file.
        if (opt.blocks && *opt.blocks < s.recording.samples.size())
            s.recording.samples.resize(*opt.blocks);
    } else {
        // The defaults live in FlightParams; an option that was not given falls back to them.
        FlightParams p;
        p.flags = opt.flags.value_or(p.flags);
        p.rate = opt.rate.value_or(p.rate);
        p.blocks = opt.blocks.value_or(p.blocks);
        p.seed = opt.seed;
        p.extra = opt.extra.value_or(p.extra);
        s.recording = generateFlight(p);
    }
    // A given count is passed on even if it does not match the recording.
    const std::uint16_t count =
        opt.count.value_or(defaultCount(s.recording.flags, s.recording.samples.size()));
    s.stream = buildStream(s.recording, count, opt.leadIn);
    const StreamLayout& L = s.stream.layout;
    for (const StreamPause& p : opt.logger.pauses) {
        // Header bytes were checked while parsing, and a marker pause has no position to check.
        if (p.place != StreamPause::Place::Block) continue;
        // Rebuilds the option for the message, in decimal even if it was typed in hexadecimal. The
        // duration is a double, so it is rounded to an integer to print 500 rather than
        // 500.000000.
        const std::string given = "--pause " + std::to_string(p.block) + ":" +
                                  std::to_string(p.byte) + ":" + std::to_string(std::llround(p.ms));
        // Blocks count from 0, so with 5 blocks the last valid one is 4. The range in the message
        // is left out for an empty recording, where the subtraction would wrap round to a huge
        // number.
        if (p.block >= L.blocks) {
            error = given + ": die Aufzeichnung hat " + std::to_string(L.blocks) +
                    (L.blocks == 1 ? " Block" : " Blöcke") +
                    (L.blocks > 0 ? " (0 bis " + std::to_string(L.blocks - 1) + ")" : "");
            return false;
        }
        if (p.byte >= L.blockSize) {
            error = given + ": ein Block hat " + std::to_string(L.blockSize) +
                    (L.blockSize == 1 ? " Byte" : " Bytes") +
                    (L.blockSize > 0 ? " (0 bis " + std::to_string(L.blockSize - 1) + ")" : "");
            return false;
        }
    }
    s.logger = opt.logger;
    // Done on the session's copy, as opt is const.
    if (!opt.recordGiven) s.logger.record = defaultRecord(s.recording);

    if (!opt.dumpCsvPath.empty()) {
        // Works on a copy: masking the channels the flags leave out must not change the session's
        // own recording.
        Recording visible = s.recording;
        for (Sample& smp : visible.samples)
            smp = visibleSample(smp, visible.flags);
        std::ofstream f(opt.dumpCsvPath, std::ios::binary | std::ios::trunc);
        writeCsv(f, visible);
        // Closing flushes what is still buffered, so a full disk may only show up now. The stream
        // also stays failed if it could not be opened, so the one test below covers opening,
        // writing and closing.
        f.close();
        if (!f) {
            error = opt.dumpCsvPath + " lässt sich nicht schreiben";
            return false;
        }
    }
    out = std::move(s);
    return true;
}

// The defaults and limits named in this text are copies of values set elsewhere, so a change there
// has to be repeated here. The raw string ends at the first closing parenthesis directly followed
// by a quotation mark, which the text therefore must not contain.
std::string usageText() {
    return R"(Aufruf: wolkenbuch-vlogger [Optionen]

Spielt den Flugdatenlogger auf einem Pseudo-Terminal. Die erste Zeile der Ausgabe nennt das
Gerät, das im Programm als Schnittstelle einzutragen ist; danach dient der Logger, bis er
beendet wird (Strg+C). Zahlen dezimal oder hexadezimal als 0x..; "--opt Wert" und "--opt=Wert"
gelten beide.

Logger:
  --model current|old|palm     Loggermodell (Vorgabe current)
                                 current: Datensatz-Bytes ohne Pause
                                 old:     zweites Byte nach mehr als 40 ms, erstes Paar doppelt
                                 palm:    Bytes 0, 255 und der Datenstrom, ungefragt
  --power-on delay|key|both    was den Logger einschaltet (Vorgabe both): die Wartezeit, nachdem
                               das Programm die Schnittstelle geöffnet hat, und/oder die
                               Eingabetaste
  --power-on-delay MS          Wartezeit vom Öffnen der Schnittstelle bis zum Einschalten
                               (Vorgabe 1500)
  --record F,R,H,L             Konfigurationsdatensatz (Vorgabe: Kanäle und Rate der
                               Aufzeichnung, 0 und die aufgezeichneten Kibibyte, höchstens 255)
  --echo on|off                Schreibbefehl und seine Bytes zurücksenden (Vorgabe on)
  --write-delay MS             Pause zwischen Schreiben und neuem Datensatz (Vorgabe 500)
  --old-gap MS                 Modell old: erstes bis zweites Byte eines Paars (Vorgabe 100)
  --old-pause MS               Modell old: Pause zwischen den beiden Paaren (Vorgabe 300)

Aufzeichnung:
  --csv DATEI                  eine Aufzeichnung im CSV-Exportformat des Programms abspielen
  --flags F                    Kanäle des erzeugten Flugs, oder die der Datei ersetzen
                               (Vorgabe 0x1F)
  --rate R                     Code der Abtastrate (Vorgabe 12), oder den der Datei ersetzen
  --blocks N                   Blöcke des erzeugten Flugs (Vorgabe 2400); mit --csv höchstens
                               die ersten N Zeilen abspielen
  --seed S                     Startwert des erzeugten Flugs und des Rauschens (Vorgabe 1)
  --extra A,B,C,D              Kopfbytes 4 bis 7 (Vorgabe 0,0,0,0 oder die der Datei)
  --dump-csv DATEI             die Aufzeichnung so schreiben, wie ein fehlerfreier Download sie
                               exportiert
  --lead-in N                  Bytes 0x55 vor der Startmarke (Vorgabe 8)

Ende einer Übertragung:
  --count N                    angekündigte Byte-Zahl, 0..65535, 0 steht für 32768 (Vorgabe:
                               die Block-Bytes, oder die meisten ganzen Blöcke bis 65535)
  --switch-off-after-blocks N  nach N Blöcken verstummen
  --vanish-after-blocks N      das Gerät verschwindet nach N Blöcken
  --mid-block                  Verstummen oder Verschwinden statt dessen mitten im nächsten
                               Block
  --pause BLOCK:BYTE:MS        der Datenstrom schweigt MS ms vor Byte BYTE (ab 0) des Blocks
                               BLOCK (ab 0, nach dem Kopf), danach geht es im Takt weiter;
                               mehrfach möglich
  --pause header:BYTE:MS       ebenso vor Kopfbyte BYTE (0..7)
  --pause marker:MS            ebenso vor der Startmarke

Leitung:
  --baud B                     die Bytes im Takt von B Baud senden, 10 Bit je Byte
                               (Vorgabe 9600)
  --unpaced                    so schnell senden, wie das Pseudo-Terminal es nimmt

Fehler:
  --noise N                    N zufällige Bytes, wenn das Programm die Schnittstelle öffnet
  --noise-at connect|poweron   das Rauschen beim Öffnen (Vorgabe) oder direkt vor dem Datensatz
  --stray-byte V               ein Byte V direkt vor dem Datensatz
  --babble                     die Leitung wird nie still (zufällige Bytes, Lücken unter 20 ms)
  --cut-record K               nur die ersten K (0..3) Bytes des Datensatzes senden
  --vanish-at connect|poweron|answer|write|request
                               das Gerät verschwindet an dieser Stelle des Austauschs

Lauf:
  --log DATEI                  empfangene Bytes und Ereignisse mit Zeitstempel (ms seit dem
                               Start) aufzeichnen: "12.345 rx 0x53", "12.400 ev request"
  --log-tx                     auch jedes gesendete Byte aufzeichnen ("tx 0x..")
  --link PFAD                  PFAD zu einer Verknüpfung auf das Terminal machen, solange der
                               Logger läuft (ein fester Name, wie /dev/serial/by-id ihn einem
                               echten Adapter gibt); eine Verknüpfung dort wird ersetzt, alles
                               andere abgelehnt
  --exit-on-close              enden, wenn das Programm die Schnittstelle schließt (Vorgabe:
                               ausschalten und auf das nächste Öffnen warten)
  --verbose                    die Ereignisse auf der Standardfehlerausgabe zeigen
  --help                       dieser Text
)";
}

} // namespace vlogger
