/*
 * Reads a clip once and lets the scene cuts, the curve, the quality series and the live view all
 * feed on that read. pasada_de_escenas obtains a reader, with OpenCV as the fallback, wraps it in
 * FlujoConGanchos, adds a hook for each consumer in use and drives them through detectar_escenas.
 * Settings and curves sit in one mutex-guarded process state, so preparar_pasada must run before
 * the reads meant to use its settings. The smaller functions work out inputs such as the copy's
 * destination and the view's turn.
 */
#include "ostrival/escenas_pasada.h"

#include <algorithm>
#include <sys/statvfs.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "ajustes_base/ajustes.h"
#include "eventos/canal.h"
#include "eventos/vista.h"
#include "filas/metraje.h"
#include "ostrival/analisis_archivos.h"
#include "ostrival/escenas_registro.h"
#include "ostrival/servicios.h"
#include "plataforma/espacio.h"
#include "plataforma/interrupcion.h"
#include "sellos/sellos.h"

namespace ostrival {

namespace {

struct Estado {
  std::mutex m;
  AjustesPasada ajustes;
  std::map<std::string, std::shared_ptr<CurvaPasada>> curvas;
};

Estado& estado() {
  static auto* e = new Estado;
  return *e;
}

double numero(const Json& meta, const char* k, double def = 0.0) {
  if (!meta.is_object() || !meta.contains(k) || !meta[k].is_number()) return def;
  return meta[k].get<double>();
}

long long entero(const Json& meta, const char* k, long long def = 0) {
  if (!meta.is_object() || !meta.contains(k) || !meta[k].is_number()) return def;
  return static_cast<long long>(meta[k].get<double>());
}

// `%` keeps the sign of the dividend, so -90 % 360 is -90; adding `m` and reducing again gives
// 270.
long long modulo(long long a, long long m) { return ((a % m) + m) % m; }

Json ultimas_marcas(const std::vector<long long>& cortes, double fps) {
  Json marcas = Json::array();
  // Only the latest 40 cuts are sent: with 55 cuts the loop starts at index 15. `fps` must not be
  // zero.
  const size_t desde = cortes.size() > 40 ? cortes.size() - 40 : 0;
  for (size_t i = desde; i < cortes.size(); ++i) marcas.push_back(redondear(static_cast<double>(cortes[i]) / fps, 1));
  return marcas;
}

}  // namespace

std::string carpeta_personas(const std::string& ruta, int rotacion) {
  // The hash is of the path text, not of the file's content, and the suffix gives the same clip a
  // different key at each rotation.
  return sellos::sha1_hex(ruta).substr(0, 16) + "|r" + std::to_string(rotacion);
}

void preparar_pasada(const AjustesPasada& ajustes) {
  std::lock_guard lk(estado().m);
  estado().ajustes = ajustes;
}

void reiniciar_pasada() {
  std::lock_guard lk(estado().m);
  estado().ajustes = AjustesPasada{};
  estado().curvas.clear();
}

AjustesPasada ajustes_pasada() {
  std::lock_guard lk(estado().m);
  // Returns a copy, so a caller keeps one consistent set of settings even if preparar_pasada
  // replaces them meanwhile.
  return estado().ajustes;
}

void guardar_curva(const std::string& ruta, std::shared_ptr<CurvaPasada> curva) {
  std::lock_guard lk(estado().m);
  estado().curvas[ruta] = std::move(curva);
}

std::shared_ptr<CurvaPasada> curva_de(const std::string& ruta) {
  std::lock_guard lk(estado().m);
  auto it = estado().curvas.find(ruta);
  return it == estado().curvas.end() ? nullptr : it->second;
}

std::map<std::string, std::shared_ptr<CurvaPasada>> curvas() {
  std::lock_guard lk(estado().m);
  // The map is a snapshot, but its pointers still share the stored curves.
  return estado().curvas;
}

double _umbral_escenas() {
  return *config::numero("RUVO_ESCENAS_UMBRAL");
}

// Gives a destination only when a copy is wanted, does not exist yet and has room; otherwise
// nullopt lets the read go on without one. The folder is created last, so a refusal leaves nothing
// on disk.
std::optional<fs::path> _proxy_de_la_pasada(const fs::path& video_path, const Json& meta) {
  const AjustesPasada a = ajustes_pasada();
  if (!a.proxies || a.proxies->empty()) return std::nullopt;
  if (entero(meta, "rot_flag") != 0) return std::nullopt;
  if (ajustes_escenas().borrador) return std::nullopt;
  const ServiciosVisor visor = a.servicios ? a.servicios->visor : ServiciosVisor{};
  const long long giro = static_cast<long long>(filas::Metadatos(meta).rotacion().value_or(0.0));
  const std::string ruta = video_path.string();
  // A light file the viewer plays as it is needs no copy.
  if (visor.liviano && visor.tec && visor.abre && visor.liviano(visor.tec(ruta), giro) && visor.abre(ruta))
    return std::nullopt;
  if (!visor.clave) return std::nullopt;
  const fs::path d = *a.proxies;
  const fs::path destino = d / (visor.clave(ruta, giro) + ".mp4");
  std::error_code ec;
  if (fs::exists(destino, ec)) return std::nullopt;
  // Space is asked of the parent because the folder itself may not exist yet; a bare relative name
  // has an empty parent, hence the current directory.
  fs::path base = d.parent_path();
  if (base.empty()) base = ".";
  struct statvfs st {};
  if (::statvfs(base.c_str(), &st) != 0)
    throw std::system_error(errno, std::generic_category(), "espacio libre de " + base.string());
  // Available blocks are counted in units of `f_frsize`: 480000 blocks of 4096 bytes are
  // 1966080000 bytes, just under the limit, so no copy is made.
  const double libre = static_cast<double>(st.f_bavail) * static_cast<double>(st.f_frsize);
  if (libre < 2000000000.0) return std::nullopt;
  fs::create_directories(d);
  return destino;
}

int giro_vista(const Json& meta, int alto_cuadro, int ancho_cuadro) {
  // True when the frame and the metadata disagree on portrait against landscape; only then is the
  // stored `rot_flag` added to the turn. A square counts as not portrait.
  const bool miente = (alto_cuadro > ancho_cuadro) != (numero(meta, "height") > numero(meta, "width"));
  const long long g = (miente ? entero(meta, "rot_flag") : 0) + static_cast<long long>(filas::Metadatos(meta).rotacion().value_or(0.0)) + 180;
  // Brings the turn into -180 to 179: 270 arrives here as 450, leaves 90 after the modulo and ends
  // as -90, while 180 becomes -180.
  return static_cast<int>(modulo(g, 360) - 180);
}

std::unique_ptr<pasada::LecturaChica> abrir_lectura_unica(const fs::path& video_path, const Json& meta,
                                                          std::optional<pasada::Decodificacion> hw) {
  if (!pasada::activa()) return nullptr;
  const std::string ruta = video_path.string();
  const double fps_meta = filas::Metadatos(meta).fps().value_or(0.0);
  const int rot = static_cast<int>(filas::Metadatos(meta).rotacion().value_or(0.0));
  const std::optional<fs::path> proxy = _proxy_de_la_pasada(video_path, meta);
  // Stays empty when the settings hold no thread count for this clip.
  std::optional<int> hilos;
  const AjustesPasada a = ajustes_pasada();
  if (auto it = a.hilos.find(ruta); it != a.hilos.end()) hilos = it->second;
  return std::make_unique<pasada::LecturaChica>(ruta, fps_meta, entero(meta, "frame_count"), rot, hw, proxy, hilos,
                                                a.servicios ? a.servicios->lectura : pasada::ServiciosLectura{});
}

ResultadoPasada pasada_de_escenas(const fs::path& video_path, const Json& meta,
                                  std::optional<pasada::Decodificacion> hw, bool unica,
                                  std::unique_ptr<pasada::LecturaChica> abierta) {
  ResultadoPasada r;
  const std::string ruta = video_path.string();
  const std::string nombre = video_path.filename().string();
  const double fps_meta = filas::Metadatos(meta).fps().value_or(0.0);
  const int rot = static_cast<int>(filas::Metadatos(meta).rotacion().value_or(0.0));

  if (pasada::activa() && unica) {
    try {
      auto lc = abierta ? std::move(abierta) : abrir_lectura_unica(video_path, meta, hw);
      // Taken before the move, which leaves the object where it is. `r.video` owns the reader, so
      // this pointer is valid only as long as that does.
      r.unica = lc.get();
      r.video = std::move(lc);
    } catch (const std::exception& e) {
      // An interruption must leave the function, not be mistaken for a reader that could not open.
      plataforma::relanzar_interrupcion();
      // Memory or a thread that ran out is the run's failure: the other reader, short of them as
      // well, would end early as at the clip's end and find fewer scenes.
      plataforma::relanzar_agotado();
      tprint("    [Lectura] " + nombre + ": sin lectura única (" + e.what() + "); OpenCV");
      r.unica = nullptr;
      r.video.reset();
    }
  }
  // From here `unica` tells which reader was obtained, not which was requested; a null result from
  // abrir_lectura_unica also leads to OpenCV.
  unica = r.unica != nullptr;
  if (!unica) r.video = std::make_unique<FlujoOpenCV>(ruta);
  pasada::FlujoVideo& base = *r.video;
  pasada::LecturaChica* lc = r.unica;
  FlujoConGanchos flujo(base);

  // The curve.
  const AjustesPasada a = ajustes_pasada();
  if (a.paso && *a.paso != 0) {
    if (const FabricaCurva fabrica = a.servicios ? a.servicios->curvas.fabrica : FabricaCurva{}) {
      try {
        // The people setting is passed on only with the single reader.
        r.pasada = fabrica(ruta, *a.paso, rot, unica, unica ? a.personas : std::nullopt);
      } catch (const std::exception& e) {
        plataforma::relanzar_interrupcion();
        // A curve that cannot be built is logged and dropped, and the scenes are still detected
        // without it.
        log_fallo(e);
        r.pasada.reset();
      }
    }
  }
  if (r.pasada && r.pasada->ok) {
    CurvaPasada* curva = r.pasada.get();
    // The curve reads the thumbnails of its grid's frames: the reader makes those ahead.
    if (lc && std::is_sorted(curva->idx.begin(), curva->idx.end())) {
      // The binary search needs the ascending order checked above; with an unsorted grid nothing
      // is requested ahead. The lambda holds its own copy of the indices, so it does not depend on
      // the curve's lifetime.
      lc->pedir_miniaturas([idx = curva->idx](long long n) { return std::binary_search(idx.begin(), idx.end(), n); });
      // And the views it keeps, on the reader's threads rather than this one.
      if (auto v = curva->vistas(); !v.empty())
        lc->pedir_vistas([v = std::move(v)](long long n) { return std::binary_search(v.begin(), v.end(), n); });
    }
    // The raw pointer and the reference stay valid because `flujo` is local and `r` holds both the
    // curve and the reader while it runs.
    flujo.agregar([curva, &base, lc](const pasada::ResultadoLectura& l) {
      if (!l.ok) return;
      if (l.cuadro.empty()) {
        // A delivered read without an image marks the curve as unusable, and terminar is called
        // only on a curve that is still ok.
        curva->ok = false;
        return;
      }
      curva->cuadro(l.cuadro, base.position_ms(), lc);
    });
  }

  // The quality series.
  if (unica && _calidad_en_pasada() && entero(meta, "rot_flag") == 0) {
    // Requires the single reader because the hook below takes its measurements from `lc->calidad`,
    // and `lc` is null with OpenCV.
    r.serie = std::make_shared<SerieCalidad>(fps_meta, std::nullopt, std::nullopt, ajustes_escenas().hilos_caras);
    SerieCalidad* serie = r.serie.get();
    flujo.agregar([serie, lc](const pasada::ResultadoLectura& l) {
      if (l.ok && !l.cuadro.empty()) serie->cuadro(lc->calidad);
    });
  }

  // The fallback of 25 keeps the divisions into seconds below from dividing by zero.
  const double fps_vista = fps_meta > 0 ? fps_meta : 25.0;
  const double duracion = redondear(filas::Metadatos(meta).duracion().value_or(0.0), 1);
  std::vector<long long> cortes;

  // Live view of the frames being read.
  if (eventos::activo()) {
    // Added last, so it runs after the curve and the series. It also runs before the detector
    // judges the frame, so `cortes` holds only the cuts of earlier frames.
    flujo.agregar([&, lc](const pasada::ResultadoLectura& l) {
      if (!l.ok || l.cuadro.empty()) return;
      const bool seguido = eventos::quiere_vista() && eventos::seguir(ruta);
      if (!seguido && !eventos::quiere_mosaico(ruta)) return;
      const int giro = giro_vista(meta, l.cuadro.rows, l.cuadro.cols);
      Json campos = {{"archivo", nombre},
                     {"ruta", ruta},
                     {"rot", rot},
                     {"t", redondear(static_cast<double>(base.frame_number()) / fps_vista, 2)},
                     {"cortes", cortes.size()},
                     {"duracion", duracion}};
      // The view is made only for the frames shown.
      const cv::Mat& imagen = lc ? lc->vista() : l.cuadro;
      if (seguido) {
        campos["marcas"] = ultimas_marcas(cortes, fps_vista);
        eventos::vista(imagen, giro, std::nullopt, campos);
      } else {
        eventos::vista_mosaico(imagen, ruta, giro, std::nullopt, campos);
      }
    });
  }

  AlCortar al_cortar;
  if (eventos::activo()) {
    al_cortar = [&, lc](const cv::Mat& cuadro, long long n) {
      // Recorded before asking whether a view is wanted, so the marks and counts stay complete
      // when viewing starts midway. The list is filled only while events are active.
      cortes.push_back(n);
      if (!eventos::quiere_vista()) return;
      const cv::Mat& imagen = lc ? lc->vista() : cuadro;
      eventos::vista(imagen, rot, std::nullopt,
                     {{"archivo", nombre},
                      {"ruta", ruta},
                      {"rot", rot},
                      {"t", redondear(static_cast<double>(n) / fps_vista, 1)},
                      {"cortes", cortes.size()},
                      {"duracion", duracion},
                      {"marcas", ultimas_marcas(cortes, fps_vista)}});
    };
  }

  // The series counts faces only at the frames its scenes pick: each cut ends a scene.
  if (r.serie) {
    r.serie->esperar_escenas(ajustes_escenas().espera_caras, filas::Metadatos(meta).duracion().value_or(0.0));
    if (a.espera) r.serie->esperar_en(*a.espera);
    // Wraps the earlier callback instead of replacing it, so the live view still hears of each
    // cut. `inicio` lives inside the lambda and carries the current scene's start from one cut to
    // the next.
    al_cortar = [serie = r.serie.get(), &flujo, inicio = 0LL, antes = std::move(al_cortar)](const cv::Mat& cuadro,
                                                                                          long long n) mutable {
      const double fps = flujo.frame_rate();
      // The series' hook has already seen the cut frame, which belongs to the next scene, hence
      // the minus one: for a cut at frame 40, 41 frames have been seen and 40 belong to the scene.
      serie->fin_de_escena(Tiempo{inicio, fps}.segundos(), Tiempo{n, fps}.segundos(), serie->cuadros() - 1);
      inicio = n;
      if (antes) antes(cuadro, n);
    };
  }

  const double umbral = _umbral_escenas();
  ResultadoCortes rc = detectar_escenas(flujo, umbral, al_cortar);
  if (r.pasada && r.pasada->ok) r.pasada->terminar();
  if (r.serie) {
    // No cut closes the last scene, so it is reported here, with the full frame count. Without
    // cuts the list is empty and no scene is reported.
    if (!rc.escenas.empty())
      r.serie->fin_de_escena(rc.escenas.back().first.segundos(), rc.escenas.back().second.segundos(), r.serie->cuadros());
    // Must follow the last fin_de_escena, so that the final scene is known before the faces are
    // finished.
    r.serie->terminar_caras();
  }
  r.scene_list = std::move(rc.escenas);
  r.cortes = std::move(cortes);
  return r;
}

}  // namespace ostrival
