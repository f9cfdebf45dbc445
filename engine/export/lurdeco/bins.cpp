/*
 * Writes the audio recordings' part of the timeline document: a sequence that plays the marked
 * moments back to back, and a folder of master clips split into used and unused recordings. Both
 * draw on one RegistroAudio, so the sequence's clips name a file by id and the master clip defines
 * it. Paths are compared in the registry's key form throughout. The timeline's own audio should be
 * registered before _bins_velandra runs, because files registered afterwards get no master clip
 * from it.
 */
#include "lurdeco/bins.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "filas/grabadora.h"
#include "lurdeco/tablas.h"
#include "lurdeco/velandra_pendiente.h"

namespace lurdeco {

namespace fs = std::filesystem;

// Without items the result is empty text, which lets callers leave the whole folder out.
std::string _bin(const std::string& nombre, const std::vector<std::string>& items, const std::string& sangria) {
  if (items.empty()) return "";
  std::string s = sangria + "<bin>\n" + sangria + "  <name>" + _x(nombre) + "</name>\n" + sangria + "  <children>\n";
  for (size_t i = 0; i < items.size(); ++i) s += (i ? "\n" : "") + items[i];
  return s + "\n" + sangria + "  </children>\n" + sangria + "</bin>\n";
}

namespace {

// Sorted so that ids and clip order follow the paths; anything but an object gives no recordings,
// so the callers' loops over fichas do not run.
std::vector<std::string> grabaciones(const Json& fichas) {
  std::vector<std::string> rutas;
  if (fichas.is_object()) {
    for (const auto& [k, v] : fichas.items()) rutas.push_back(k);
  }
  std::sort(rutas.begin(), rutas.end());
  return rutas;
}

std::string texto_de(const Json& f, const char* clave) {
  const Json& v = herramientas::miembro(f, clave);
  return v.is_string() ? v.get<std::string>() : "";
}

double duracion_s(const Json& f) { return filas::Grabadora(f).duracion().value_or(0.0); }

// A moment's time: a number, or a text holding one; 0 when absent.
double segundos(const Json& sb, const char* clave) {
  const Json& v = herramientas::miembro(sb, clave);
  // An absent key counts as 0, while a null written in the record falls through to the throw
  // below.
  if (v.is_null() && !(sb.is_object() && sb.contains(clave))) return 0.0;
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    const std::string t = v.get<std::string>();
    size_t usado = 0;
    double x = 0;
    try {
      x = std::stod(t, &usado);
    } catch (const std::exception&) {
      usado = 0;
    }
    while (usado < t.size() && std::isspace(static_cast<unsigned char>(t[usado]))) ++usado;
    // The number must fill the text, trailing spaces aside: "12.5 " gives 12.5, while "12.5s"
    // stops at the fourth character and throws.
    if (usado == t.size() && usado > 0) return x;
  }
  throw std::invalid_argument(std::string("momento con ") + clave + " que no es un número");
}

std::string dos_cifras(long long run) {
  char b[32];
  std::snprintf(b, sizeof b, "%02lld", run);
  return b;
}

std::set<std::string> claves(const std::set<std::string>& rutas) {
  std::set<std::string> s;
  for (const auto& r : rutas) s.insert(RegistroAudio::clave(r));
  return s;
}

}  // namespace

