/*
 * Finds, downloads and installs a newer release of the application. The path runs from the update
 * folder through a signed offer and a version comparison to a download, an unpacking beside the
 * application and two renames. A search stops after the comparison, while an install repeats the
 * search itself, so it acts on an offer it has just read. Both commands do their work on a
 * launched thread and answer through the responder, and download progress is thinned out before it
 * reaches the host.
 */
#include "base/actualizacion.h"

#include <algorithm>
#include <memory>
#include <system_error>

#include "ajustes_base/ajustes.h"
#include "nucleo/contexto.h"
#include "plataforma/interrupcion.h"

namespace quelmora::base {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::string SIN_FIRMA = "actualización sin firma válida";

// The nine-digit cap keeps `stoull` from overflowing: "999999999" passes, while "1234567890", ""
// and "-1" give nothing.
std::optional<std::uint64_t> numero(const std::string& s) {
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoull(s);
}

// Empty parts are kept: "1..2" gives "1", "", "2", and `numero` then refuses the empty one, which
// makes the whole version invalid.
std::vector<std::string> partes_de(const std::string& v) {
  std::vector<std::string> r;
  std::size_t i = 0;
  while (true) {
    const auto j = v.find('.', i);
    r.push_back(v.substr(i, j == std::string::npos ? std::string::npos : j - i));
    if (j == std::string::npos) return r;
    i = j + 1;
  }
}

// The offer, once its signature checks; else the error.
Busqueda oferta_firmada(const Fuente& f) {
  // With no address the result carries neither an offer nor an error, which callers read as
  // "nothing newer".
  Busqueda b;
  if (f.url.empty()) return b;
  auto texto = bajar_pequeno(f, f.url + "actualizacion.json");
  if (texto.error) return {std::nullopt, texto.error};
  auto firma = bajar_pequeno(f, f.url + "actualizacion.firma");
  if (firma.error) return {std::nullopt, firma.error};
  // The signature covers the raw bytes of the JSON, so it is checked before anything in them is
  // parsed.
  if (!firma_valida(texto.bytes, firma.bytes, f.clave)) return {std::nullopt, SIN_FIRMA};
  try {
    const json j = json::parse(texto.bytes);
    Oferta o;
    o.version = j.at("version").get<std::string>();
    o.notas = j.value("notas", std::string());
    o.paquete = j.at("paquete").get<std::string>();
    o.sha256 = j.at("sha256").get<std::string>();
    o.bytes = j.at("bytes").get<std::uint64_t>();
    // The offer is stored only once the required members have been read; a missing or mistyped one
    // throws and leaves just the error.
    b.oferta = o;
  } catch (const json::exception& e) {
    b.error = std::string("actualización ilegible: ") + e.what();
  }
  return b;
}

void borrar(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

}  // namespace

Fuente fuente_actualizaciones() {
  Fuente f;
  const char* url = config::ajuste("QUELMORA_ACTUALIZACIONES");
  f.url = url ? url : "";
  // File names are appended straight to the address, so it has to end in a slash.
  if (!f.url.empty() && f.url.back() != '/') f.url += '/';
  f.clave = QUELMORA_ACTUALIZACION_CLAVE;
  return f;
}

bool version_mayor(const std::string& a, const std::string& b) {
  const auto pa = partes_de(a), pb = partes_de(b);
  auto valida = [](const std::vector<std::string>& p) { return std::all_of(p.begin(), p.end(), [](const std::string& x) { return numero(x).has_value(); }); };
  if (!valida(pa) || !valida(pb)) return false;  // not a version: never an update
  for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    // The shorter version is padded with zeros: "1.2" equals "1.2.0", and "1.10" beats "1.9"
    // because 10 > 9 as numbers.
    const auto x = i < pa.size() ? numero(pa[i]) : std::optional<std::uint64_t>(0);
    const auto y = i < pb.size() ? numero(pb[i]) : std::optional<std::uint64_t>(0);
    if (*x != *y) return *x > *y;
  }
  return false;
}

Busqueda buscar_actualizacion(const Fuente& f, const std::string& actual) {
  auto b = oferta_firmada(f);
  // An offer that is equal or older is dropped without an error, the same outcome as having no
  // update address.
  if (b.oferta && !version_mayor(b.oferta->version, actual)) b.oferta.reset();
  return b;
}

