// Pruning of a project's registros/ folder: the budget of count, age and bytes, and the files
// that are always kept.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>

#include "ruvo/registro.h"
#include "ruvo/tests/motor_prueba.h"

namespace {

using namespace prueba_motor;

// One run log to lay down in a test folder: its name, its size in bytes and its age. Pruning is
// judged on these three alone, as the content is never meaningful.
struct Archivo {
  std::string nombre;
  std::uintmax_t tam;
  double edad_s;  // modified this many seconds ago
};

// In seconds, the unit of `edad_s`.
constexpr double HORA = 3600, DIA = 86400;

// "20240101-<seis cifras>-<comando><sufijo>": a larger `i` is a newer run.
std::string nombre(int i, const std::string& comando, const std::string& sufijo = ".log") {
  // The zero padding makes text order equal run order even where a series crosses 1000: "000999"
  // sorts before "001000".
  char sello[32];
  std::snprintf(sello, sizeof sello, "20240101-%06d-", i);
  return sello + comando + sufijo;
}

// Fails only through ASSERT, which leaves this helper but not the calling test.
void crear(const fs::path& carpeta, const Archivo& a) {
  const fs::path p = carpeta / a.nombre;
  escribir(p, "");
  // Gives the file its size without building megabytes of content in memory. It has to come before
  // the times are set, since resizing would renew the modification time.
  fs::resize_file(p, a.tam);
  const double t = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - a.edad_s;
  timespec ts[2];
  // Whole seconds only, so a file can look up to a second older than asked. The ages in the cases
  // stay well away from the limits they probe.
  ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(t);
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
}

// A set, because the directory iterator gives no fixed order.
std::set<std::string> quedan(const fs::path& carpeta) {
  std::set<std::string> r;
  for (const auto& e : fs::directory_iterator(carpeta)) r.insert(e.path().filename().string());
  return r;
}

// `n` non-empty logs of `comando`, newest first from index `desde` down.
std::vector<Archivo> serie(int desde, int n, const std::string& comando, std::uintmax_t tam, double edad) {
  // The whole series shares one age, so which log is newer has to come from the number in its
  // name.
  std::vector<Archivo> r;
  for (int i = 0; i < n; ++i) r.push_back({nombre(desde - i, comando), tam, edad});
  return r;
}

// `a` is taken by value, so a series shared by several cases is not altered.
std::vector<Archivo> mas(std::vector<Archivo> a, const std::vector<Archivo>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// `borrados` lists just the names that must go; whatever else was in the folder must still be
// there.
struct Caso {
  const char* titulo;
  std::vector<Archivo> archivos;
  std::set<std::string> borrados;
};

// Each case fills a folder of its own, prunes it once and compares the names left.
TEST(Podar, ElPresupuestoYLoQueSiempreSeGuarda) {
  const auto estado45 = serie(1000, 45, "estado", 10000, HORA);
  const auto estado42 = serie(1000, 42, "estado", 1000, HORA);
  const auto estado41 = serie(1000, 41, "estado", 1000, HORA);
  std::set<std::string> ultimos5;
  // Numbers run from 1000 down to 956; positions 40 to 44 are 960 to 956, the five oldest.
  for (int i = 40; i < 45; ++i) ultimos5.insert(estado45[i].nombre);
  std::set<std::string> viejos35;
  const auto veinte_dias = serie(1000, 35, "estado", 1000, 20 * DIA);
  // At 20 days old only the 30 newest stay, so 970 to 966 go; the same 35 logs at 10 days old all
  // stay.
  for (int i = 30; i < 35; ++i) viejos35.insert(veinte_dias[i].nombre);

  // In the byte case the 5242000-byte log goes while the older one of 1000000 stays: a log that
  // does not fit is skipped and does not end the count. The empty logs show the grace period: one
  // of 30 s stays, one of 120 s goes.
  const std::vector<Caso> casos = {
      {"vacía", {}, {}},
      {"fuera de la cuenta", {{".oculto.log", 0, DIA}, {"notas.txt", 0, DIA}, {"a.json", 0, DIA}}, {}},
      {"45 logs de hoy: los 40 primeros", estado45, ultimos5},
      {"tres de 3 MB: los dos primeros", {{nombre(3, "armar"), 3000000, HORA}, {nombre(2, "estado"), 3000000, HORA},
                                          {nombre(1, "estado"), 3000000, HORA}},
       {nombre(1, "estado")}},
      {"el único enviar, viejo", mas(estado42, {{nombre(1, "enviar"), 100, 90 * DIA}}),
       {estado42[40].nombre, estado42[41].nombre}},
      {"analizar protegido, sus tiempos no",
       mas(estado41, {{nombre(1, "analizar", ".tiempos.json"), 500, HORA}, {nombre(1, "analizar"), 500, HORA}}),
       {estado41[40].nombre, nombre(1, "analizar", ".tiempos.json")}},
      {"decidir-discursos no es discursos", mas(estado41, {{nombre(1, "decidir-discursos"), 500, 30 * DIA}}),
       {estado41[40].nombre, nombre(1, "decidir-discursos")}},
      {"el último discursos se guarda", mas(estado41, {{nombre(1, "discursos"), 500, 30 * DIA}}), {estado41[40].nombre}},
      {"vacíos: la gracia de un minuto", {{nombre(3, "estado"), 0, 30}, {nombre(2, "estado"), 0, 120}, {nombre(1, "estado"), 5, HORA}},
       {nombre(2, "estado")}},
      {"35 de hace 20 días: los 30 primeros", veinte_dias, viejos35},
      {"35 de hace 10 días: todos", serie(1000, 35, "estado", 1000, 10 * DIA), {}},
      {"los bytes se miran archivo por archivo",
       {{nombre(4, "estado"), 1000, HORA}, {nombre(3, "estado"), 1000, HORA}, {nombre(2, "estado"), 5242000, HORA},
        {nombre(1, "estado"), 1000000, HORA}},
       {nombre(2, "estado")}},
      {"lo protegido cuenta en el presupuesto",
       {{nombre(3, "armar"), 5242000, 2 * DIA}, {nombre(2, "estado"), 1000, HORA}, {nombre(1, "estado"), 1000, HORA}},
       {nombre(1, "estado")}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.titulo);
    Carpeta d;
    for (const auto& a : c.archivos) crear(d.ruta(), a);
    // Read back from disk before pruning, so the expectation is what was really there less
    // `borrados`.
    const auto antes = quedan(d.ruta());
    ruvo::_podar_registros(d.ruta());
    std::set<std::string> esperado;
    for (const auto& n : antes)
      if (!c.borrados.count(n)) esperado.insert(n);
    EXPECT_EQ(quedan(d.ruta()), esperado);
  }
}

// A missing folder must throw, unlike the empty one above, which is simply left alone.
TEST(Podar, UnaCarpetaQueNoSeListaEsUnError) {
  EXPECT_THROW(ruvo::_podar_registros("/no/hay/tal/registros"), fs::filesystem_error);
}

// A command may contain hyphens itself, so cutting at the last hyphen would turn
// `decidir-discursos` into `discursos`, which is kept under different rules. Names without the
// usual stamp must still give their command.
TEST(Podar, ElComandoDelNombre) {
  const std::vector<std::pair<std::string, std::string>> casos = {
      {"20240101-120000-decidir-discursos.log", "decidir-discursos"},
      {"20240101-120000-vista-previa.tiempos.json", "vista-previa"},
      {"20240101-120000-_espera.log", "_espera"},
      {"suelto-armar.log", "armar"},
      {"armar.log", "armar"},
  };
  for (const auto& [n, cmd] : casos) EXPECT_EQ(ruvo::comando_de_registro(n), cmd) << n;
}

}  // namespace