std::string _secuencia_soundbites(const Json& fichas, double seq_fps, long long run, RegistroAudio& reg,
                                  const std::string& idioma, const std::set<std::string>& usados) {
  const std::set<std::string> usadas = claves(usados);
  const std::string rb = rate_block(seq_fps);
  std::vector<std::string> piezas;
  long long pos = 0;
  for (const std::string& ruta : grabaciones(fichas)) {
    const Json& f = fichas.at(ruta);
    const std::string copia = filas::Grabadora(f).audio_corregido();
    // The corrected copy stands in only when the record names one, it is a different file and the
    // timeline uses it; otherwise the moments play from the original recording.
    const bool en_copia = !copia.empty() && RegistroAudio::clave(copia) != RegistroAudio::clave(ruta) &&
                          usadas.count(RegistroAudio::clave(copia));
    const std::string rp = en_copia ? copia : ruta;
    const Json& sbs = herramientas::miembro(f, "soundbites");
    if (!sbs.is_array()) continue;
    for (const Json& sb : sbs) {
      const double inicio = segundos(sb, "inicio"), fin = segundos(sb, "fin");
      long long ini_f, dur_f;
      if (en_copia) {
        const EntradaAudio& e = reg.registrar(rp, seq_fps, duracion_s(f));
        ini_f = s2f(velandra::segundo_en_copia(f, inicio), seq_fps);
        // The end is capped at the copy's registered length, which is why the copy is registered
        // first. With an end at frame 1010, tf 1000 and ini_f 950, the clip keeps 50 frames.
        dur_f = std::min(s2f(velandra::segundo_en_copia(f, fin), seq_fps), e.tf) - ini_f;
      } else {
        ini_f = s2f(inicio, seq_fps);
        dur_f = s2f(fin - inicio, seq_fps);
      }
      // Drops empty and reversed moments, and those starting at or past the copy's end. An
      // original recording is registered only after this test, so one without usable moments takes
      // no id here.
      if (dur_f <= 0) continue;
      const EntradaAudio& e = reg.registrar(rp, seq_fps, duracion_s(f));
      const std::string que = texto_de(sb, "que");
      const std::string etiqueta = fs::path(ruta).stem().string() + " \xC2\xB7 " + traducir(que, idioma);
      const std::string s22(22, ' ');
      // In and out count within the file, start and end within the sequence. With ini_f 250, dur_f
      // 50 and pos 100, the clip reads 250 to 300, sits at 100 to 150, and the next one starts at
      // 150.
      piezas.push_back(std::string(20, ' ') + "<clipitem id=\"sb-" + std::to_string(piezas.size() + 1) + "\">\n" + s22 +
                       "<name>" + _x(etiqueta) + "</name>\n" + s22 + "<enabled>TRUE</enabled>\n" + s22 + "<duration>" +
                       std::to_string(e.tf) + "</duration>\n" + s22 + rb + "\n" + s22 + "<in>" + std::to_string(ini_f) +
                       "</in><out>" + std::to_string(ini_f + dur_f) + "</out>\n" + s22 + "<start>" + std::to_string(pos) +
                       "</start><end>" + std::to_string(pos + dur_f) + "</end>\n" + s22 + "<file id=\"" + e.fid +
                       "\"/>\n" + s22 + "<sourcetrack><mediatype>audio</mediatype><trackindex>1</trackindex></sourcetrack>\n" +
                       std::string(20, ' ') + "</clipitem>");
      pos += dur_f;
    }
  }
  if (piezas.empty()) return "";
  const std::string nombre = "Soundbites " + dos_cifras(run) + " (" + std::to_string(piezas.size()) + " " +
                             traducir("momentos", idioma) + ")";
  std::string s = std::string(8, ' ') + "<sequence>\n" + std::string(10, ' ') + "<name>" + _x(nombre) + "</name>\n" +
                  std::string(10, ' ') + "<duration>" + std::to_string(pos) + "</duration>\n" + std::string(10, ' ') + rb +
                  "\n" + std::string(10, ' ') + "<in>-1</in><out>-1</out>\n" + std::string(10, ' ') + "<media>\n" +
                  std::string(12, ' ') + "<audio>\n" + std::string(14, ' ') + "<track>\n";
  for (size_t i = 0; i < piezas.size(); ++i) s += (i ? "\n" : "") + piezas[i];
  return s + "\n" + std::string(14, ' ') + "</track>\n" + std::string(12, ' ') + "</audio>\n" + std::string(10, ' ') +
         "</media>\n" + std::string(8, ' ') + "</sequence>";
}

