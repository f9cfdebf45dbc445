// Failures half-way: which disk filled up, which card to connect, and the project argument.
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "herramientas/herramientas.h"
#include "plataforma/interrupcion.h"
#include "proyecto/discos.h"
#include "proyecto/manifiesto.h"
#include "ruvo/a_mitad.h"
#include "ruvo/arranque.h"
#include "ruvo/tests/motor_prueba.h"

namespace {

using namespace prueba_motor;
using ruvo::_a_mitad;

// The exception is stored with its static type E, so pass the concrete type: through a reference
// to a base class it would be sliced and rethrown as that base.
template <typename E>
std::exception_ptr ptr(E e) {
  return std::make_exception_ptr(std::move(e));
}

// Only the error code says "disk full"; nothing is written. One path stands for a failed write,
// two for a failed copy from `a` to `b`.
fs::filesystem_error lleno(const fs::path& a, const fs::path& b = {}) {
  const auto c = std::make_error_code(std::errc::no_space_on_device);
  return b.empty() ? fs::filesystem_error("write", a, c) : fs::filesystem_error("copy", a, b, c);
}

// The result is a list, so comparing it checks the order of the keys as well as their presence.
std::vector<std::string> claves(const Json& j) {
  std::vector<std::string> r;
  for (const auto& [k, _] : j.items()) r.push_back(k);
  return r;
}

// Each test gets a fresh temporary folder with a new project in it. Tests that mount a disk do so
// through montar, and TearDown detaches it before the fixture's members are destroyed; MNT_DETACH
// works even if a file there is still open.
class AMitad : public ::testing::Test {
 protected:
  void SetUp() override { proyecto::crear(dir(), "prueba", {}); }
  void TearDown() override {
    for (const auto& m : montados_) ::umount2(m.c_str(), MNT_DETACH);
  }
  fs::path dir() const { return tmp_ / "proyecto"; }
  // A small tmpfs of its own; false when this machine does not allow it.
  bool montar(const fs::path& d, const char* tam) {
    fs::create_directories(d);
    // Mounting needs privileges that many machines withhold. Nothing may run between this failure
    // and the caller's strerror(errno), or the skip message would give another reason.
    if (::mount("tmpfs", d.c_str(), "tmpfs", 0, tam) != 0) return false;
    montados_.push_back(d);
    return true;
  }
  // Removable volumes mounted under `raiz` only.
  static proyecto::Discos bajo(const fs::path& raiz) {
    // Replacing the roots makes plain folders under the test's own `raiz` count as removable
    // volumes, so no real card is needed.
    proyecto::Discos d;
    d.raices = {raiz};
    return d;
  }
  Carpeta tmp_;
  std::vector<fs::path> montados_;
};

// The cases with room on the disk rely on the machine's temporary disk not being nearly full;
// otherwise plain failures would be translated too, as the test with the small project disk shows.
TEST_F(AMitad, LoQueNoSeTraduce) {
  const Json p = proyecto::leer(dir());
  const std::vector<std::pair<const char*, std::exception_ptr>> casos = {
      {"pausa", ptr(plataforma::Interrupcion(2))},
      {"error del catálogo", ptr(eventos::ErrorMotor("sin_videos"))},
      {"salida con 0", ptr(herramientas::SalidaPedida("", 0))},
      {"salida con mensaje, disco con sitio", ptr(herramientas::SalidaPedida("falló la lectura", 1))},
      {"fallo cualquiera, disco con sitio", ptr(std::runtime_error("x"))},
      {"disco lleno no es otro error", ptr(fs::filesystem_error("open", dir(), std::make_error_code(std::errc::io_error)))},
  };
  // Each error is tried both as a long job with its manifest and as the entry calls it, with the
  // folder alone.
  for (const auto& [nombre, e] : casos) {
    EXPECT_FALSE(_a_mitad(e, dir(), p, true, true)) << nombre;
    EXPECT_FALSE(_a_mitad(e, dir())) << nombre;
  }
}

// The disk is found from the path in the error, though neither the file nor its cache folder was
// created, and that disk being the project's is what gives del_proyecto true.
TEST_F(AMitad, ElDiscoLlenoDelProyecto) {
  const Json p = proyecto::leer(dir());
  auto r = _a_mitad(ptr(lleno(dir() / "cache" / "x.npz.tmp")), dir(), p, true, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->codigo(), "sin_espacio");
  EXPECT_EQ(claves(r->datos()), (std::vector<std::string>{"necesario_gb", "disco", "libre_gb", "del_proyecto", "mitad"}));
  EXPECT_EQ(r->datos()["del_proyecto"], true);
  // The expected figure is computed from the same manifest with the project's own functions, so
  // the test follows changes in the space estimate.
  EXPECT_EQ(r->datos()["necesario_gb"], proyecto::necesario_gb(proyecto::espacio_necesario_gb(dir(), p, ruvo::servicios_del_proyecto(), false)));
  // From the entry (no manifest, not a long job): the same disk, without `mitad`.
  auto s = _a_mitad(ptr(lleno(dir() / "x")), dir());
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->datos().contains("mitad"));
  EXPECT_EQ(s->datos()["del_proyecto"], true);
}

