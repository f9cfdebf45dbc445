/*
 * Keeps the project manifest on disk and turns its failures into catalogue errors. Reading goes
 * through `leer`, which checks the shape and fills in a missing name or video count. The setters
 * for keys, job record and job times each hand a small edit to `actualizar_manifiesto`, which
 * reads, edits and writes under the lock. What `leer` filled in is part of the object written
 * back, so the first update makes it permanent. `crear` instead builds a whole new object and
 * writes it itself.
 */
#include "proyecto/manifiesto.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "filas/manifiesto.h"
#include "filas/trabajos.h"
#include "herramientas/archivos.h"
#include "plataforma/archivos.h"
#include "plataforma/plataforma.h"
#include "proyecto/actualizar.h"
#include "proyecto/camaras.h"
#include "proyecto/comun.h"
#include "proyecto/discos.h"
#include "proyecto/metraje.h"
#include "proyecto/servicios.h"
#include "proyecto/solo.h"

namespace proyecto {

// The keys double as the list of accepted precisions: `crear` refuses a name that is not among
// them.
const Json& PASOS() {
  static const Json pasos = [] {
    Json j = Json::object();
    j["rapida"] = 0.2;
    j["normal"] = 0.1;
    j["fina"] = 0.05;
    return j;
  }();
  return pasos;
}

namespace {

// Python's Path(dir).name.
std::string nombre_de_carpeta(const fs::path& dir) {
  // Keeps the last real component, so a trailing slash does no harm: "/a/b/" gives "b". The root
  // alone gives an empty name.
  std::string ultimo;
  for (const auto& parte : dir) {
    std::string s = parte.string();
    if (s.empty() || s == "." || s == "/") continue;
    ultimo = s;
  }
  return ultimo;
}

long long contar_videos(const Json& camaras, const solo::CamarasSueltas& sueltas) {
  long long total = 0;
  for (const auto& c : camaras) {
    const fs::path carpeta = c.at("carpeta").get<std::string>();
    std::error_code ec;
    // A camera folder that is not there now adds nothing and raises no error, so the total covers
    // the folders present at the time of counting.
    if (!fs::is_directory(carpeta, ec)) continue;
    total += static_cast<long long>(_videos(carpeta, sueltas).size());
  }
  return total;
}

void escribir(const fs::path& dir, const Json& p) { herramientas::escribir_json(dir / ARCHIVO, p, herramientas::kFormaIndent2Utf8); }

eventos::ErrorMotor danado() { return eventos::ErrorMotor("proyecto_danado"); }

}  // namespace

std::vector<fs::path> _videos(const fs::path& carpeta, const solo::CamarasSueltas& sueltas) {
  return solo::filtrar(sueltas, carpeta, videos_de_carpeta(carpeta));
}

eventos::ErrorMotor sin_carpeta(const fs::path& dir, const Discos& discos) {
  // On Windows the disk is not asked about: a missing folder is reported as moved.
  if (plataforma::windows()) return eventos::ErrorMotor("proyecto_movido");
  return disco_desconectado(dir, discos) ? eventos::ErrorMotor("disco_proyecto") : eventos::ErrorMotor("proyecto_movido");
}

Json leer(const fs::path& dir, const Discos& discos) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw sin_carpeta(dir, discos);
  std::string texto;
  try {
    texto = plataforma::leer_bytes(dir / ARCHIVO, plataforma::kTopeManifiesto);
  } catch (const fs::filesystem_error& e) {
    // Only a missing file means there is no project here. Other system failures, such as a denied
    // permission, are rethrown as they came, so they are not mistaken for damage.
    if (e.code() == std::errc::no_such_file_or_directory) throw eventos::ErrorMotor("proyecto_inexistente");
    // A folder, a FIFO, a device or a file past any manifest's size in its place.
    if (plataforma::no_regular(e) || plataforma::demasiado_grande(e)) throw danado();
    throw;
  }
  if (!utf8_valido(texto)) throw danado();
  Json p;
  try {
    p = herramientas::cargar(texto);
  } catch (const herramientas::ErrorJson&) {
    throw danado();
  }
  if (!p.is_object()) throw danado();
  // Judged before the cameras, so a newer manifest whose cameras have another shape is still
  // reported as newer, not as damaged. With CONTRATO at 1, a 2 is refused as newer, a 1 passes,
  // and a text "1" is damaged. A manifest without the key is accepted.
  if (p.contains("contrato")) {
    const Json& c = p["contrato"];
    if (!c.is_number_integer()) throw danado();
    // Unsigned values are compared as unsigned: one past the signed range would otherwise turn
    // negative and pass as an old contract.
    if (c.is_number_unsigned() ? c.get<unsigned long long>() > static_cast<unsigned long long>(CONTRATO)
                               : c.get<long long>() > CONTRATO)
      throw eventos::ErrorMotor("proyecto_nuevo");
  }
  if (!p.contains("camaras") || !p["camaras"].is_array()) throw danado();
  for (const auto& c : p["camaras"]) {
    if (!c.is_object()) throw danado();
    if (!c.contains("carpeta") || !c["carpeta"].is_string()) throw danado();
    if (!c.contains("nombre") || !c["nombre"].is_string()) throw danado();
  }
  if (!p.contains("nombre")) p["nombre"] = nombre_de_carpeta(dir);
  // The chosen files of the loose-file cameras and of the recorder are read where a folder is
  // listed; a list that is not one of paths fails the read here already.
  const solo::CamarasSueltas sueltas = solo::camaras_sueltas(p["camaras"]);
  solo::audio_elegido(p);
  // Lists the camera folders on disk, which is why it is done only when the stored count is
  // missing.
  if (!p.contains("videos_total")) p["videos_total"] = contar_videos(p["camaras"], sueltas);
  return p;
}