BinsVelandra _bins_velandra(const Json& fichas, const std::set<std::string>& archivos_usados, double seq_fps,
                            long long run, RegistroAudio& reg, const std::string& idioma, const Json& sin_medir) {
  BinsVelandra salida;
  // Built first so that the files it registers are already in reg when the loops below look for
  // files that need a master clip.
  salida.soundbites = _secuencia_soundbites(fichas, seq_fps, run, reg, idioma, archivos_usados);
  const NombresCarpetas& nombres = CARPETAS(idioma);
  const std::set<std::string> usadas = claves(archivos_usados);
  // Lengths the records measured, by the registry's key form.
  std::map<std::string, double> medidas;
  for (const std::string& ruta : grabaciones(fichas)) medidas[RegistroAudio::clave(ruta)] = duracion_s(fichas.at(ruta));
  std::vector<std::string> sueltas;  // recordings no record holds, in path order
  for (const Json& a : sin_medir.is_array() ? sin_medir : Json::array()) {
    const Json& ruta = herramientas::miembro(a, "ruta");
    if (!ruta.is_string() || (fichas.is_object() && fichas.contains(ruta.get<std::string>()))) continue;
    const Json& d = herramientas::miembro(a, filas::kDuracionGrabacion);
    // emplace keeps a length already taken from a record under the same key.
    medidas.emplace(RegistroAudio::clave(ruta.get<std::string>()), d.is_number() ? d.get<double>() : 0.0);
    sueltas.push_back(ruta.get<std::string>());
  }
  const auto maestro = [&](const std::string& ruta, const std::string& nombre) {
    auto it = medidas.find(RegistroAudio::clave(ruta));
    // Lengths are keyed by the original path, so a corrected copy usually passes 0 here. registrar
    // then falls back on its own medida, and a file already registered keeps its length anyway.
    return _maestro_audio(reg, ruta, nombre, seq_fps, it == medidas.end() ? 0.0 : it->second);
  };
  std::vector<std::string> usados, sin_usar;
  std::set<std::string> hechos;
  for (const std::string& ruta : grabaciones(fichas)) {
    const Json& f = fichas.at(ruta);
    const std::string copia = filas::Grabadora(f).audio_corregido();
    const std::string usada = copia.empty() ? ruta : copia;
    const std::string stem = fs::path(ruta).stem().string();
    if (usadas.count(RegistroAudio::clave(usada))) {
      const bool registrada = reg.buscar(ruta) != nullptr;
      usados.push_back(maestro(usada, stem));
      hechos.insert(RegistroAudio::clave(usada));
      // An original replaced by its copy counts as done if nothing has registered it. If it
      // already has an id it stays pending, and the last loop writes its master clip.
      if (!registrada) hechos.insert(RegistroAudio::clave(ruta));
    } else if (!hechos.count(RegistroAudio::clave(ruta))) {
      // Use is judged by archivos_usados, not by registration, so a recording heard only in the
      // soundbites sequence also lands here.
      sin_usar.push_back(maestro(ruta, stem));
      hechos.insert(RegistroAudio::clave(ruta));
    }
  }
  for (const std::string& ruta : sueltas) {
    if (hechos.count(RegistroAudio::clave(ruta))) continue;
    sin_usar.push_back(maestro(ruta, fs::path(ruta).stem().string()));
    hechos.insert(RegistroAudio::clave(ruta));
    ++salida.sin_medir;
  }
  const std::vector<std::string> registradas = reg.orden();
  // What remains was registered without a record leading to its master clip, such as timeline
  // audio that no record names. Its clips carry just an id, so the definition has to be added
  // here.
  for (const std::string& k : registradas) {
    if (hechos.count(k)) continue;
    usados.push_back(maestro(k, fs::path(k).stem().string()));
    hechos.insert(k);
  }
  // No soundbites are lost by returning an empty result: each clip of that sequence registers its
  // file, and the loops above would have made a master clip for it.
  if (usados.empty() && sin_usar.empty()) return {};
  const std::string dentro =
      _bin(std::string(nombres.usados) + " (" + std::to_string(usados.size()) + ")", usados, "        ");
  const std::string fuera =
      _bin(std::string(nombres.sin_usar) + " (" + std::to_string(sin_usar.size()) + ")", sin_usar, "        ");
  std::vector<std::string> interiores;
  if (!dentro.empty()) interiores.push_back(dentro);
  if (!fuera.empty()) interiores.push_back(fuera);
  salida.bin = _bin(nombres.microfonos, interiores);
  return salida;
}

}  // namespace lurdeco