void AvisoDescarga::operator()(std::uint64_t recibido, std::uint64_t anunciado, Reloj::time_point ahora) {
  // A repeat of the last pair passed on is dropped, even a complete one, so the end of a download
  // is not announced twice.
  if (ultimo_ && recibido == recibido_ && anunciado == anunciado_) return;
  // An announced size of 0 means unknown, so such a download has no "complete" report and only the
  // time limit applies.
  const bool completo = anunciado > 0 && recibido >= anunciado;
  // With the default step of 250 ms, a change 100 ms after the last report is dropped, unless it
  // completes the download. The stored state stays as it was, so the wait still counts from the
  // last report passed on.
  if (ultimo_ && !completo && ahora - *ultimo_ < paso_) return;
  ultimo_ = ahora;
  recibido_ = recibido;
  anunciado_ = anunciado;
  emitir_(recibido, anunciado);
}

std::optional<std::string> instalar_actualizacion(const Fuente& f, const std::string& actual, const fs::path& app,
                                                  const Progreso& progreso) {
  auto b = buscar_actualizacion(f, actual);
  if (b.error) return b.error;
  if (!b.oferta) return "no hay una versión más nueva";
  // The work folders sit beside `app` because a rename cannot move a folder to another file
  // system.
  const fs::path padre = app.parent_path();
  const fs::path descarga = padre / ".actualizacion-descarga", nueva = padre / ".actualizacion-nueva",
                 vieja = padre / ".actualizacion-vieja";
  borrar(descarga);
  // `desempacar` unpacks into an existing folder, so files left from an earlier run would end up
  // in the new application.
  borrar(nueva);
  borrar(vieja);
  std::error_code ec;
  fs::create_directories(descarga, ec);
  if (!ec) fs::create_directories(nueva, ec);
  if (ec) return ec.message();
  // This also validates the package name and its SHA-256, so the path built from that name on the
  // next line stays inside `descarga`.
  auto fallo = bajar_archivo(f, b.oferta->paquete, b.oferta->sha256, b.oferta->bytes, descarga, progreso);
  if (!fallo) fallo = desempacar(f, descarga / b.oferta->paquete, nueva);
  borrar(descarga);
  if (fallo) {
    borrar(nueva);
    return fallo;
  }
  // The running version has to move aside first: a rename cannot replace a folder that has
  // contents.
  fs::rename(app, vieja, ec);
  if (ec) {
    borrar(nueva);
    return ec.message();
  }
  fs::rename(nueva, app, ec);
  if (ec) {
    // A second error code keeps `ec` intact, so the caller gets the reason the swap failed.
    std::error_code ec2;
    fs::rename(vieja, app, ec2);  // the old one back
    borrar(nueva);
    return ec.message();
  }
  borrar(vieja);
  return std::nullopt;
}

bool comandos_actualizacion(Aplicacion& app, const std::string& comando, const json&, Responder& responder) {
  if (comando != "actualizacion_buscar" && comando != "actualizacion_instalar") return false;
  const bool instalar = comando == "actualizacion_instalar";
  try {
    // The responder and the resources path are copied into the thread, while `app` is held by
    // reference and must outlive it.
    app.lanzar_hilo([&app, instalar, responder, recursos = app.recursos] {
      try {
        const Fuente f = fuente_actualizaciones();
        if (instalar) {
          if (!recursos) return responder(Respuesta{false, "sin carpeta de la aplicación"});
          // "actualizacion:avance": bytes received and the announced size (null when none).
          auto aviso = std::make_shared<AvisoDescarga>([&app](std::uint64_t recibido, std::uint64_t anunciado) {
            if (app.anfitrion)
              app.anfitrion->emitir("actualizacion:avance",
                                    json({{"recibido", recibido}, {"total", anunciado ? json(anunciado) : json()}}).dump());
          });
          auto e = instalar_actualizacion(f, VERSION, recursos->parent_path(),
                                          [aviso](std::uint64_t r, std::uint64_t t) { (*aviso)(r, t); });
          return responder(e ? Respuesta{false, *e} : Respuesta{true, "null"});
        }
        auto b = buscar_actualizacion(f, VERSION);
        if (b.error) return responder(Respuesta{false, *b.error});
        // Finding nothing newer is a success with the body "null", distinct from a failed search.
        responder(Respuesta{true, b.oferta ? json({{"version", b.oferta->version}, {"notas", b.oferta->notas}}).dump() : "null"});
      } catch (const std::exception& e) {
        plataforma::relanzar_interrupcion();
        responder(Respuesta{false, e.what()});
      }
    });
  } catch (const std::system_error& e) {
    // The thread could not be started, so the answer is given here on the calling thread.
    responder(Respuesta{false, e.what()});
  }
  return true;
}

}  // namespace quelmora::base