Json crear(const fs::path& dir, const std::string& nombre, const std::vector<std::pair<std::string, std::string>>& camaras,
           const OpcionesCrear& o) {
  // The arguments are checked before the disk is touched, so a refused call leaves no folder
  // behind.
  if (!PASOS().contains(o.precision)) throw std::invalid_argument("precision: " + o.precision);
  std::vector<std::string> ajenas;
  if (o.solo.is_object()) {
    for (const auto& [carpeta, _] : o.solo.items()) {
      // Folders are compared as exact text: "/v/a/" does not match a camera given as "/v/a".
      bool es_camara = std::any_of(camaras.begin(), camaras.end(), [&](const auto& c) { return c.second == carpeta; });
      if (!es_camara) ajenas.push_back(carpeta);
    }
  }
  if (!ajenas.empty()) {
    std::sort(ajenas.begin(), ajenas.end());
    throw std::invalid_argument("--solo de carpetas que no son cámaras: " + lista_python(ajenas));
  }
  // An empty audio path counts as none, so a list of audio files beside it is refused.
  const bool con_audio = o.audio.has_value() && !o.audio->empty();
  if (!o.audio_archivos.empty() && !con_audio) throw std::invalid_argument("--audio-archivos sin --audio");

  Json previo = Json::array();
  std::error_code ec;
  // Creating over an existing project carries its recorded earlier content forward; listing the
  // folder again would count the project's own manifest as content that was there before. Without
  // a manifest the names found now are taken, sorted because directory order is not defined. This
  // must come before the manifest is written.
  if (fs::exists(dir / ARCHIVO, ec)) {
    Json viejo = leer(dir);
    if (viejo.contains("contenido_previo")) previo = viejo["contenido_previo"];
  } else if (fs::is_directory(dir, ec)) {
    std::vector<std::string> nombres;
    for (const auto& e : fs::directory_iterator(dir)) nombres.push_back(e.path().filename().string());
    std::sort(nombres.begin(), nombres.end());
    for (auto& n : nombres) previo.push_back(n);
  }
  fs::create_directories(dir);

  Json lista = Json::array();
  for (auto cam : _nombres_unicos(camaras)) {
    const std::string carpeta = cam["carpeta"].get<std::string>();
    // The choice is stored in the camera's own entry, where later reads find it. A choice that
    // counts as false leaves the entry without chosen files.
    if (o.solo.is_object() && o.solo.contains(carpeta) && verdad(o.solo[carpeta])) filas::manifiesto::fijar_archivos(cam, o.solo[carpeta]);
    lista.push_back(std::move(cam));
  }

  Json p = Json::object();
  p["contrato"] = CONTRATO;
  p["nombre"] = nombre;
  p["contenido_previo"] = previo;
  p["camaras"] = lista;
  p["dias"] = o.dias;
  p["idioma"] = o.idioma;
  p["secuencia"] = o.secuencia;
  p["escalar"] = o.escalar;
  p["editor"] = o.editor;
  p["transcribir"] = o.transcribir;
  p["discursos"] = o.discursos;
  p["precision"] = o.precision;
  p["previa"] = verdad(o.previa);
  p["foco_personas"] = verdad(o.foco_personas);
  p["audio_camara"] = verdad(o.audio_camara);
  p["creado"] = hora_local(ahora(o.reloj));
  if (con_audio) p["audio"] = *o.audio;
  if (!o.audio_archivos.empty()) p["audio_archivos"] = o.audio_archivos;
  p["tiempos"] = Json::object();

  // Taken from `lista`, which already carries the chosen files, so a folder with 40 videos of
  // which 3 were chosen adds 3.
  const solo::CamarasSueltas sueltas = solo::camaras_sueltas(lista);
  long long total = 0;
  for (const auto& [_, carpeta] : camaras) {
    if (!fs::is_directory(carpeta, ec)) continue;
    total += static_cast<long long>(_videos(carpeta, sueltas).size());
  }
  p["videos_total"] = total;
  // Written last: an exception in any step above leaves an earlier manifest as it was.
  escribir(dir, p);
  return p;
}

