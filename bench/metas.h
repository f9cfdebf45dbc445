// The closing lines of the benchmarks: each measured ratio printed beside its goal, so a run of
// `make bench` reads as a list of goals met or missed. A goal is an upper bound ("≤ 2×") or a
// strict one ("< 100 MB"); a ratio that could not be measured prints as missing, never as met.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace banco {

struct Meta {
  double limite;
  bool estricta = false;  // "<" instead of "≤"
  const char* unidad = "×";
};

// Whether `valor` meets `meta` (a value that is not finite never does).
inline bool cumple(double valor, const Meta& meta) {
  if (!std::isfinite(valor)) return false;
  return meta.estricta ? valor < meta.limite : valor <= meta.limite;
}

// "<text>" padded, the value with its unit, the goal and whether it is met.
inline std::string linea_meta(const std::string& que, double valor, const Meta& meta) {
  char v[32], g[32];
  if (std::isfinite(valor))
    std::snprintf(v, sizeof v, "%.2f%s", valor, meta.unidad);
  else
    std::snprintf(v, sizeof v, "sin medir");
  std::snprintf(g, sizeof g, "%s %g%s", meta.estricta ? "<" : "≤", meta.limite, meta.unidad);
  char r[256];
  std::snprintf(r, sizeof r, "  %-44s %12s   meta %-10s %s", que.c_str(), v, g, cumple(valor, meta) ? "ok" : "NO");
  return r;
}

inline void meta(const std::string& que, double valor, const Meta& m) {
  std::printf("%s\n", linea_meta(que, valor, m).c_str());
  std::fflush(stdout);
}

}  // namespace banco
