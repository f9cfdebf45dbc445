/*
 * Keeps on disk what one read of a clip measured, so that an interrupted analysis can go on
 * without reading the clip again. Saving takes the curve and the quality series from memory,
 * writes them as one archive and then copies the view folder beside it; loading compares the
 * archive's stamp with the file as it is now and puts both back in memory. The views can be copied
 * back only once the curve is in memory, because its rotation names their destination. Archive and
 * view copy are built under temporary names and then moved into place.
 */
#include "ostrival/analisis_pasada.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <system_error>

#include "filas/curvas.h"
#include "herramientas/herramientas.h"
#include "ostrival/analisis_archivos.h"
#include "ostrival/curvas_almacen.h"
#include "ostrival/escenas_pasada.h"
#include "ostrival/escenas_video.h"
#include "ostrival/servicios.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"
#include "sellos/sellos.h"

namespace ostrival {

namespace npz = herramientas::npz;

namespace {

// f_bavail counts the blocks open to ordinary users and f_frsize is the size of one: 500000 blocks
// of 4096 bytes give 2048000000, just over LIBRE_PARA_VISTAS. A non-empty `f` replaces the system
// call.
std::uintmax_t libre_en(const fs::path& carpeta, const EspacioLibre& f) {
  if (f) return f(carpeta);
  struct statvfs st {};
  if (::statvfs(carpeta.c_str(), &st) != 0)
    throw fs::filesystem_error("statvfs", carpeta, std::error_code(errno, std::generic_category()));
  return static_cast<std::uintmax_t>(st.f_bavail) * st.f_frsize;
}

std::string nombre_de(const std::string& vp) { return fs::path(vp).filename().string(); }

std::string causa(const std::exception& e) { return herramientas::tipo_error(e) + ": " + e.what(); }

// The reference points into `e`, so it must not outlive it. An absent name throws, which
// _pasada_cargar turns into a fresh measurement.
const npz::Arreglo& entrada(const npz::Entradas& e, const std::string& nombre) {
  const npz::Arreglo* a = npz::buscar(e, nombre);
  if (!a) throw std::out_of_range("falta la entrada '" + nombre + "'");
  return *a;
}

// The view folder without a trailing separator, so its last component is its name.
fs::path sin_barra(fs::path p) {
  while (!p.empty() && p.filename().empty() && p != p.root_path()) p = p.parent_path();
  return p;
}

}  // namespace

npz::Entradas volcado_serie(const SerieCalidad& s) {
  const VolcadoSerie z = s.volcado();
  // Counts with frames left uncounted go under their own name, which a reader that expects every
  // frame counted does not know: it measures the clip again instead of reading -1 as a count.
  const bool todas = std::all_of(z.caras.begin(), z.caras.end(), [](int c) { return c >= 0; });
  // mov is one flat vector, so its rows and columns travel as the array's shape, where
  // serie_de_volcado finds them again.
  return {{filas::curvas::kFps, npz::Arreglo::escalar(z.fps)},
          {"blur", npz::Arreglo::de(z.blur)},
          {"brillo", npz::Arreglo::de(z.brillo)},
          {todas ? "caras" : "caras_sel", npz::Arreglo::de(std::vector<std::int32_t>(z.caras.begin(), z.caras.end()))},
          {"mov", npz::Arreglo::de(z.mov, {z.filas, z.columnas})}};
}

SerieCalidad serie_de_volcado(const npz::Entradas& e) {
  VolcadoSerie z;
  z.fps = entrada(e, filas::curvas::kFps).real();
  z.blur = entrada(e, "blur").como<double>();
  z.brillo = entrada(e, "brillo").como<double>();
  const npz::Arreglo* sel = npz::buscar(e, "caras_sel");
  const auto caras = (sel ? *sel : entrada(e, "caras")).como<std::int32_t>();
  z.caras.assign(caras.begin(), caras.end());
  const npz::Arreglo& mov = entrada(e, "mov");
  if (mov.forma().size() != 2) throw std::invalid_argument("s_mov no tiene dos dimensiones");
  z.filas = mov.forma()[0];
  z.columnas = mov.forma()[1];
  z.mov = mov.como<float>();
  return SerieCalidad::de_volcado(z);
}

fs::path _pasada_ruta(const fs::path& output_dir, const std::string& vp) {
  return output_dir / CARPETA_PASADA / (sellos::sha1_hex(vp) + ".npz");
}

void _pasada_guardar(const fs::path& output_dir, const std::string& vp, const EspacioLibre& libre) {
  const std::shared_ptr<CurvaPasada> p = curva_de(vp);
  const std::shared_ptr<const SerieCalidad> s = serie_de(vp);
  try {
    npz::Entradas entradas;
    // A curve that is not both ok and confiar is left out, so a later run measures it again. The
    // prefixes keep curve and series names apart in one archive and let _pasada_cargar split them.
    if (p && p->ok && p->confiar)
      for (auto& [k, a] : p->volcado()) entradas.emplace_back("c_" + k, std::move(a));
    if (s)
      for (auto& [k, a] : volcado_serie(*s)) entradas.emplace_back("s_" + k, std::move(a));
    // Nothing measured: no folder, archive or view copy is made.
    if (entradas.empty()) return;

    const fs::path archivo = _pasada_ruta(output_dir, vp);
    fs::create_directory(archivo.parent_path());
    const Json sello = _sello(vp);
    if (sello.empty())
      throw fs::filesystem_error("stat", fs::path(vp), std::make_error_code(std::errc::no_such_file_or_directory));
    npz::Entradas todo = {{"mtime", npz::Arreglo::escalar(sello["mtime"].get<double>())},
                          {"size", npz::Arreglo::escalar(static_cast<std::int64_t>(sello["size"].get<long long>()))}};
    for (auto& x : entradas) todo.push_back(std::move(x));
    // Written beside the target and then moved over it, so a stop halfway leaves no half-written
    // archive under the final name.
    const fs::path tmp = fs::path(archivo).replace_extension(".tmp");
    npz::escribir(tmp, todo);
    plataforma::reemplazar(tmp, archivo);

    // The views, whether or not the curve itself was kept.
    if (!p || !p->personas) return;
    const fs::path origen = sin_barra(*p->personas);
    std::error_code ec;
    if (!fs::is_directory(origen, ec)) return;
    if (libre_en(output_dir, libre) < LIBRE_PARA_VISTAS) return;
    const fs::path destino = fs::path(archivo).replace_extension("");
    const fs::path vtmp = fs::path(archivo).replace_extension(".vtmp");
    fs::remove_all(vtmp, ec);
    fs::copy(origen, vtmp, fs::copy_options::recursive);
    // An empty file carrying the source folder's name; the copy itself is named by the hash, which
    // would lose it.
    std::ofstream marca(vtmp / origen.filename());
    if (!marca) throw fs::filesystem_error("open", vtmp / origen.filename(), std::error_code(errno, std::generic_category()));
    marca.close();
    // From here until the move there is no view folder, which _pasada_vistas takes as nothing
    // stored.
    fs::remove_all(destino, ec);
    plataforma::reemplazar(vtmp, destino);
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    tprint("  [Pasada] " + nombre_de(vp) + ": no se pudo guardar (" + causa(e) + ")");
  }
}

void _pasada_cargar(const fs::path& output_dir, const std::string& vp, const DeVolcadoCurva& rehacer) {
  try {
    npz::Entradas e;
    try {
      e = npz::leer(_pasada_ruta(output_dir, vp));
    } catch (const fs::filesystem_error& x) {
      // No archive is the ordinary case of a clip not yet saved and stays silent; other read
      // errors go to the outer handler, which logs them.
      if (x.code() == std::errc::no_such_file_or_directory) return;
      throw;
    }
    const double mtime = entrada(e, "mtime").real();
    const std::int64_t size = entrada(e, "size").entero();
    const Json sello = _sello(vp);
    // The time was stored as a double, so exact comparison holds for an untouched file; a
    // difference in time or size leaves the clip to be measured again.
    if (sello.empty() || mtime != sello["mtime"].get<double>() || size != sello["size"].get<long long>()) return;
    npz::Entradas curva, serie;
    for (const auto& [k, a] : e) {
      // rfind from position 0 tests the prefix: `s_blur` becomes `blur` in `serie`, while mtime
      // and size match neither and are dropped.
      if (k.rfind("c_", 0) == 0) curva.emplace_back(k.substr(2), a);
      else if (k.rfind("s_", 0) == 0) serie.emplace_back(k.substr(2), a);
    }
    if (!curva.empty()) {
      // Without the curve module the stored curve cannot be rebuilt: it is measured again.
      if (rehacer) {
        if (std::shared_ptr<CurvaPasada> c = rehacer(vp, curva)) guardar_curva(vp, std::move(c));
      }
    }
    if (!serie.empty()) guardar_serie(vp, std::make_shared<const SerieCalidad>(serie_de_volcado(serie)));
  } catch (const std::exception& x) {
    plataforma::relanzar_interrupcion();
    tprint("  [Pasada] " + nombre_de(vp) + ": no se pudo leer (" + causa(x) + "); se mide de nuevo");
  }
}

void _pasada_vistas(const fs::path& output_dir, const std::vector<std::string>& videos, const fs::path& carpeta) {
  for (const auto& vp : videos) {
    const fs::path guardadas = fs::path(_pasada_ruta(output_dir, vp)).replace_extension("");
    const std::shared_ptr<CurvaPasada> p = curva_de(vp);
    std::error_code ec;
    // Needs the clip's curve in memory, as _pasada_cargar leaves it: without one there is no
    // rotation to name the folder.
    if (!p || !fs::is_directory(guardadas, ec)) continue;
    try {
      const fs::path destino = carpeta / carpeta_personas(vp, p->rot);
      fs::create_directories(destino);
      fs::copy(guardadas, destino, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    } catch (const std::exception& e) {
      plataforma::relanzar_interrupcion();
      tprint("  [Pasada] " + nombre_de(vp) + ": sin su vista (" + causa(e) + "); se lee de nuevo");
    }
  }
}

void _pasada_borrar(const fs::path& output_dir, bool vistas, bool medido) {
  const fs::path carpeta = output_dir / CARPETA_PASADA;
  std::error_code ec;
  std::vector<fs::directory_entry> entradas;
  // Listed in full first, since deleting while the iterator walks makes what it returns next
  // uncertain. A missing folder gives an empty list.
  for (const auto& e : fs::directory_iterator(carpeta, ec)) entradas.push_back(e);
  for (const auto& e : entradas) {
    std::error_code ec2;
    if (e.is_directory(ec2)) {
      if (vistas) fs::remove_all(e.path(), ec2);
    } else if (medido) {
      fs::remove(e.path());  // an entry already gone is no error
    }
  }
  // Succeeds only on an empty folder; when one kind was kept, the error lands in `ec` and the
  // folder stays.
  fs::remove(carpeta, ec);
}

void piezas_pasada(Piezas& p) {
  p.pasada_guardar = [](const fs::path& salida, const std::string& ruta) { _pasada_guardar(salida, ruta); };
  p.pasada_cargar = [](const fs::path& salida, const std::string& ruta, const ServiciosAnalisis& s) {
    _pasada_cargar(salida, ruta, s.curvas.de_volcado);
  };
  // At the end of a finished analysis a leftover that cannot be deleted is only logged.
  p.pasada_borrar = [](const fs::path& salida, bool medido, bool vistas) {
    try {
      // The slot takes medido before vistas, the function the reverse; passing them straight
      // through would delete the wrong kind.
      _pasada_borrar(salida, vistas, medido);
    } catch (const std::exception& e) {
      plataforma::relanzar_interrupcion();
      tprint(std::string("  [Pasada] no se pudo borrar lo guardado de la lectura (") + causa(e) + ")");
    }
  };
}

}  // namespace ostrival