// Without a path the error does not say which disk is full, and the project's has room, so the
// answer names no disk and gives no figures: only `mitad` remains.
TEST_F(AMitad, UnDiscoLlenoSinNombreYConSitioEnElProyecto) {
  auto r = _a_mitad(ptr(std::system_error(ENOSPC, std::generic_category(), "write")), dir(), proyecto::leer(dir()), true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->codigo(), "sin_espacio");
  EXPECT_EQ(r->datos(), Json({{"mitad", true}}));
}

// A small tmpfs stands for the second disk. It is never filled: 4 MiB is about 0.004 GB, under the
// 0.1 GB checked below. As it is not the project's disk, necesario_gb is absent, and the false
// passed for the long job leaves out `mitad`.
TEST_F(AMitad, ElDiscoLlenoEsOtro) {
  const fs::path otro = tmp_ / "otro";
  if (!montar(otro, "size=4m")) GTEST_SKIP() << "no se puede montar un tmpfs: " << std::strerror(errno);
  const Json p = proyecto::leer(dir());
  // A copy names its destination second; a tree copy gathers its files' failures.
  const std::vector<std::pair<const char*, std::exception_ptr>> casos = {
      {"copia", ptr(lleno(dir() / "a.mov", otro / "a.mov"))},
      {"copia de carpeta",
       ptr(ruvo::ErrorCopiaArbol({{"/x/1", (dir() / "1").string(), ruvo::mensaje_errno(EIO, "/x/1")},
                                  {"/x/2", (otro / "2").string(), ruvo::mensaje_errno(ENOSPC, (otro / "2").string())}}))},
  };
  // In the folder copy the first failure is an EIO on the project's disk and the second an ENOSPC
  // on the other, so the answer must come from the second.
  for (const auto& [nombre, e] : casos) {
    SCOPED_TRACE(nombre);
    auto r = _a_mitad(e, dir(), p, false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->codigo(), "sin_espacio");
    EXPECT_EQ(claves(r->datos()), (std::vector<std::string>{"disco", "libre_gb", "del_proyecto"}));
    EXPECT_EQ(r->datos()["del_proyecto"], false);
    EXPECT_LE(r->datos()["libre_gb"].get<double>(), 0.1);
  }
  // A folder copy whose failures are all of another kind names no full disk.
  EXPECT_FALSE(ruvo::_lleno_en(ptr(ruvo::ErrorCopiaArbol({{"/x/1", "/y/1", ruvo::mensaje_errno(EIO)}}))));
}

// The project itself lives on an 8 MiB disk here. A runtime_error without path or code is then
// reported as lack of space, while in LoQueNoSeTraduce the same type of error is left alone
// because the disk has room.
TEST_F(AMitad, ConElDiscoDelProyectoCasiLlenoCualquierFalloEsFaltaDeSitio) {
  const fs::path chico = tmp_ / "chico";
  if (!montar(chico, "size=8m")) GTEST_SKIP() << "no se puede montar un tmpfs: " << std::strerror(errno);
  proyecto::crear(chico / "p", "chico", {});
  auto r = _a_mitad(ptr(std::runtime_error("lo que sea")), chico / "p");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->codigo(), "sin_espacio");
  EXPECT_EQ(r->datos()["del_proyecto"], true);
  EXPECT_TRUE(r->datos().contains("necesario_gb"));
}

