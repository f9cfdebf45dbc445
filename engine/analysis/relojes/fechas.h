// Dates and times of camera metadata: ISO 8601 texts with or without a UTC offset, and wall times
// read in an IANA time zone (system tz database) with the first occurrence of a repeated hour and
// the offset before the change for a skipped one.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace relojes {

// A parsed ISO 8601 date and time: the wall time in microseconds since 1970-01-01T00:00 of the
// same calendar, and its UTC offset in seconds when the text carries one.
struct FechaIso {
  std::int64_t micros_locales = 0;
  std::optional<std::int64_t> desfase_s;
};

// Date "YYYY-MM-DD" (or "YYYYMMDD"), optionally followed by "T" or " " and a time "HH", "HH:MM",
// "HH:MM:SS" or "HH:MM:SS.f..." (basic forms without colons too; digits beyond the sixth of the
// fraction dropped), optionally followed by an offset "Z", "±HH", "±HHMM", "±HH:MM" or "±HH:MM:SS".
// nullopt when the text is not of that form or names an impossible date or time.
std::optional<FechaIso> leer_iso8601(std::string_view texto);

// The zone "assumed" for naive times: "UTC" in any letter case, or a zone of the tz database.
class ZonaDesconocida : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Seconds since the epoch of the wall time `micros_locales` read in zone `zona` (see above);
// throws ZonaDesconocida when the database has no such zone.
double segundos_en_zona(std::int64_t micros_locales, const std::string& zona);
// The same in the local zone of this machine (TZ when it names a zone, else the system's zone,
// else UTC).
double segundos_en_zona_local(std::int64_t micros_locales);

// Seconds since the epoch of a parsed date (its offset, else the local zone of this machine).
double segundos_de(const FechaIso& f);

}  // namespace relojes
