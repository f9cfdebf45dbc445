// The user's own songs: each file copied once per content (MD5) as a normalised
// `local_<12 hex>.m4a`, analysed, scored like a reference song and merged into the candidates.
#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>

#include "brelondo/brelondo.h"
#include "config/tablas.h"
#include "grunelo/grunelo.h"
#include "grunelo/interno.h"
#include "herramientas/numerico.h"
#include "idiomas/texto.h"
#include "olmedrin/olmedrin.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"
#include "plataforma/texto.h"

namespace grunelo {

namespace {

bool existe(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// First 12 hex digits of the MD5 of the file's whole content, read in blocks.
std::string md5_12(const fs::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  if (!f) throw std::runtime_error("no se pudo leer " + ruta.string());
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) throw std::runtime_error("MD5 no disponible");
  std::vector<char> buf(1 << 16);
  while (f) {
    f.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    if (f.gcount() > 0) EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(f.gcount()));
  }
  if (f.bad()) throw std::runtime_error("no se pudo leer " + ruta.string());
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx.get(), d, &n);
  std::string r;
  char h[3];
  for (int i = 0; i < 6; ++i) {
    std::snprintf(h, sizeof h, "%02x", d[i]);
    r += h;
  }
  return r;
}

std::string recortar(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\n\r\f\v");
  if (a == std::string::npos) return {};
  const auto b = s.find_last_not_of(" \t\n\r\f\v");
  return s.substr(a, b - a + 1);
}

}  // namespace

fs::path _clean_path(const std::string& p0) {
  std::string p = p0;
  if (p.rfind("file://", 0) == 0) {
    std::string resto = p.substr(7);
    const auto barra = resto.find('/');
    resto = barra == std::string::npos ? std::string() : resto.substr(barra);
    const auto fin = resto.find_first_of("?#");
    if (fin != std::string::npos) resto.resize(fin);
    p = plataforma::desde_por_ciento(resto);
  }
  if (existe(p)) return p;
  if (p.find('%') != std::string::npos) {
    const std::string d = plataforma::desde_por_ciento(p);
    if (existe(d)) return d;
  }
  return p;
}

std::string _local_title(const fs::path& path) {
  try {
    plataforma::OpcionesProceso o;
    o.limite_s = 30;
    const auto r = plataforma::ejecutar(
        {"ffprobe", "-v", "quiet", "-print_format", "json", "-show_format", "file:" + fs::absolute(path).string()}, o);
    const Json d = herramientas::cargar(r.salida);
    const Json& tags = herramientas::miembro(herramientas::miembro(d, "format"), "tags");
    std::string title, artist;
    if (tags.is_object())
      for (const auto& [k, v] : tags.items()) {
        const std::string kl = idiomas::minusculas(k);
        if (kl == "title") title = v.is_string() ? recortar(v.get<std::string>()) : std::string();
        if (kl == "artist") artist = v.is_string() ? recortar(v.get<std::string>()) : std::string();
      }
    if (!title.empty()) return artist.empty() ? title : artist + " \u2013 " + title;
  } catch (...) {
    plataforma::relanzar_interrupcion();
  }
  return path.stem().string();
}

Json prepare_local(const fs::path& data_dir, const std::vector<std::string>& paths) {
  Json brief = Json::object();
  try {
    brief = herramientas::leer_json(data_dir / "music_brief.json");
  } catch (...) {
    plataforma::relanzar_interrupcion();
    brief = Json::object();
  }
  const Json profiles = _slot_profiles(leer_plan(data_dir));
  const std::vector<std::string> activos = slots_activos(profiles);
  // Copies are named from the absolute folder: `file` must name the song from any working folder.
  const fs::path carpeta = fs::absolute(data_dir) / "music_candidates";
  fs::create_directories(carpeta);

  std::vector<fs::path> trabajo;
  std::set<std::string> faltan;
  for (const auto& p : paths) {
    const fs::path c = _clean_path(p);
    if (existe(c))
      trabajo.push_back(c);
    else if (faltan.insert(c.string()).second)
      dovenila::linea("  saltada (no existe): " + c.string());
  }

  Json nuevas = Json::array();
  std::set<std::string> hechos;
  const std::size_t n = trabajo.size();
  for (std::size_t i = 0; i < n; ++i) {
    const fs::path& src = trabajo[i];
    const std::string id = "local_" + md5_12(src);
    // One candidate per content: a second naming of the same file is left out.
    if (hechos.count(id)) continue;
    const fs::path copia = carpeta / (id + ".m4a");
    std::error_code ec;
    if (!fs::exists(copia, ec) || fs::file_size(copia, ec) == 0) {
      if (!dovenila::normalize_audio(src, copia)) {
        dovenila::linea("  saltada (loudnorm fall\u00f3): " + src.filename().string());
        continue;
      }
    }
    const std::string title = _local_title(src);
    dovenila::linea("[" + std::to_string(i + 1) + "/" + std::to_string(n) + "] Analizando: " + title);
    Json a;
    try {
      a = brelondo::analyze_track(copia, false, false, true);
    } catch (const std::exception& e) {
      plataforma::relanzar_interrupcion();
      dovenila::linea(std::string("  saltada (") + e.what() + ")");
      continue;
    }
    const Json& emb = herramientas::miembro(a, "clap_emb");
    const Json bonos = olmedrin::score_audio(Json::array({Json{{"id", id}, {"clap_emb", emb}}}), brief);
    const Json& bono = herramientas::miembro(bonos, id);
    const Ajuste aj = ajuste_por_slots(a, activos, profiles, true, {});
    Json c = Json::object();
    c["id"] = id;
    c["title"] = title;
    c["channel"] = "";
    c["url"] = "";
    c["origin"] = "local";
    c["reference"] = false;
    completar(c, aj, bono.is_number() ? bono.get<double>() : 0.0, a);
    // `file` comes after `duration`; `clap_emb`, when there, stays last.
    Json emb_c = c.contains("clap_emb") ? c["clap_emb"] : Json();
    c.erase("clap_emb");
    c["file"] = copia.string();
    if (!emb_c.is_null()) c["clap_emb"] = std::move(emb_c);
    nuevas.push_back(std::move(c));
    hechos.insert(id);
  }
  if (nuevas.empty()) {
    dovenila::linea("ERROR: ninguna canci\u00f3n local se pudo procesar");
    throw Fin(1);
  }
  const Json doc = escribir_candidatas(data_dir, brief, duracion_necesaria(profiles), nuevas,
                                       [](const Json&) { return true; });
  olmedrin::record_analyzed(nuevas, brief);
  dovenila::linea("OK: " + std::to_string(doc.at("candidates").size()) + " candidatas analizadas");
  return doc;
}

}  // namespace grunelo
