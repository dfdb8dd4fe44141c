#include "Options.h"

#include <charconv>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace vlogger {

namespace {

// Decimal, or hexadecimal with 0x.
bool parseNumber(std::string_view text, unsigned long long max, unsigned long long& out) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    unsigned long long v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || v > max)
        return false;
    out = v;
    return true;
}

template <typename T> bool number(const std::string& text, unsigned long long max, T& out) {
    unsigned long long v = 0;
    if (!parseNumber(text, max, v)) return false;
    out = static_cast<T>(v);
    return true;
}

bool byteList(const std::string& text, std::array<std::uint8_t, 4>& out) {
    std::stringstream ss(text);
    std::string item;
    std::size_t n = 0;
    while (std::getline(ss, item, ',')) {
        if (n == 4 || !number(item, 255, out[n])) return false;
        ++n;
    }
    return n == 4;
}

template <typename E>
bool choice(const std::string& text, const std::map<std::string, E>& names, E& out) {
    const auto it = names.find(text);
    if (it == names.end()) return false;
    out = it->second;
    return true;
}

struct OptionInfo {
    bool takesValue;
    // Returns false when the value is not acceptable.
    std::function<bool(Options&, const std::string&)> apply;
};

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
              std::uint16_t c = 0;
              return number(v, 0xFFFF, c) && (o.count = c, true);
          }}},
        {"--lead-in",
         {true, [](Options& o, const std::string& v) { return number(v, 100000, o.leadIn); }}},
        {"--dump-csv",
         {true, [](Options& o, const std::string& v) { return !(o.dumpCsvPath = v).empty(); }}},
        {"--switch-off-after-blocks",
         {true,
          [](Options& o, const std::string& v) {
              return number(v, 10000000, o.logger.switchOffAfterBlocks);
          }}},
        {"--vanish-after-blocks",
         {true,
          [](Options& o, const std::string& v) {
              return number(v, 10000000, o.logger.vanishAfterBlocks);
          }}},
        {"--mid-block", {false, [](Options& o, const std::string&) {
                             return o.logger.midBlock = true;
                         }}},
        {"--baud",
         {true,
          [](Options& o, const std::string& v) {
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

ParseResult parseOptions(const std::vector<std::string>& args, Options& out, std::string& error) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        if (name == "--help" || name == "-h") return ParseResult::Help;
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const auto it = optionTable().find(name);
        if (it == optionTable().end()) {
            error = "unknown option " + name;
            return ParseResult::Error;
        }
        if (it->second.takesValue && !value) {
            if (i + 1 == args.size()) {
                error = name + " needs a value";
                return ParseResult::Error;
            }
            value = args[++i];
        } else if (!it->second.takesValue && value) {
            error = name + " takes no value";
            return ParseResult::Error;
        }
        if (!it->second.apply(o, value.value_or(""))) {
            error = "bad value for " + name + ": \"" + value.value_or("") + "\"";
            return ParseResult::Error;
        }
    }
    o.logger.seed = o.seed;
    out = std::move(o);
    return ParseResult::Run;
}

std::array<std::uint8_t, 4> defaultRecord(const Recording& rec) {
    const std::size_t bytes = blockSize(rec.flags) * rec.samples.size();
    const std::size_t kib = std::min<std::size_t>((bytes + 1023) / 1024, 255);
    return {rec.flags, rec.rate, 0, static_cast<std::uint8_t>(kib)};
}

bool prepareSession(const Options& opt, Session& out, std::string& error) {
    Session s;
    if (!opt.csvPath.empty()) {
        std::ifstream in(opt.csvPath, std::ios::binary);
        if (!in) {
            error = "cannot open " + opt.csvPath;
            return false;
        }
        if (!readCsv(in, s.recording, error)) {
            error = opt.csvPath + ": " + error;
            return false;
        }
        if (opt.flags) s.recording.flags = *opt.flags;
        if (opt.rate) s.recording.rate = *opt.rate;
        if (opt.extra) s.recording.extra = *opt.extra;
        if (opt.blocks && *opt.blocks < s.recording.samples.size())
            s.recording.samples.resize(*opt.blocks);
    } else {
        FlightParams p;
        p.flags = opt.flags.value_or(p.flags);
        p.rate = opt.rate.value_or(p.rate);
        p.blocks = opt.blocks.value_or(p.blocks);
        p.seed = opt.seed;
        p.extra = opt.extra.value_or(p.extra);
        s.recording = generateFlight(p);
    }
    const std::uint16_t count =
        opt.count.value_or(defaultCount(s.recording.flags, s.recording.samples.size()));
    s.stream = buildStream(s.recording, count, opt.leadIn);
    s.logger = opt.logger;
    if (!opt.recordGiven) s.logger.record = defaultRecord(s.recording);

    if (!opt.dumpCsvPath.empty()) {
        Recording visible = s.recording;
        for (Sample& smp : visible.samples)
            smp = visibleSample(smp, visible.flags);
        std::ofstream f(opt.dumpCsvPath, std::ios::binary | std::ios::trunc);
        writeCsv(f, visible);
        f.close();
        if (!f) {
            error = "cannot write " + opt.dumpCsvPath;
            return false;
        }
    }
    out = std::move(s);
    return true;
}

std::string usageText() {
    return R"(Usage: wolkenbuch-vlogger [options]

Emulates the flight data logger on a pseudo-terminal. The first line on standard output is the
terminal device to enter as the program's port; the emulator then serves until it is stopped.
Numbers may be given in decimal or as 0x.. hexadecimal; "--opt value" and "--opt=value" both work.

Logger:
  --model current|old|palm     logger model (default current)
                                 current: record bytes back to back
                                 old:     second byte later than 40 ms, first pair repeated
                                 palm:    bytes 0, 255 and the data stream, unasked
  --power-on delay|key|both    what switches the logger on (default both): the delay after the
                               program opened the port, and/or Enter on standard input
  --power-on-delay MS          delay from opening the port to switching on (default 1500)
  --record F,R,H,L             configuration record (default: the recording's flags and rate,
                               0, and the kibibytes recorded, at most 255)
  --echo on|off                echo the write command and its bytes (default on)
  --write-delay MS             pause between a write and the new record (default 500)
  --old-gap MS                 old model: first to second byte of a pair (default 100)
  --old-pause MS               old model: pause between the two pairs (default 300)

Recording:
  --csv FILE                   play a recording in the program's CSV export format
  --flags F                    channel flags of the generated flight, or override the file's
                               (default 0x1F)
  --rate R                     sample-rate code (default 12), or override the file's
  --blocks N                   blocks of the generated flight (default 2400); with --csv, play at
                               most the first N lines
  --seed S                     seed of the generated flight and of noise (default 1)
  --extra A,B,C,D              header bytes 4 to 7 (default 0,0,0,0 or the file's)
  --dump-csv FILE              write the recording as a correct download would export it
  --lead-in N                  bytes 0x55 before the start marker (default 8)

End of a transfer:
  --count N                    announced byte count, 0..65535, 0 standing for 32768 (default:
                               the block bytes, or the most whole blocks that fit in 65535)
  --switch-off-after-blocks N  fall silent after N blocks
  --vanish-after-blocks N      the device disappears after N blocks
  --mid-block                  switch-off or vanish half-way through the next block instead

Line:
  --baud B                     pace the bytes at B baud, 10 bits a byte (default 9600)
  --unpaced                    send as fast as the pseudo-terminal takes

Faults:
  --noise N                    N random bytes when the program opens the port
  --noise-at connect|poweron   send the noise on opening (default) or right before the record
  --stray-byte V               one byte V right before the record
  --babble                     the line never falls silent (random bytes, gaps under 20 ms)
  --cut-record K               send only the first K (0..3) record bytes
  --vanish-at connect|poweron|answer|write|request
                               the device disappears at that point of the exchange

Run:
  --log FILE                   log received bytes and events with time stamps (ms since start):
                               "12.345 rx 0x53", "12.400 ev request"
  --log-tx                     also log every byte sent ("tx 0x..")
  --link PATH                  make PATH a symbolic link to the terminal while the emulator runs
                               (a stable name, as /dev/serial/by-id gives a real adapter); an
                               existing link there is replaced, anything else is refused
  --exit-on-close              end when the program closes the port (default: switch off and
                               wait for the next opening)
  --verbose                    print the events on standard error
  --help                       this text
)";
}

} // namespace vlogger
