// "Liberar espacio" (espacio.h) and the media index lock it shares with the media job.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "eventos/error_motor.h"
#include "plataforma/archivos.h"
#include "plataforma/errores.h"
#include "plataforma/interrupcion.h"
#include "proyecto/arbol.h"
#include "proyecto/comun.h"
#include "proyecto/espacio.h"
#include "proyecto/mantenimiento.h"
#include "proyecto/manifiesto.h"
#include "proyecto/propios.h"
#include "proyecto/servicios.h"

namespace proyecto {

// Scales with the footage length over a fixed base: 0 s gives 1,000,000,000 bytes, 3600 s gives
// 900,000,000 more, so 1.9e9 in all.
double falta_bytes_visor(double segundos) { return segundos / 3600.0 * 750.0 * 1.2 * 1000000.0 + 1000000000.0; }

// Makes one attempt without waiting. A lock held elsewhere is no exception: the object is built
// without it and the caller has to ask `tomado()`; a file that cannot be opened does throw.
CerrojoMedios::CerrojoMedios(const fs::path& dir) {
  const fs::path ruta = dir / "medios.lock";
  fd_ = ::open(ruta.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    // Saved first, since building the exception may change `errno`.
    const int e = errno;
    throw fs::filesystem_error("no se pudo abrir", ruta, std::error_code(e, std::generic_category()));
  }
  try {
    plataforma::bloquear(fd_, false);
    tomado_ = true;
  } catch (const std::system_error& e) {
    if (plataforma::bloqueado(e)) {
      soltar();
      return;
    }
    tomado_ = true;  // a disk without file locks: nothing can hold it either
  }
}

CerrojoMedios::~CerrojoMedios() { soltar(); }

// Closing the descriptor gives the lock up. The -1 lets the destructor run after the constructor's
// own call without closing a reused descriptor number.
void CerrojoMedios::soltar() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

bool clave_verdadera(const Json& p, const char* clave) {
  auto it = p.find(clave);
  return it != p.end() && verdad(*it);
}

// One entry at a time: a real folder by rmdir, anything else unlinked; failures are skipped.
void borrar_uno(const fs::path& ruta, const struct stat& st) {
  // `rmdir` refuses a folder that still holds something, so such a folder stays with its contents.
  if (S_ISDIR(st.st_mode)) ::rmdir(ruta.c_str());
  else ::unlink(ruta.c_str());
}

}  // namespace

Json liberar(const fs::path& dir, const ServiciosMantenimiento& m, const Servicios& servicios, bool huerfanos,
             double esperar_s) {
  // Read before the mark is set below, because the timeout may remove only a pause this call
  // introduced.
  const bool ya_en_pausa = clave_verdadera(leer(dir), "visor_en_pausa");
  const std::int64_t antes = medir_propios(dir, leer(dir));
  anotar(dir, Json{{"visor_en_pausa", true}});

  const auto limite = std::chrono::steady_clock::now() + std::chrono::duration<double>(esperar_s);
  for (;;) {
    // Built anew on each pass, so each pass is a fresh attempt, and tested before the clock: with
    // `esperar_s` 0.5 the tries fall near 0, 0.2, 0.4 and 0.6 s, and the last one gives up.
    CerrojoMedios cerrojo(dir);
    if (!cerrojo.tomado()) {
      if (std::chrono::steady_clock::now() > limite) {
        if (!ya_en_pausa) olvidar(dir, "visor_en_pausa");
        throw eventos::ErrorMotor("medios_en_curso");
      }
      plataforma::dormir(0.2);
      continue;
    }

    // Has to be measured before the deletion below. The bytes of the existing copies are added to
    // an estimate for the seconds without one: 7200 s count as 1.5e9 bytes.
    std::int64_t visor = 0;
    for (const auto& b : _borrables(dir, {"proxies"})) visor += _ocupa(b.st);
    visor += redondear_entero(0.75 * 1e9 * _seg_sin_visor(dir, servicios) / 3600.0);
    if (visor != 0) {
      const Json p = leer(dir);
      // A repeated call during the same pause keeps the figure already recorded.
      if (!(ya_en_pausa && clave_verdadera(p, "visor_liberado"))) anotar(dir, Json{{"visor_liberado", visor}});
    }

    // Both migrations run before anything is deleted. An exception from the first ends the call
    // with the files still there; a system error in the second is passed over.
    if (m.hoja_migrar) m.hoja_migrar(dir);
    if (m.medios_migrar_ondas) {
      try {
        m.medios_migrar_ondas(dir);
      } catch (const std::system_error&) {
      }
    }

    std::vector<std::string> grupos = VISOR();
    grupos.insert(grupos.end(), VISTAS().begin(), VISTAS().end());
    for (const auto& b : _borrables(dir, grupos)) borrar_uno(b.ruta, b.st);
    if (huerfanos) {
      for (const auto& h : _corregidos_sin_usar(dir)) {
        struct stat st{};
        if (::lstat(h.c_str(), &st) == 0) borrar_uno(h, st);
      }
    }
    ::rmdir((dir / "vista").c_str());
    ::rmdir((dir / ".vista").c_str());

    const auto& s = servicios;
    if (s.medios_leer && m.medios_guardar) {
      Json idx = s.medios_leer(dir);
      bool con_copias = false;
      // With the copies deleted, their index entries must stop naming them. The index is rewritten
      // only if some entry named one, and still under the lock shared with the media job.
      if (idx.is_object())
        for (const auto& [_, e] : idx.items()) con_copias |= e.is_object() && clave_verdadera(e, "proxy");
      if (con_copias) {
        for (auto& [_, e] : idx.items())
          if (e.is_object()) e["proxy"] = nullptr;
        m.medios_guardar(dir, idx);
      }
    }
    break;  // the lock is released here
  }

  std::error_code ec;
  if (m.mesa_publicar && fs::exists(dir / "mesa.json", ec)) {
    try {
      m.mesa_publicar(dir);
    } catch (const std::exception&) {
    }
  }

  const std::int64_t despues = medir_propios(dir, leer(dir));
  Json r = Json::object();
  // Other files may grow meanwhile: 100 bytes before and 130 after report 0, not -30.
  r["liberado"] = std::max<std::int64_t>(0, antes - despues);
  r["queda"] = despues;
  r["audio"] = _audio_en_uso(dir, _corregidos_sin_usar(dir));
  return r;
}

}  // namespace proyecto
