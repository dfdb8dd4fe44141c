// Totals of the flights a listing gives, by model and by day.

#include "logbook/Logbook.h"

#include <algorithm>
#include <functional>
#include <map>

namespace {

// Totals of rows grouped by a key, in the key's order.
std::vector<FlightTotal> totalsOf(const std::vector<FlightRow>& rows,
                                  const std::function<QString(const FlightRow&)>& keyOf) {
    // The mean is worked out only once all rows are in, so its sum and count are kept beside the
    // total.
    struct Sum {
        FlightTotal total;
        double heights = 0; // of the start heights there are, for their mean
        int withHeight = 0;
    };
    std::map<QString, Sum> byKey;
    for (const FlightRow& r : rows) {
        const QString key = keyOf(r);
        Sum& s = byKey[key];
        FlightTotal& t = s.total;
        t.key = key;
        ++t.flights;
        t.flightTime += r.duration;
        // The first value there is starts the maximum, not 0: gains of -3 and -5 give -3.
        if (r.gained) t.highestGain = std::max(t.highestGain.value_or(*r.gained), *r.gained);
        if (r.startHeight) {
            t.bestStartHeight =
                std::max(t.bestStartHeight.value_or(*r.startHeight), *r.startHeight);
            s.heights += *r.startHeight;
            ++s.withHeight;
        }
    }
    std::vector<FlightTotal> out;
    for (auto& [key, s] : byKey) {
        // Start heights of 120, none and 80 give 200 / 2 = 100; the flight without one does not
        // count.
        if (s.withHeight > 0) s.total.meanStartHeight = s.heights / s.withHeight;
        out.push_back(std::move(s.total));
    }
    return out;
}

} // namespace

std::vector<FlightTotal> totalsByModel(const std::vector<FlightRow>& rows) {
    std::vector<FlightTotal> out = totalsOf(rows, [](const FlightRow& r) { return r.model; });
    // Names that differ only in case stay separate groups, side by side in the map's order. The
    // empty key, flights without a model, comes first.
    std::stable_sort(out.begin(), out.end(), [](const FlightTotal& a, const FlightTotal& b) {
        return QString::compare(a.key, b.key, Qt::CaseInsensitive) < 0;
    });
    return out;
}

std::vector<FlightTotal> totalsByDay(const std::vector<FlightRow>& rows) {
    std::vector<FlightTotal> out =
        totalsOf(rows, [](const FlightRow& r) { return r.when.date().toString(Qt::ISODate); });
    // ISO dates sort as text in the order of time, so reversing puts the newest day first and
    // flights without a valid date last.
    std::reverse(out.begin(), out.end());
    return out;
}
