// The scene of the analyse phase tests: a data folder whose music_links.json the search phase
// wrote from a scripted catalogue, songs already in `music_candidates/` with analysis caches made
// by a real analysis of a generated tone (then given the tempo and voice each test needs), and a
// source whose downloads finish in the order the test sets.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include <stdlib.h>

#include "brelondo/brelondo.h"
#include "gabrisol/gabrisol.h"
#include "grunelo/grunelo.h"
#include "herramientas/archivos.h"
#include "media/generador.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace grunelo_prueba {

namespace fs = std::filesystem;
using herramientas::Json;

// A 40 s tone as AAC.
inline fs::path tono(int hz = 440, double s = 40) {
  return medios_prueba::por_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(hz) + ":duration=" +
                                                              std::to_string(s), "-c:a", "aac", "-b:a", "64k"},
                                   "m4a");
}

// Catalogue entries of the scripted search, and downloads released in a set order.
class Fuente : public dovenila::MusicSource {
 public:
  std::vector<Json> catalogo;       // answered to every query
  std::map<std::string, Json> refs;  // reference text + " song" -> its entry
  std::deque<std::string> orden;     // the order downloads finish in; empty: as they come
  std::set<std::string> fallan;      // ids not obtained
  std::vector<std::string> pedidos;  // ids asked, in the order they were asked

  Json search_metadata(const std::vector<std::string>& queries, int) override {
    Json r = Json::array();
    for (const auto& q : queries) {
      if (refs.count(q)) {
        Json e = refs.at(q);
        e["query"] = q;
        r.push_back(e);
        continue;
      }
      for (Json e : catalogo) {
        e["query"] = q;
        r.push_back(e);
      }
    }
    return r;
  }
  Json mix_entries(const std::string&, int) override { return Json::array(); }
  Json download_entries(const Json& entries, const fs::path& out_dir) override {
    const std::string id = entries[0]["id"].get<std::string>();
    std::unique_lock lk(m_);
    pedidos.push_back(id);
    cv_.wait(lk, [&] { return orden.empty() || orden.front() == id; });
    if (fallan.count(id)) return Json::array();
    Json c = entries[0];
    c["file"] = (out_dir / (id + ".m4a")).string();
    return Json::array({c});
  }
  // The main thread took the download of `id`: the next one may finish.
  void tomado(const std::string& id) {
    std::lock_guard lk(m_);
    orden.erase(std::remove(orden.begin(), orden.end(), id), orden.end());
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
};

inline Json entrada(const std::string& id, const std::string& title, double duration = 200) {
  return {{"id", id}, {"title", title}, {"channel", "Canal " + id}, {"duration", duration}, {"view_count", 1000},
          {"url", "https://video.prueba/watch?v=" + id}};
}

// The data home of the whole test program: the taste profile's path is fixed by the first use
// of the settings, so one folder serves every scene (and the programs they start).
inline const fs::path& xdg_del_programa() {
  static const fs::path p = [] {
    const fs::path d = prueba::carpeta("grunelo-xdg");
    ::setenv("XDG_DATA_HOME", d.c_str(), 1);
    return d;
  }();
  return p;
}

struct Escena {
  prueba::Carpeta datos{"grunelo-datos"};
  const fs::path xdg = xdg_del_programa();
  prueba::Entorno e2{"RUVO_MUSICBRAINZ", nullptr};
  prueba::Entorno e3{"RUVO_LRCLIB", nullptr};
  Fuente fuente;
  // Hands each taken download back to the source, so the next one may finish.
  const std::function<void(const std::string&)> al_tomar = [this](const std::string& id) { fuente.tomado(id); };

  Escena() {
    // Each scene starts with no taste history.
    fs::remove_all(xdg / "caldovia");
  }

  fs::path canciones() const { return datos.ruta() / "music_candidates"; }

  // music_links.json written by the search phase for `brief` over the catalogue.
  Json pagina(const Json& brief) {
    std::ofstream(datos / "music_brief.json") << herramientas::volcar(brief);
    return gabrisol::discover(brief, datos.ruta(), fuente);
  }

  // `<id>.m4a` in place with the analysis of a real tone, then `cambios` merged into its cache.
  void cancion(const std::string& id, const Json& cambios) {
    fs::create_directories(canciones());
    const fs::path audio = canciones() / (id + ".m4a");
    fs::copy_file(tono(), audio, fs::copy_options::overwrite_existing);
    Json a = brelondo::analyze_track(audio);
    for (const auto& [k, v] : cambios.items()) {
      if (v.is_null() && k != "vocal_gender")
        a.erase(k);
      else
        a[k] = v;
    }
    herramientas::escribir_json(brelondo::ruta_cache(audio), a);
  }

  Json candidatas() const { return herramientas::leer_json(datos / "music_candidates.json"); }
};

inline std::vector<std::string> ids_de(const Json& cands) {
  std::vector<std::string> r;
  for (const auto& c : cands) r.push_back(c["id"].get<std::string>());
  return r;
}

inline std::vector<std::string> claves(const Json& o) {
  std::vector<std::string> r;
  for (const auto& [k, _] : o.items()) r.push_back(k);
  return r;
}

}  // namespace grunelo_prueba