// Only camera A's folder exists. B, B2 and C are missing under the removable root, and Movida is
// missing on the internal disk, so its answer carries no volume.
TEST_F(AMitad, LaCamaraQueSeDesconecto) {
  const fs::path media = tmp_ / "media";
  const proyecto::Discos discos = bajo(media);
  const fs::path a = tmp_ / "interno" / "A";
  fs::create_directories(a);
  const fs::path b = media / "TARJETA_B" / "DCIM";
  const fs::path c = media / "TARJETA_C" / "DCIM";
  const fs::path movida = tmp_ / "interno" / "movida";
  // B ends in "/" and B2's folder is B's name plus "2", so DCIM2/x.mov also begins with the text
  // of B's DCIM. The expected Cámara B2 shows that such a shared beginning must not blame B.
  const Json p = {{"camaras", {{{"nombre", "Cámara A"}, {"carpeta", a.string()}},
                               {{"nombre", "Cámara B"}, {"carpeta", b.string() + "/"}},
                               {{"nombre", "Cámara B2"}, {"carpeta", b.string() + "2"}},
                               {{"nombre", "Cámara C"}, {"carpeta", c.string()}},
                               {{"nombre", "Movida"}, {"carpeta", movida.string()}}}}};
  const auto no_esta = [](const fs::path& f) {
    return fs::filesystem_error("open", f, std::make_error_code(std::errc::no_such_file_or_directory));
  };
  struct Caso {
    const char* nombre;
    std::exception_ptr e;
    Json esperado;  // null: not translated
  };
  // With a path, the camera holding that file is blamed. Without one, the manifest's order
  // decides: A is present, so B is the first one missing.
  const std::vector<Caso> casos = {
      {"archivo de la segunda tarjeta", ptr(no_esta(c / "C0001.MP4")), {{"camara", "Cámara C"}, {"volumen", "TARJETA_C"}, {"mitad", true}}},
      {"la carpeta más larga gana", ptr(no_esta(fs::path(b.string() + "2") / "x.mov")),
       {{"camara", "Cámara B2"}, {"volumen", "TARJETA_B"}, {"mitad", true}}},
      {"sin archivo: la primera que falta", ptr(herramientas::SalidaPedida("lectura interrumpida", 1)),
       {{"camara", "Cámara B"}, {"volumen", "TARJETA_B"}, {"mitad", true}}},
      {"su cámara está: no culpa a otra", ptr(no_esta(a / "roto.mov")), nullptr},
      {"movida en el disco interno", ptr(no_esta(movida / "x.mov")), {{"camara", "Movida"}, {"mitad", true}}},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    auto r = _a_mitad(caso.e, dir(), p, true, true, discos);
    if (caso.esperado.is_null()) {
      EXPECT_FALSE(r) << (r ? r->datos().dump() : "");
      continue;
    }
    ASSERT_TRUE(r);
    EXPECT_EQ(r->codigo(), "disco_desconectado");
    EXPECT_EQ(r->datos(), caso.esperado);
  }
  // Without a manifest (the entry) the cameras are not looked at.
  EXPECT_FALSE(_a_mitad(ptr(no_esta(c / "C0001.MP4")), dir(), nullptr, false, false, discos));
  // Four folders give two volumes: B and B2 share TARJETA_B, which is listed once, and the moved
  // folder adds none. `volumen` is the first found.
  EXPECT_EQ(ruvo::_volumen({b.string(), c.string(), b.string() + "2", movida.string()}, discos),
            Json({{"volumen", "TARJETA_B"}, {"volumenes", {"TARJETA_B", "TARJETA_C"}}}));
  EXPECT_EQ(ruvo::_volumen({movida.string()}, discos), Json::object());
  // This system's disks know no volume under the test's folder.
  EXPECT_EQ(ruvo::_volumen({b.string(), c.string()}), Json::object());
}

// Each refusal has its own code: a missing folder under a removable root, a missing folder
// elsewhere, and a folder that exists but holds no project.
TEST_F(AMitad, LaCarpetaDelProyecto) {
  const fs::path media = tmp_ / "media";
  const proyecto::Discos discos = bajo(media);
  fs::create_directories(tmp_ / "camara");
  const auto con = [](const fs::path& d) {
    ruvo::Opciones o;
    o.campos["proyecto"] = d.string();
    return o;
  };
  const std::vector<std::pair<fs::path, const char*>> rechazos = {
      {media / "DISCO" / "boda", "disco_proyecto"},
      {tmp_ / "borrada", "proyecto_movido"},
      {tmp_ / "camara", "proyecto_inexistente"},
  };
  for (const auto& [d, codigo] : rechazos) {
    // Returning without a throw is a failure, and an exception of another type escapes the catch
    // and fails the test as well.
    try {
      ruvo::_proyecto(con(d), discos);
      ADD_FAILURE() << d;
    } catch (const eventos::ErrorMotor& e) {
      EXPECT_EQ(e.codigo(), codigo) << d;
    }
  }
  EXPECT_EQ(ruvo::_proyecto(con(dir()), discos), dir());
}

}  // namespace
