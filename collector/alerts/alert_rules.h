// SPDX-License-Identifier: GPL-3.0-or-later
// The alert rules of a collector, read from a YAML file:
//
//   smtp: smtp://relay.example:25        # or smtps://user:password@host:465
//   from: dkq-collector@plant.example
//   rules:
//     - name: kocioł za gorący
//       uids: [1021]                     # or all
//       position: 1
//       above: 30.0                      # or below:, or both
//       for: 5s
//       notify: ["https://hooks.example/dkq", "mailto:dyzurny@plant.example"]
//     - name: obiekt milczy
//       uids: all
//       silent_after: 3 intervals        # or a duration: 10m
//
// Pure: text in, rules or the place and reason of the first fault out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dkq::collector {

// Bounds that keep a wrong file from taking the collector's memory.
inline constexpr std::size_t MaxAlertRules = 1000;
inline constexpr std::size_t MaxRuleUids = 10000;
inline constexpr std::size_t MaxRuleTargets = 16;
inline constexpr std::size_t MaxRuleNameBytes = 200;
inline constexpr std::size_t MaxAddressBytes = 2000;
// A data text of 4096 bytes holds at most this many values.
inline constexpr int MaxRulePosition = 2048;
inline constexpr std::int64_t MaxRuleDurationMs = std::int64_t{366} * 24 * 3600 * 1000;
inline constexpr double MaxSilentIntervals = 1000;

struct AlertRule {
    std::string name;
    bool allUids = false;
    std::vector<std::int32_t> uids;  // ascending, when not all
    // A rule on a value: the value at `position` (from 1) above `above` or
    // below `below` for at least forMs, by the readings' own times.
    int position = 0;
    std::optional<double> above, below;
    std::int64_t forMs = 0;
    // A rule on silence (position 0): no reading for silentMs, or for
    // silentIntervals of the site's usual interval.
    std::int64_t silentMs = 0;
    double silentIntervals = 0;
    // "http://...", "https://..." or "mailto:...".
    std::vector<std::string> notify;

    bool watches(std::int32_t uid) const;
    bool onSilence() const { return position == 0; }
};

struct AlertRules {
    std::string smtp;  // smtp:// or smtps:// with its user and password
    std::string from;
    std::vector<AlertRule> rules;
};

// Nothing, with `error` as "line 4, column 5: unknown key "abvoe"", when the
// text does not parse, names a key it does not know or gives a value that
// does not fit its key.
std::optional<AlertRules> readAlertRules(std::string_view text, std::string& error);

// "250ms", "5s", "10m", "2h", "1d": a whole count and its unit, at most
// MaxRuleDurationMs.
std::optional<std::int64_t> readDuration(std::string_view text);

}  // namespace dkq::collector