void actualizar_manifiesto(const fs::path& dir, const std::function<void(Json&)>& cambiar) {
  std::error_code ec;
  // Tested before the lock is requested, so a missing folder gets its own catalogue error.
  if (!fs::is_directory(dir, ec)) throw sin_carpeta(dir);
  con_cerrojo(dir / ARCHIVO, [&] {
    Json p = leer(dir);
    // If the edit throws, the write is not reached and the file keeps its content.
    cambiar(p);
    escribir(dir, p);
  });
}

void anotar(const fs::path& dir, const Json& valores) {
  actualizar_manifiesto(dir, [&](Json& p) {
    // Merges the top level only: a nested object replaces the old one whole, and a null is stored
    // as a null. Removing a key takes `olvidar`.
    for (const auto& [k, v] : valores.items()) p[k] = v;
  });
}

void olvidar(const fs::path& dir, const std::string& campo) {
  // A key that is not there is no error; the manifest is rewritten all the same.
  actualizar_manifiesto(dir, [&](Json& p) { p.erase(campo); });
}

void marcar_trabajo(const fs::path& dir, const std::string& comando, const std::string& estado, std::optional<double> avance,
                    const Json& error, bool rapido, const Reloj& reloj) {
  actualizar_manifiesto(dir, [&](Json& p) {
    const double t = ahora(reloj);
    // Starts from an empty record, so an error or progress left by an earlier call disappears
    // unless passed again.
    Json r = Json::object();
    r["comando"] = comando;
    filas::trabajos::fijar_estado(r, estado);
    r["pid"] = static_cast<long long>(::getpid());
    r["inicio"] = redondear_entero(t);
    r["desde"] = hora_local(t);
    // No progress and a progress of 0 both leave the key out; 0.123456 is stored as 0.1235.
    if (avance && *avance != 0.0) r["global"] = redondear(*avance, 4);
    if (verdad(error)) r["error"] = error;
    if (rapido) r["rapido"] = true;
    p["trabajo"] = std::move(r);
  });
}

void registrar_tiempo(const fs::path& dir, const std::string& comando, double segundos) {
  std::error_code ec;
  if (!fs::exists(dir / ARCHIVO, ec)) return;
  actualizar_manifiesto(dir, [&](Json& p) {
    if (!p.contains("tiempos")) p["tiempos"] = Json::object();
    Json& t = p["tiempos"];
    // Runs of the same command add up: 12.3 stored plus 5.26 s gives 17.6. An absent or
    // non-numeric entry counts as 0.
    double previo = t.contains(comando) && t[comando].is_number() ? t[comando].get<double>() : 0.0;
    t[comando] = redondear(previo + segundos, 1);
  });
}

}  // namespace proyecto
