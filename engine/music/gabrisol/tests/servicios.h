// Loopback stand-ins of the song knowledge services for the search phase's tests.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "herramientas/json.h"
#include "prueba/entorno.h"

namespace prueba_gabrisol {

using herramientas::Json;

// A loopback stand-in of both song knowledge services at their settings; records every artist
// asked and when each request arrived. A lyrics hit names the artist asked for. With `ocupado`,
// both answer every request 503 with a Retry-After of 1 s.
struct Servicios {
  httplib::Server srv;
  std::thread hilo;
  std::mutex m;
  std::vector<std::string> artistas;
  std::map<std::string, std::function<void(httplib::Response&)>> artista;
  std::map<std::string, std::string> letras;  // track: plain lyrics
  std::map<std::string, std::vector<double>> llegadas;  // "musicbrainz", "lrclib": steady seconds
  bool ocupado = false;
  std::optional<prueba::Entorno> e2, e3;

  // Records the request's arrival; true when the stand-in answered it as busy.
  bool llega(const char* servicio, httplib::Response& r) {
    std::lock_guard l(m);
    llegadas[servicio].push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
    if (!ocupado) return false;
    r.status = 503;
    r.set_header("Retry-After", "1");
    return true;
  }

  Servicios() {
    srv.Get("/ws/2/artist/", [this](const httplib::Request& q, httplib::Response& r) {
      if (llega("musicbrainz", r)) return;
      const std::string consulta = q.get_param_value("query");
      const std::string nombre = consulta.substr(8, consulta.find('"', 8) - 8);  // artist:"<name>" OR …
      std::function<void(httplib::Response&)> f;
      {
        std::lock_guard l(m);
        artistas.push_back(nombre);
        if (artista.count(nombre)) f = artista[nombre];
      }
      if (f)
        f(r);
      else
        r.set_content("{\"artists\": []}", "application/json");
    });
    srv.Get("/api/search", [this](const httplib::Request& q, httplib::Response& r) {
      if (llega("lrclib", r)) return;
      Json res = Json::array();
      std::lock_guard l(m);
      const auto it = letras.find(q.get_param_value("track_name"));
      if (it != letras.end())
        res.push_back({{"artistName", q.get_param_value("artist_name")}, {"plainLyrics", it->second}});
      r.set_content(herramientas::volcar(res), "application/json");
    });
    const int puerto = srv.bind_to_any_port("127.0.0.1");
    hilo = std::thread([this] { srv.listen_after_bind(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(puerto);
    e2.emplace("RUVO_MUSICBRAINZ", base);
    e3.emplace("RUVO_LRCLIB", base);
  }
  ~Servicios() {
    srv.stop();
    hilo.join();
  }
  static std::function<void(httplib::Response&)> responde(int score, const char* gender, std::vector<std::string> tags) {
    Json t = Json::array();
    for (const auto& n : tags) t.push_back({{"name", n}, {"count", 3}});
    const std::string cuerpo = herramientas::volcar(Json{{"artists", {{{"name", "x"}, {"score", score}, {"gender", gender}, {"tags", t}}}}});
    return [cuerpo](httplib::Response& r) { r.set_content(cuerpo, "application/json"); };
  }
};

}  // namespace prueba_gabrisol
