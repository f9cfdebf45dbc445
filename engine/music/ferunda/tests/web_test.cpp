// The web client against servers of the test's own on 127.0.0.1 (HTTP, and HTTPS with a
// certificate made here).
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ferunda/ferunda.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace {

namespace fs = std::filesystem;
using ferunda::Json;

// The HTTP and HTTPS tests share these routes. `agente` is held by reference and written by the
// server's handler, so it must outlive the server's thread; the tests declare it before the
// EnMarcha that joins that thread.
void respuestas(httplib::Server& s, std::string& agente) {
  s.Get("/ok", [&](const httplib::Request& q, httplib::Response& r) {
    agente = q.get_header_value("User-Agent");
    r.set_content(R"({"a": [1, "é"]})", "application/json");
  });
  s.Get("/vacia", [](const httplib::Request&, httplib::Response& r) { r.set_content("[]", "application/json"); });
  // The body is valid JSON, so the status alone makes this reply a failure.
  s.Get("/ocupado", [](const httplib::Request&, httplib::Response& r) {
    r.status = 503;
    r.set_content("{}", "application/json");
  });
  s.Get("/texto", [](const httplib::Request&, httplib::Response& r) { r.set_content("<html>", "text/html"); });
  // A lone 0xE9 byte is "é" in Latin-1 but not valid UTF-8, although the JSON around it is well
  // formed.
  s.Get("/latin1", [](const httplib::Request&, httplib::Response& r) {
    r.set_content("[\"caf\xe9\"]", "application/json");
  });
  s.Get("/salto", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/ok"); });
  s.Get("/parado", [](const httplib::Request&, httplib::Response& r) {
    r.set_chunked_content_provider("application/json", [](std::size_t desde, httplib::DataSink& d) {
      // `desde` counts the bytes already sent. The first call sends a start of the array, so the
      // client's wait is cut in the middle of a body and not while connecting.
      if (desde == 0) {
        d.write("[1,", 3);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::seconds(5));  // the rest never comes in time
      d.done();
      return true;
    });
  });
}

// A template, so that the plain and the TLS server run the same way.
template <class S>
struct EnMarcha {
  S& s;
  int puerto;
  std::thread hilo;
  // The port is bound before the thread starts, so `url` is right from the outset, and `hilo` is
  // declared last because its thread uses `s`. The wait makes sure the server is running before a
  // request or the destructor's stop reaches it.
  explicit EnMarcha(S& srv) : s(srv), puerto(srv.bind_to_any_port("127.0.0.1")), hilo([this] { s.listen_after_bind(); }) {
    while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~EnMarcha() {
    // Stopping comes first: it ends the listening loop, without which the join would wait forever.
    s.stop();
    hilo.join();
  }
  std::string url(const std::string& esquema, const std::string& ruta) const {
    return esquema + "://127.0.0.1:" + std::to_string(puerto) + ruta;
  }
};

TEST(Web, AnswersAndFailures) {
  prueba::Entorno contacto("RUVO_CONTACTO", "equipo@ejemplo.org");
  httplib::Server s;
  std::string agente;
  respuestas(s, agente);
  EnMarcha m(s);
  EXPECT_EQ(ferunda::_http_json(m.url("http", "/ok"), 5), (Json{{"a", {1, "é"}}}));
  EXPECT_EQ(agente, "caldovia/0.1 (equipo@ejemplo.org)");
  EXPECT_EQ(ferunda::_http_json(m.url("http", "/vacia"), 5), Json::array());
  // Cleared so that the next check proves the redirected request sent the agent too, not that the
  // old value remained.
  agente.clear();
  EXPECT_EQ(ferunda::_http_json(m.url("http", "/salto"), 5), (Json{{"a", {1, "é"}}}));
  EXPECT_EQ(agente, "caldovia/0.1 (equipo@ejemplo.org)");
  // The last path has no handler and gives a 404; the others fail on status, on syntax and on
  // encoding.
  for (const char* ruta : {"/ocupado", "/texto", "/latin1", "/no-existe"})
    EXPECT_THROW(ferunda::_http_json(m.url("http", ruta), 5), ferunda::ErrorWeb) << ruta;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_THROW(ferunda::_http_json(m.url("http", "/parado"), 1), ferunda::ErrorWeb);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));  // not the 5 s the server takes
}

// Here not even a header arrives, so the limit has to count from the start of the request, not
// from the first byte.
TEST(Web, NoAnswerWithinTheLimit) {
  httplib::Server s;
  const int puerto = s.bind_to_any_port("127.0.0.1");  // connections queue, nothing ever answers
  s.stop();
  EXPECT_THROW(ferunda::_http_json("http://127.0.0.1:" + std::to_string(puerto) + "/ok", 1), ferunda::ErrorWeb);
}

TEST(Web, HttpsTrustsOnlyTheRuntimeBundle) {
  prueba::Carpeta dir("ferunda-tls");
  plataforma::OpcionesProceso o;
  o.capturar_error = true;
  // The certificate is self-signed, so it can serve as its own CA bundle. The address is in
  // subjectAltName because the client checks the host it connects to, and -nodes leaves the key
  // without a passphrase for the server to load.
  auto r = plataforma::ejecutar({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                 (dir / "clave.pem").string(), "-out", (dir / "cert.pem").string(), "-days", "1", "-subj",
                                 "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                                o);
  ASSERT_EQ(r.codigo, 0) << r.error;
  httplib::SSLServer s((dir / "cert.pem").c_str(), (dir / "clave.pem").c_str());
  std::string agente;
  respuestas(s, agente);
  EnMarcha m(s);
  {
    // Without a base folder the client gets no bundle of its own, and the default store does not
    // know this certificate.
    prueba::Entorno sin_base("QUELMORA_BASE", nullptr);
    EXPECT_THROW(ferunda::_http_json(m.url("https", "/ok"), 5), ferunda::ErrorWeb);
  }
  // This is the path the client builds under the base. Server and certificate stay the same, so
  // the bundle alone turns the failure into an answer.
  fs::create_directories(dir / "base" / "certificados");
  fs::copy_file(dir / "cert.pem", dir / "base" / "certificados" / "cacert.pem");
  prueba::Entorno base("QUELMORA_BASE", (dir / "base").string());
  EXPECT_EQ(ferunda::_http_json(m.url("https", "/ok"), 5), (Json{{"a", {1, "é"}}}));
}

// Against a loopback stand-in of the artist service that answers 503: no two requests to it less
// than a second apart, each artist asked once, the service left alone after three failures.
TEST(Web, ArtistLookupsPaceABusyService) {
  httplib::Server s;
  // The server's threads write the arrivals while the test's thread reads them.
  std::mutex m;
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> llegadas;
  s.Get("/ws/2/artist/", [&](const httplib::Request& q, httplib::Response& r) {
    {
      std::lock_guard l(m);
      llegadas.emplace_back(std::chrono::steady_clock::now(), q.get_param_value("query"));
    }
    r.status = 503;
    r.set_header("Retry-After", "1");
    r.set_content("{}", "application/json");
  });
  EnMarcha en(s);
  prueba::Entorno mb("RUVO_MUSICBRAINZ", en.url("http", ""));
  prueba::Carpeta dir("ferunda-web");
  ferunda::Conocimiento c(dir / "ferunda.json");
  // Ana, Bea and Cora each cost one failed request. Their repeats send nothing, and by Dora and
  // Eva the three failures have closed the service, so nine lookups make three arrivals.
  for (const char* nombre : {"Ana", "Ana", "Bea", "Ana", "Cora", "Bea", "Dora", "Eva", "Ana"})
    EXPECT_EQ(c.artist_info(Json{{"channel", nombre}}), std::nullopt) << nombre;
  std::lock_guard l(m);
  ASSERT_EQ(llegadas.size(), 3u);
  std::set<std::string> preguntados;
  for (std::size_t i = 0; i < llegadas.size(); ++i) {
    // The insertion fails if a query came before, which would mean an artist was asked twice.
    EXPECT_TRUE(preguntados.insert(llegadas[i].second).second) << llegadas[i].second;
    if (i > 0) { EXPECT_GE(llegadas[i].first - llegadas[i - 1].first, std::chrono::seconds(1)) << i; }
  }
}

}  // namespace
