#include "plataforma/modulos.h"
#include "quibrano/perfil_ventana.h"

// A window's profile from what is stored (the version-2 curve, the profile table, the fast-mode
// curve); a span none of them serves is measured through the frame reader's entry.

namespace quibrano {
PerfilPtr _perfil_de_curva(const ClaveVentana& k, const std::string& video_file, double start, double end) {
  if (auto p = wp_curva_cache_buscar(k)) return p;
  const auto dir = curvas_dir();
  if (!dir) return nullptr;
  CurvaPtr c = _curvas_mem_cargar(k.archivo, *dir, video_file);
  if (!c) return nullptr;
  auto p = std::make_shared<const Perfil>(perfil_de_curva(*c, start, end));
  if (p->empty()) return nullptr;
  _wp_curva_cache_guardar(k, p);
  return p;
}

PerfilPtr window_profile(const std::string& video_file, double start, double end) {
  const ClaveVentana k = clave_ventana(video_file, start, end);
  if (CurvaPtr c = curva_v2(video_file)) {
    if (auto p = wp_curva_cache_buscar(k)) return p;
    auto p = std::make_shared<const Perfil>(perfil_de_curva(*c, start, end));
    _wp_curva_cache_guardar(k, p);
    auto guardado = wp_curva_cache_buscar(k);  // another thread's record for the key wins
    return guardado ? guardado : p;
  }
  if (auto p = wp_cache_buscar(k)) {
    if (en_pasada_fina()) _wp_fina_anotar(k);
    return p;
  }
  if (curvas_dir())
    if (auto p = _perfil_de_curva(k, video_file, start, end)) return p;
  return plataforma::entrada<FirmaMedidorVentana>("quibrano", "quibrano_medir_ventana")(k, video_file, start, end);
}

}  // namespace quibrano
