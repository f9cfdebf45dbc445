// A forced check of an installed base of 20,000 files with a valid seal, against a bare lstat
// walk of the same folder, in the same run.
#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>

#include "base/base_motor.h"
#include "bench/vueltas.h"
#include "prueba/carpeta.h"

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

namespace {

// The bare walk used as the yardstick: one `lstat` per entry and no hashing. Entries it cannot
// read are skipped, as only the time and the count matter.
std::size_t recorrer(const std::string& d) {
  std::size_t n = 0;
  DIR* h = ::opendir(d.c_str());
  if (!h) return 0;
  while (dirent* e = ::readdir(h)) {
    const std::string nombre = e->d_name;
    if (nombre == "." || nombre == "..") continue;
    struct stat st{};
    const std::string p = d + "/" + nombre;
    if (::lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) n += recorrer(p);
    else ++n;
  }
  ::closedir(h);
  return n;
}

}  // namespace

int main() {
  prueba::Carpeta datos{"bench-base"};
  const fs::path D = quelmora::base::carpeta_instalada(datos.ruta());
  // Files go 500 to a folder, d0 to d39, each folder being created at its first file. Sizes vary:
  // number 2500 gets its text plus 2500 % 2000 = 500 letters.
  for (int i = 0; i < 20000; ++i) {
    const fs::path p = D / ("d" + std::to_string(i / 500)) / ("f" + std::to_string(i));
    if (i % 500 == 0) fs::create_directories(p.parent_path());
    std::ofstream(p) << "contenido " << i << std::string(static_cast<std::size_t>(i % 2000), 'x');
  }
  // Without this marker `check_base` would return at once and the timing would measure nothing.
  std::ofstream(D / "listo") << "4";
  quelmora::base::Comprobacion c;
  c.esperado = *quelmora::base::base_digest(D).hex;  // writes the seal
  std::size_t n = 0;
  const double walk = quelmora_bench::mejor(5, [&] { n = recorrer(D.string()); });
  // Forcing skips the 600-second rule, so each round does the full walk and comparison. A printed
  // message means that the round failed.
  const double check = quelmora_bench::mejor(5, [&] {
    if (quelmora::base::check_base(c, std::nullopt, datos.ruta(), true)) std::fprintf(stderr, "la revisión falló\n");
  });
  std::printf("check_base forzada: %zu archivos con sello válido\n", n);
  std::printf("  revisión  %.1f ms\n  lstat     %.1f ms\n  razón     %.2f\n", check * 1e3, walk * 1e3, check / walk);
  return 0;
}
