/*
 * Holds the two curve modes, each on while its folder is set, with the store they share and the
 * memos of curves and profiles. curva_v2 takes the folder, gives up inside a fine pass, loads or
 * recalls the curve and refuses versions below 2. One mutex guards the shared state, while the
 * fine-pass flag belongs to each thread. Both switches empty the memos, since curves are
 * remembered by file key and not by data folder.
 */
#include "quibrano/curvas_modo.h"

#include <mutex>
#include <stdexcept>

#include "config/video.h"
#include "quibrano/cajas_personas.h"

namespace quibrano {
namespace {

struct Estado {
  std::mutex m;
  std::shared_ptr<AlmacenCurvas> almacen;
  std::optional<std::string> curvas_dir, armado_dir;
  std::map<std::string, CurvaPtr> curvas_mem;
  std::map<ClaveVentana, PerfilPtr> curva_cache;
};

Estado& estado() {
  static auto* e = new Estado;
  return *e;
}

thread_local bool t_fina = false;

std::optional<std::string> texto(const std::optional<std::string>& d) {
  if (d && !d->empty()) return d;
  return std::nullopt;
}

// A switch's store: a mode turned on with one makes it the modes' store; both off, none.
void tomar_almacen(Estado& e, std::shared_ptr<AlmacenCurvas> almacen, bool encendido) {
  // Call with e.m held and after the mode's folder was updated, because the second test reads both
  // folders: switching one mode off keeps the store while the other is still on.
  if (encendido && almacen) e.almacen = std::move(almacen);
  if (!e.curvas_dir && !e.armado_dir) e.almacen = nullptr;
}

std::shared_ptr<AlmacenCurvas> almacen_de_los_modos() {
  auto& e = estado();
  std::lock_guard g(e.m);
  if (!e.almacen) throw std::runtime_error("el almacén de curvas no está cargado");
  // The caller gets shared ownership, so a store replaced by a switch stays alive until the
  // running call ends.
  return e.almacen;
}

}  // namespace

void usar_curvas(const std::optional<std::string>& data_folder, std::shared_ptr<AlmacenCurvas> almacen) {
  auto& e = estado();
  std::lock_guard g(e.m);
  pb_idx_reiniciar();
  e.curvas_dir = texto(data_folder);
  tomar_almacen(e, std::move(almacen), e.curvas_dir.has_value());
  e.curvas_mem.clear();
  e.curva_cache.clear();
}

void armado_desde_curvas(const std::optional<std::string>& data_folder, std::shared_ptr<AlmacenCurvas> almacen) {
  auto& e = estado();
  std::lock_guard g(e.m);
  e.armado_dir = texto(data_folder);
  tomar_almacen(e, std::move(almacen), e.armado_dir.has_value());
  e.curvas_mem.clear();
  e.curva_cache.clear();
  pers_mem_vaciar();
}

Perfil perfil_de_curva(const Curva& c, double start, double end) {
  return almacen_de_los_modos()->perfil_desde_curva(c, start, end);
}

std::optional<std::string> curvas_dir() {
  auto& e = estado();
  std::lock_guard g(e.m);
  return e.curvas_dir;
}

std::optional<std::string> armado_dir() {
  auto& e = estado();
  std::lock_guard g(e.m);
  return e.armado_dir;
}

CurvaPtr _curvas_mem_cargar(const std::string& fk, const std::string& carpeta, const std::string& video_file) {
  auto& e = estado();
  {
    std::lock_guard g(e.m);
    // A stored nullptr is a hit too, so a file without a curve is not asked for again until a
    // switch clears the memo.
    if (auto it = e.curvas_mem.find(fk); it != e.curvas_mem.end()) return it->second;
  }
  // Loaded outside the lock; whichever loader stores first fills the entry.
  CurvaPtr c = almacen_de_los_modos()->cargar_curva(carpeta, video_file, std::nullopt);
  std::lock_guard g(e.m);
  return e.curvas_mem.try_emplace(fk, std::move(c)).first->second;
}

CurvaPtr curva_v2(const std::string& video_file) {
  const auto dir = armado_dir();
  // In a fine pass _grilla_personas therefore finds no grid, and person lookups go on to the cache
  // or a measurement.
  if (!dir || t_fina) return nullptr;
  CurvaPtr c = _curvas_mem_cargar(wp_file_key(video_file), *dir, video_file);
  if (!c || c->version() < 2) return nullptr;
  return c;
}

PerfilPtr wp_curva_cache_buscar(const ClaveVentana& k) {
  auto& e = estado();
  std::lock_guard g(e.m);
  auto it = e.curva_cache.find(k);
  return it == e.curva_cache.end() ? nullptr : it->second;
}

void _wp_curva_cache_guardar(const ClaveVentana& k, PerfilPtr p) {
  auto& e = estado();
  std::lock_guard g(e.m);
  e.curva_cache[k] = std::move(p);
}

struct PasadaFina::Aperturas {
  config::AperturasComo como{"pasada fina"};
};

// The earlier flag is kept so that ending a nested pass leaves the outer one active.
PasadaFina::PasadaFina() : antes_(t_fina) {
  t_fina = true;
  aperturas_ = std::make_unique<Aperturas>();
}

PasadaFina::~PasadaFina() {
  aperturas_.reset();
  t_fina = antes_;
}

bool en_pasada_fina() { return t_fina; }

}  // namespace quibrano
