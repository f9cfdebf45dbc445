/*
 * Reads ISO 8601 texts and turns them into seconds since 1970. leer_iso8601 keeps the time as
 * written, in whole microseconds, with the offset beside it if the text has one; segundos_de then
 * subtracts that offset or, without one, applies the machine's zone. segundos_en_zona does the
 * same for a named zone. Arithmetic stays in integers until a_segundos, so the fraction is not
 * worn away by intermediate steps.
 */
#include "relojes/fechas.h"

#include <date/date.h>
#include <date/tz.h>

#include <cctype>
#include <cstdlib>

namespace relojes {

namespace {

bool digitos(std::string_view s, size_t i, size_t n) {
  // The length check lets callers test a position past the end of a short text and simply get
  // false.
  if (i + n > s.size()) return false;
  for (size_t k = i; k < i + n; ++k)
    if (!std::isdigit(static_cast<unsigned char>(s[k]))) return false;
  return true;
}

// Does not check its input: digitos() must have accepted the same range first.
int numero(std::string_view s, size_t i, size_t n) {
  int v = 0;
  for (size_t k = i; k < i + n; ++k) v = v * 10 + (s[k] - '0');
  return v;
}

// "HH[:MM[:SS[.f]]]" or "HH[MM[SS[.f]]]"; the whole text must be used.
std::optional<std::int64_t> leer_hora(std::string_view t) {
  if (!digitos(t, 0, 2)) return std::nullopt;
  int h = numero(t, 0, 2), m = 0, s = 0;
  std::int64_t micros = 0;
  size_t i = 2;
  // The character after the hour fixes the style for the rest, so mixtures such as "12:3045" and
  // "1230:45" are refused.
  const bool con_dos_puntos = t.size() > 2 && t[2] == ':';
  auto campo = [&](int& destino) {
    if (con_dos_puntos) {
      if (i >= t.size() || t[i] != ':') return false;
      ++i;
    }
    if (!digitos(t, i, 2)) return false;
    destino = numero(t, i, 2);
    i += 2;
    return true;
  };
  if (i < t.size()) {
    if (!campo(m)) return std::nullopt;
    if (i < t.size()) {
      if (!campo(s)) return std::nullopt;
      if (i < t.size()) {
        if (t[i] != '.' && t[i] != ',') return std::nullopt;
        ++i;
        size_t ini = i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
        if (i == ini || i != t.size()) return std::nullopt;
        // Digits past the sixth are cut, not rounded, and short fractions are padded: ".5" gives
        // 500000 and ".1234567" gives 123456.
        std::string frac(t.substr(ini, std::min<size_t>(6, i - ini)));
        while (frac.size() < 6) frac += '0';
        micros = std::atoll(frac.c_str());
      }
    }
  }
  // Hour 24 and second 60 are refused too.
  if (h > 23 || m > 59 || s > 59) return std::nullopt;
  return ((static_cast<std::int64_t>(h) * 60 + m) * 60 + s) * 1000000 + micros;
}

// "±HH", "±HHMM", "±HH:MM", "±HH:MM:SS" (sign included) in seconds.
std::optional<std::int64_t> leer_desfase(std::string_view t) {
  if (t.empty() || (t[0] != '+' && t[0] != '-')) return std::nullopt;
  const int signo = t[0] == '-' ? -1 : 1;
  std::string_view r = t.substr(1);
  int h = 0, m = 0, s = 0;
  if (r.size() == 2 && digitos(r, 0, 2)) {
    h = numero(r, 0, 2);
  } else if (r.size() == 4 && digitos(r, 0, 4)) {
    h = numero(r, 0, 2);
    m = numero(r, 2, 2);
  } else if (r.size() == 5 && r[2] == ':' && digitos(r, 0, 2) && digitos(r, 3, 2)) {
    h = numero(r, 0, 2);
    m = numero(r, 3, 2);
  } else if (r.size() == 8 && r[2] == ':' && r[5] == ':' && digitos(r, 0, 2) && digitos(r, 3, 2) && digitos(r, 6, 2)) {
    h = numero(r, 0, 2);
    m = numero(r, 3, 2);
    s = numero(r, 6, 2);
  } else {
    return std::nullopt;
  }
  if (h > 23 || m > 59 || s > 59) return std::nullopt;
  // The sign covers the minutes and seconds as well: "-03:30" gives -12600.
  return signo * ((h * 60 + m) * 60 + s);
}

double a_segundos(std::int64_t micros) {
  return static_cast<double>(micros) / 1e6;
}

// Rounds down where C++ division rounds towards zero. For -1500000 microseconds it gives second
// -2, leaving a remainder of +500000, so times before 1970 split correctly.
std::int64_t piso_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

double segundos_con_zona(std::int64_t micros_locales, const date::time_zone* z) {
  const std::int64_t seg = piso_div(micros_locales, 1000000);
  const std::int64_t resto = micros_locales - seg * 1000000;
  date::local_seconds ls{std::chrono::seconds(seg)};
  // The zone is asked in whole seconds; the fraction is set aside in `resto` and added back at the
  // end.
  const date::local_info info = z->get_info(ls);
  // unique: its offset; skipped hour: the offset in force before the change; repeated hour: the
  // first occurrence. In all three `first` is the one to use.
  const std::int64_t desfase = info.first.offset.count();
  return a_segundos((seg - desfase) * 1000000 + resto);
}

}  // namespace

std::optional<FechaIso> leer_iso8601(std::string_view texto) {
  std::string_view t = texto;
  int anio, mes, dia;
  size_t i;
  if (digitos(t, 0, 4) && t.size() >= 10 && t[4] == '-' && t[7] == '-' && digitos(t, 5, 2) && digitos(t, 8, 2)) {
    anio = numero(t, 0, 4);
    mes = numero(t, 5, 2);
    dia = numero(t, 8, 2);
    i = 10;
  } else if (digitos(t, 0, 8)) {
    anio = numero(t, 0, 4);
    mes = numero(t, 4, 2);
    dia = numero(t, 6, 2);
    i = 8;
  } else {
    return std::nullopt;
  }
  const date::year_month_day ymd{date::year{anio}, date::month{static_cast<unsigned>(mes)},
                                 date::day{static_cast<unsigned>(dia)}};
  // ok() turns away dates that do not exist, such as 30 February.
  if (anio < 1 || !ymd.ok()) return std::nullopt;
  FechaIso f;
  std::int64_t micros_dia = 0;
  if (i < t.size()) {
    if (t[i] != 'T' && t[i] != ' ') return std::nullopt;
    std::string_view resto = t.substr(i + 1);
    // The date is already behind, so its hyphens cannot be taken for a sign. With no match, substr
    // takes the whole rest as the time.
    size_t corte = resto.find_first_of("+-Z");
    std::string_view hora = resto.substr(0, corte);
    auto h = leer_hora(hora);
    if (!h) return std::nullopt;
    micros_dia = *h;
    if (corte != std::string_view::npos) {
      std::string_view d = resto.substr(corte);
      if (d == "Z") {
        // Zero is a known offset, unlike an empty one, which sends segundos_de to the local zone.
        f.desfase_s = 0;
      } else {
        auto off = leer_desfase(d);
        if (!off) return std::nullopt;
        f.desfase_s = *off;
      }
    }
  }
  const std::int64_t dias = date::sys_days{ymd}.time_since_epoch().count();
  // 1970-01-02T00:00:01 gives 1 × 86400 s + 1 s = 86401000000 microseconds, still without any
  // offset applied.
  f.micros_locales = dias * 86400LL * 1000000LL + micros_dia;
  return f;
}

double segundos_en_zona(std::int64_t micros_locales, const std::string& zona) {
  std::string mayus = zona;
  for (auto& c : mayus) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // UTC in any letter case is answered without the zone database; other names are looked up as
  // written.
  if (mayus == "UTC") return a_segundos(micros_locales);
  const date::time_zone* z = nullptr;
  try {
    z = date::locate_zone(zona);
  } catch (const std::exception&) {
    throw ZonaDesconocida("zona horaria desconocida: '" + zona + "'");
  }
  return segundos_con_zona(micros_locales, z);
}

double segundos_en_zona_local(std::int64_t micros_locales) {
  const date::time_zone* z = nullptr;
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    // A leading colon is allowed in TZ and is not part of the zone name.
    std::string nombre = tz[0] == ':' ? tz + 1 : tz;
    try {
      z = date::locate_zone(nombre);
    } catch (const std::exception&) {
      // A TZ value that is not a known zone name falls through to the system's zone.
      z = nullptr;
    }
  }
  if (!z) {
    try {
      z = date::current_zone();
    } catch (const std::exception&) {
      // With no zone to be had, the written time counts as UTC instead of failing.
      return a_segundos(micros_locales);
    }
  }
  return segundos_con_zona(micros_locales, z);
}

double segundos_de(const FechaIso& f) {
  // The offset is what local time runs ahead of UTC, so it is subtracted: 12:00 at +02:00 is 10:00
  // UTC.
  if (f.desfase_s) return a_segundos(f.micros_locales - *f.desfase_s * 1000000);
  return segundos_en_zona_local(f.micros_locales);
}

}  // namespace relojes
