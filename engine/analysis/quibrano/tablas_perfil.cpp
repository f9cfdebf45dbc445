/*
 * Builds the keys that identify a video file and a time window, and keeps the profiles measured
 * for those windows in one process-wide table. A map finds an entry's position in a vector that
 * preserves the order of arrival. Functions that touch the table hold its lock for their whole
 * body, so a snapshot sees entries and fine set at the same moment.
 */
#include "quibrano/tablas_perfil.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "medios/rotaciones.h"
#include "quibrano/numeros.h"

namespace quibrano {
namespace {

struct Tablas {
  std::mutex m;
  // Positions in `orden`. They stay valid because entries are never removed singly: both are
  // cleared together.
  std::map<ClaveVentana, size_t> indice;
  std::vector<std::pair<ClaveVentana, PerfilPtr>> orden;
  std::set<ClaveVentana> fina;
  bool sucio = false;
};

Tablas& tablas() {
  static auto* t = new Tablas;  // never destroyed: worker threads may still use it at exit
  return *t;
}

}  // namespace

std::string wp_file_key(const std::string& video_file) {
  std::string clave = std::filesystem::path(video_file).filename().string();
  struct stat st{};
  if (::stat(video_file.c_str(), &st) == 0)
    clave += "|" + std::to_string(static_cast<long long>(st.st_mtim.tv_sec)) + "|" +
             std::to_string(static_cast<long long>(st.st_size));
  const auto rot = medios::ROTATIONS();
  // Looked up by the path as passed, though the key holds just the file name; no entry counts as
  // 0.
  auto it = rot.find(video_file);
  return clave + "|r" + std::to_string(it == rot.end() ? 0 : it->second);
}

ClaveVentana clave_ventana(const std::string& video_file, double start, double end) {
  return {wp_file_key(video_file), redondear(start, 2), redondear(end, 2)};
}

PerfilPtr wp_cache_buscar(const ClaveVentana& k) {
  auto& t = tablas();
  std::lock_guard g(t.m);
  auto it = t.indice.find(k);
  return it == t.indice.end() ? nullptr : t.orden[it->second].second;
}

void wp_cache_guardar(const ClaveVentana& k, PerfilPtr p, bool medido) {
  auto& t = tablas();
  std::lock_guard g(t.m);
  // The current size is the position a new entry is about to take.
  auto [it, nuevo] = t.indice.try_emplace(k, t.orden.size());
  if (nuevo)
    t.orden.emplace_back(k, std::move(p));
  else
    t.orden[it->second].second = std::move(p);
  // Raised here, never lowered: a later unmeasured store must not hide an earlier measured one.
  if (medido) t.sucio = true;
}

void _wp_fina_anotar(const ClaveVentana& k) {
  auto& t = tablas();
  std::lock_guard g(t.m);
  t.fina.insert(k);
}

bool _wp_disk_dirty() {
  auto& t = tablas();
  std::lock_guard g(t.m);
  return t.sucio;
}

InstantaneaPerfiles wp_instantanea() {
  auto& t = tablas();
  std::lock_guard g(t.m);
  return {t.orden, t.fina};
}

void wp_reiniciar() {
  auto& t = tablas();
  std::lock_guard g(t.m);
  t.indice.clear();
  t.orden.clear();
  t.fina.clear();
  t.sucio = false;
}

}  // namespace quibrano
