#include "ruvo/miniaturas.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>

#include "eventos/canal.h"
#include "hoja/corrida.h"
#include "hoja/paquete.h"
#include "hoja/planos.h"
#include "medios/corrida.h"
#include "plataforma/interrupcion.h"
#include "proyecto/camaras.h"
#include "proyecto/mantenimiento.h"
#include "ruvo/arranque.h"
#include "ruvo/traza.h"

namespace ruvo {

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

inline constexpr std::uint64_t PISO_MINIATURAS = 209715200;  // free bytes thumbnails never take
inline constexpr std::uint64_t BYTES_MINIATURA = 40000;      // estimate per thumbnail

double monotono() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Republishes the candidate table; never fails the run.
void publicar_mesa(const fs::path& d) {
  try {
    if (const auto publicar = servicios_de_mantenimiento().mesa_publicar) publicar(d);
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    std::cerr << "no se pudo publicar la mesa con las miniaturas\n" << traza(std::current_exception()) << std::endl;
  }
}

// The run's event sink: every event to the channel; after a `miniatura`, the table at most every
// MINIATURAS_CADA seconds, or every four times the last publication's length when that is longer,
// so that publishing a large table (a large thumbnail index) takes a bounded part of the run.
struct AvisosMiniaturas {
  fs::path d;
  double ultima;
  double espera = MINIATURAS_CADA;
  void emitir(const std::string& tipo, const Json& campos) {
    eventos::emitir(tipo, campos);
    if (tipo == "miniatura" && monotono() - ultima >= espera) {
      ultima = monotono();
      publicar_mesa(d);
      espera = std::max(MINIATURAS_CADA, 4.0 * (monotono() - ultima));
    }
  }
};

}  // namespace

long long hacer_miniaturas(const fs::path& d, bool todas, const medios::ServiciosMedios& medios) {
  hoja::migrar(d);
  const auto f = hoja::firma(d);
  if (!f) return 0;
  if (!todas && hoja::completas(d)) return 0;
  const auto ce = proyecto::camaras_y_enteros(d, servicios_del_proyecto().archivos_a_mano);
  const fs::file_time_type inicio = fs::file_time_type::clock::now();
  const Json lista = hoja::planos(d, ce.nombres, ce.enteros);
  const double desde =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  AvisosMiniaturas avisos{d, monotono()};
  long long faltan = 0;
  for (const auto& it : lista)
    if (!it.contains("miniatura") || it["miniatura"].is_null() ||
        (it["miniatura"].is_string() && it["miniatura"].get<std::string>().empty()))
      ++faltan;
  const std::uint64_t libre = medios.libre(d);
  const long long caben =
      libre > PISO_MINIATURAS ? static_cast<long long>((libre - PISO_MINIATURAS) / BYTES_MINIATURA) : 0;
  const long long hechas =
      hoja::generar(d, lista, [&](const std::string& t, const Json& c) { avisos.emitir(t, c); }, 6,
                    caben < faltan ? std::optional<long long>(caben) : std::nullopt);
  if (caben >= faltan) hoja::marcar(d, *f, inicio);
  if (hoja::firma(d) == f) hoja::compactar(d, lista, desde);
  if (hechas != 0) publicar_mesa(d);
  return hechas;
}

}  // namespace ruvo
