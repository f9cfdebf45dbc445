// The user's own songs: each file copied once per content (MD5) as a normalised
// `local_<12 hex>.m4a`, analysed, scored like a reference song and merged into the candidates.
#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

#include "brelondo/brelondo.h"
#include "config/tablas.h"
#include "grunelo/grunelo.h"
#include "grunelo/interno.h"
#include "herramientas/numerico.h"
#include "herramientas/sondeo.h"
#include "idiomas/texto.h"
#include "olmedrin/olmedrin.h"
#include "plataforma/archivos.h"
#include "plataforma/errores.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"
#include "plataforma/texto.h"

namespace grunelo {

namespace {

bool existe(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// First 12 hex digits of the MD5 of the opened file's whole content, read in blocks.
std::string md5_12(const plataforma::ArchivoRegular& f) {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) throw std::runtime_error("MD5 no disponible");
  constexpr std::uint64_t kBloque = 1 << 20;
  for (std::uint64_t desde = 0;; desde += kBloque) {
    plataforma::comprobar_interrupcion();
    const std::string b = f.leer(desde, kBloque);
    if (b.empty()) break;
    EVP_DigestUpdate(ctx.get(), b.data(), b.size());
  }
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

// Why a file could not be opened, in a few words: a FIFO, a device or a folder is no file, a file
// past its reader's bound is too large; `otro` for any other failure.
std::string motivo(const std::system_error& e, const std::string& otro) {
  if (plataforma::no_regular(e)) return "no es un archivo";
  if (plataforma::demasiado_grande(e)) return "demasiado grande";
  return otro;
}

// Why a path of the work list is no song to copy (a FIFO, a device, a folder, a file past the
// songs' bound, a file with no sound), or none: checked before a byte of it is read.
std::optional<std::string> no_es_cancion(const fs::path& ruta, std::optional<plataforma::ArchivoRegular>& abierto) {
  try {
    abierto.emplace(ruta, brelondo::TOPE_CANCION);
  } catch (const std::system_error& e) {
    return motivo(e, "no se pudo leer");
  }
  const auto r = herramientas::sondear({"-v", "error", "-select_streams", "a", "-show_entries", "stream=codec_type",
                                        "-of", "csv=p=0"}, ruta, 30.0);
  if (r.vencido || r.codigo != 0 || r.salida.find("audio") == std::string::npos) return "no es un audio";
  return std::nullopt;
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
    const auto r = herramientas::sondear({"-v", "quiet", "-print_format", "json", "-show_format"}, path);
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
  // Without a brief the songs are ranked for none; one that cannot be read is said so, and left
  // as it is.
  const fs::path ruta_brief = data_dir / "music_brief.json";
  const auto ilegible = [&](const std::string& motivo) {
    dovenila::linea("  aviso: " + ruta_brief.string() + " no se pudo leer (" + motivo + "): se sigue sin pedido");
    return Json::object();
  };
  Json brief = Json::object();
  try {
    brief = herramientas::leer_json(ruta_brief, plataforma::kTopeDecisiones);
    if (!brief.is_object()) brief = ilegible("no es un objeto JSON");
  } catch (const std::system_error& e) {
    if (!plataforma::no_existe(e)) brief = ilegible(motivo(e, e.code().message()));
  } catch (const herramientas::ErrorJson& e) {
    brief = ilegible(e.what());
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
    std::optional<plataforma::ArchivoRegular> abierto;
    if (const auto motivo = no_es_cancion(src, abierto)) {
      dovenila::linea("  saltada (" + *motivo + "): " + src.filename().string());
      continue;
    }
    const std::string id = "local_" + md5_12(*abierto);
    abierto.reset();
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
