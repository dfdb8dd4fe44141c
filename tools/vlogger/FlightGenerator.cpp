#include "FlightGenerator.h"

#include "Rng.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vlogger {

namespace {

constexpr double Pi = 3.14159265358979323846;

double smoothstep(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

// Where the phases of the flight begin, as fractions of the recording.
constexpr double ClimbStart = 0.04;
constexpr double SoarStart = 0.16;
constexpr double FinalStart = 0.80;
constexpr double LandedAt = 0.95;

// Raw barometric values: the ground reads about 320, the release about 2900 (charts show
// altitude / 32, so the curve spans most of the 128 rows).
constexpr double Ground = 320;
constexpr double Release = 2900;

struct Thermal {
    double centre; // fraction of the recording
    double width;
    double gain;   // raw altitude gained while circling in it
    double circle; // samples per circle, for the wobble of the curve and the sticks
};

std::uint16_t clamp12(double v) {
    return static_cast<std::uint16_t>(std::clamp(std::lround(v), 0L, 4095L));
}

std::uint8_t clamp8(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

} // namespace

Recording generateFlight(const FlightParams& p) {
    Recording rec;
    rec.flags = p.flags;
    rec.rate = p.rate;
    rec.extra = p.extra;
    rec.samples.resize(p.blocks);
    if (p.blocks == 0) return rec;

    Rng rng(p.seed);
    std::vector<Thermal> thermals;
    const int count = rng.between(3, 5);
    const double span = (FinalStart - SoarStart) / count;
    for (int i = 0; i < count; ++i) {
        Thermal t;
        t.width = span * rng.uniform(0.35, 0.6);
        t.centre = SoarStart + span * (i + 0.5) + span * rng.uniform(-0.15, 0.15);
        t.gain = rng.uniform(350, 800);
        t.circle = rng.uniform(25, 45);
        thermals.push_back(t);
    }
    double totalGain = 0;
    for (const Thermal& t : thermals)
        totalGain += t.gain;
    // Sink in the soaring phase so that the final glide starts at about 1400.
    const double sink = (Release + totalGain - 1400) / (FinalStart - SoarStart);

    auto soaring = [&](double u) {
        double h = Release - sink * (u - SoarStart);
        for (const Thermal& t : thermals)
            h += t.gain * smoothstep((u - (t.centre - t.width / 2)) / t.width);
        return h;
    };
    const double finalHeight = soaring(FinalStart);

    const double battery = rng.uniform(3000, 3200);
    double drift = 0;
    const auto n = static_cast<double>(p.blocks);
    for (std::size_t i = 0; i < p.blocks; ++i) {
        const double u = static_cast<double>(i) / n;
        const double k = static_cast<double>(i);
        double h;
        double speed;
        double throttle = 100;
        double elevator = 150;
        double turn = 0; // -1 .. 1, left to right
        if (u < ClimbStart) {
            h = Ground;
            speed = 0;
        } else if (u < SoarStart) {
            const double x = (u - ClimbStart) / (SoarStart - ClimbStart);
            h = Ground + (Release - Ground) * smoothstep(x);
            speed = 650 + 150 * std::sin(Pi * x);
            throttle = x < 0.97 ? 200 : 100;
            elevator = 138;
        } else if (u < FinalStart) {
            h = soaring(u);
            speed = 900;
            for (const Thermal& t : thermals) {
                const double d = std::abs(u - t.centre) / (t.width / 2);
                if (d < 1) {
                    const double w = 1 - d * d;
                    const double phase = 2 * Pi * k / t.circle;
                    h += 25 * w * std::sin(phase);
                    speed -= 160 * w;
                    speed += 60 * w * std::cos(phase);
                    turn = 0.7 * w;
                    elevator = 150 + 10 * w;
                }
            }
        } else if (u < LandedAt) {
            const double x = (u - FinalStart) / (LandedAt - FinalStart);
            h = Ground + (finalHeight - Ground) * (1 - smoothstep(x));
            speed = x < 0.85 ? 1100 : 1100 * (1 - x) / 0.15;
            elevator = x < 0.85 ? 146 : 160;
        } else {
            h = Ground;
            speed = 0;
        }
        // Slow drift of the air pressure plus sensor noise.
        drift += 0.02 * rng.gauss();
        drift = std::clamp(drift, -8.0, 8.0);
        h += drift + 3 * rng.gauss();
        if (speed > 0)
            speed += 12 * rng.gauss();
        else
            speed = std::abs(2 * rng.gauss());

        Sample& s = rec.samples[i];
        s.altitude = clamp12(h);
        s.speed = clamp12(speed);
        // The battery sags under the motor and slowly over the flight.
        const double load = throttle > 150 ? 120 : 0;
        s.ad2 = clamp12(battery - 380 * u - load + 4 * rng.gauss());
        s.rc[0] = clamp8(throttle + rng.gauss() * 0.5);
        s.rc[1] = clamp8(elevator + 3 * rng.gauss());
        s.rc[2] = clamp8(150 + 40 * turn + 4 * rng.gauss());
        s.rc[3] = clamp8(150 + 25 * turn + 2 * rng.gauss());
    }
    return rec;
}

} // namespace vlogger
