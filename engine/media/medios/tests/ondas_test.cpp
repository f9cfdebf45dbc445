// Waveform levels, the waveform of generated videos and the waveform pack.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "carpeta.h"
#include "herramientas/archivos.h"
#include "media/generador.h"
#include "medios/indice.h"
#include "medios/ondas.h"
#include "plataforma/subproceso.h"
#include "prueba/directorio.h"

namespace {

using herramientas::Json;
namespace fs = std::filesystem;

// Samples at 8000 per second, so one cycle of the 1 kHz tone takes 8 samples. The amplitude is the
// peak as a fraction of full scale and must stay below 1: a peak of 32768 doesn't fit in an int16.
std::vector<std::int16_t> tono(std::size_t n, double amplitud) {
  std::vector<std::int16_t> m(n);
  for (std::size_t i = 0; i < n; ++i) {
    m[i] = static_cast<std::int16_t>(std::lround(amplitud * 32768.0 * std::sin(2 * M_PI * 1000.0 * i / 8000.0)));
  }
  return m;
}

// One byte covers 800 samples, a tenth of a second, and a partial block still gets its byte: 450
// samples give 1, 24000 give 30 and 24001 give 31. The last block is averaged over its own length;
// over 800 samples a single loud one would fall far short of 255.
TEST(Niveles, LargoYEscala) {
  EXPECT_EQ(medios::niveles(std::vector<std::int16_t>(450, 0)).size(), 1u);
  EXPECT_EQ(medios::niveles(std::vector<std::int16_t>(24000, 0)), std::string(30, '\0'));
  auto m = std::vector<std::int16_t>(24001, 0);
  m.back() = 32767;
  auto n = medios::niveles(m);
  ASSERT_EQ(n.size(), 31u);
  EXPECT_EQ(static_cast<std::uint8_t>(n.back()), 255);  // the last byte from that one sample
  // A 1 kHz tone with an RMS of a tenth of full scale is -20 dBFS: 170. -40 dBFS: 85.
  for (auto [amp, esperado] : {std::pair{0.1 * std::sqrt(2.0), 170}, {0.01 * std::sqrt(2.0), 85}, {0.0005, 0}}) {
    // The factor sqrt(2) turns the wanted RMS into a peak. The scale is 4.25 steps per dB up from
    // -60 dBFS, so -20 gives 40 * 4.25 = 170. A peak of 0.0005 is about -69 dBFS and is clamped to
    // 0.
    auto b = medios::niveles(tono(8000, amp));
    ASSERT_EQ(b.size(), 10u);
    for (char c : b) EXPECT_EQ(static_cast<std::uint8_t>(c), esperado) << amp;
  }
}

TEST(Niveles, Alinear) {
  std::vector<std::int16_t> m(8000, 7);
  EXPECT_EQ(medios::alinear(m, -0.5).size(), 12000u);
  EXPECT_EQ(medios::alinear(m, -0.5)[3999], 0);
  EXPECT_EQ(medios::alinear(m, -0.5)[4000], 7);
  EXPECT_EQ(medios::alinear(m, 0.25).size(), 6000u);
  // A millisecond would be 8 samples; offsets this small leave the audio as it is, in both
  // directions.
  EXPECT_EQ(medios::alinear(m, 0.001).size(), 8000u);
  EXPECT_EQ(medios::alinear(m, -0.001).size(), 8000u);
  // Removing more than there is (40000 of 8000 samples) gives an empty result, and empty audio is
  // not padded either.
  EXPECT_TRUE(medios::alinear(m, 5.0).empty());
  EXPECT_TRUE(medios::alinear({}, -0.5).empty());
  // The first 5 bytes are silence when the audio starts half a second after the video.
  auto b = medios::niveles(medios::alinear(tono(8000, 0.5), -0.5));
  EXPECT_EQ(b.substr(0, 5), std::string(5, '\0'));
  // 4000 zeros fill exactly 5 blocks, so byte 5 is the first one made of tone alone, at about 217.
  EXPECT_GT(static_cast<std::uint8_t>(b[5]), 200);
}

TEST(Onda, VideosGenerados) {
  medios_prueba::Video v;
  v.duracion = 2.0;
  v.audio.tipo = medios_prueba::TipoAudio::seno;
  auto o = medios::onda(medios_prueba::video(v).string());
  ASSERT_TRUE(o);
  // Ten bytes per second for 2 seconds, with one byte of slack for the length of the encoded
  // audio.
  EXPECT_NEAR(static_cast<double>(o->size()), 20.0, 1.0);
  for (char c : o->substr(1, 15)) EXPECT_GT(static_cast<std::uint8_t>(c), 150);

  v.audio.tipo = medios_prueba::TipoAudio::silencio;
  // A silent track and a missing track are different results: silence gives a waveform of zeros,
  // while no track, or no file, gives no waveform at all.
  auto s = medios::onda(medios_prueba::video(v).string());
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, std::string(s->size(), '\0'));

  v.audio.tipo = medios_prueba::TipoAudio::ninguno;
  EXPECT_FALSE(medios::onda(medios_prueba::video(v).string()));
  prueba::Carpeta d;
  EXPECT_FALSE(medios::onda((d / "no_esta.mp4").string()));
}

// The current pack is the one with the highest generation, or generation 1 if no name qualifies.
// Partial files and names with anything before "ondas-" are ignored. The name is rebuilt from the
// number, so "ondas-007.u8" yields "ondas-7.u8", and generation 0 doesn't count.
TEST(Paquete, NombresYGeneraciones) {
  struct Caso {
    std::vector<std::string> archivos;
    std::string actual;
  } casos[] = {{{}, "ondas-1.u8"},
               {{"ondas-1.u8", "ondas-3.u8"}, "ondas-3.u8"},
               {{"ondas-2.parcial.u8"}, "ondas-1.u8"},
               {{"ondas-007.u8"}, "ondas-7.u8"},
               {{"ondas-0.u8"}, "ondas-1.u8"},
               {{"._ondas-4.u8", "xondas-5.u8", "ondas-2.u8"}, "ondas-2.u8"}};
  for (const auto& c : casos) {
    prueba::Carpeta d;
    fs::create_directory(d / "ondas");
    for (const auto& a : c.archivos) prueba::escribir(d / ("ondas/" + a), "");
    EXPECT_EQ(medios::_paquete_ondas(d / "ondas"), c.actual);
  }
  EXPECT_EQ(medios::_gen_ondas("ondas-12.u8"), 12);
  EXPECT_EQ(medios::_gen_ondas("ondas-12.parcial.u8"), std::nullopt);
  EXPECT_EQ(medios::_gen_ondas("ondas-.u8"), std::nullopt);
}

TEST(Paquete, GuardarYLeer) {
  prueba::Carpeta d;
  const std::string a(1234, 'a'), b(500, 'b');
  // A reference is path#start-length, not start-end. Saving again under the same key appends
  // instead of replacing, so b starts at 1234, where a ended. The first save also creates the
  // "ondas" folder.
  EXPECT_EQ(medios::guardar_onda(d.ruta(), "k", a), "ondas/ondas-1.u8#0-1234");
  EXPECT_EQ(medios::guardar_onda(d.ruta(), "k", b), "ondas/ondas-1.u8#1234-500");
  // References are relative to the project folder, so leer_ref needs it as the working directory.
  const prueba::Directorio aqui(d.ruta());
  EXPECT_EQ(herramientas::leer_ref("ondas/ondas-1.u8#1234-500"), b);

  prueba::Carpeta sin;
  // Only "ondas" is created on demand; a missing project folder is an error.
  EXPECT_THROW(medios::guardar_onda(sin / "no_esta", "k", a), fs::filesystem_error);
}

TEST(Paquete, OndaLista) {
  prueba::Carpeta d;
  prueba::escribir(d / "ondas/ondas-1.u8", std::string(150, 'x'));
  prueba::escribir(d / "ondas/suelta.u8", "");
  EXPECT_FALSE(medios::onda_lista(d.ruta(), nullptr));
  EXPECT_FALSE(medios::onda_lista(d.ruta(), ""));
  // The slice ends at 150, exactly the size of the pack; one byte more and it is not ready.
  EXPECT_TRUE(medios::onda_lista(d.ruta(), "ondas/ondas-1.u8#100-50"));
  EXPECT_FALSE(medios::onda_lista(d.ruta(), "ondas/ondas-1.u8#100-51"));
  EXPECT_FALSE(medios::onda_lista(d.ruta(), "ondas/ondas-2.u8#0-1"));
  // A loose file only has to exist; being empty doesn't matter here.
  EXPECT_TRUE(medios::onda_lista(d.ruta(), "ondas/suelta.u8"));
  EXPECT_FALSE(medios::onda_lista(d.ruta(), "ondas/otra.u8"));
}

// Takes the waveform as Json, not as a string, so that a test can also pass null.
Json indice_con(const std::vector<std::pair<std::string, Json>>& ondas) {
  Json idx = Json::object();
  for (const auto& [ruta, o] : ondas) {
    idx[ruta] = medios::entrada_nueva("k");
    idx[ruta]["onda"] = o;
  }
  return idx;
}

// Migration appends loose waveforms to the pack, saves the index with the new references and only
// then deletes the loose files. The four entries cover a normal file, an empty one, a missing one
// and one that is already a slice.
TEST(Paquete, Migrar) {
  prueba::Carpeta d;
  fs::create_directory(d / "ondas");
  prueba::escribir(d / "ondas/a.u8", "AAAA");
  prueba::escribir(d / "ondas/._a.u8", "meta");
  prueba::escribir(d / "ondas/vacia.u8", "");
  prueba::escribir(d / "ondas/ondas-1.u8", "0123456789");
  medios::guardar_indice(d.ruta(), indice_con({{"v1", "ondas/a.u8"}, {"v2", "ondas/vacia.u8"}, {"v3", "ondas/falta.u8"},
                                         {"v4", "ondas/ondas-1.u8#0-10"}}));
  const std::string antes = prueba::leer(d / "medios.json");

  // The project was discarded meanwhile: nothing saved, nothing deleted.
  EXPECT_EQ(medios::migrar_ondas(d.ruta(), [] { return false; }), 0);
  EXPECT_EQ(prueba::leer(d / "medios.json"), antes);
  EXPECT_TRUE(fs::exists(d / "ondas/a.u8"));

  fs::resize_file(d / "ondas/ondas-1.u8", 10);  // drop the unnamed copy of the first try
  // Counts v1, which moved, and v2, whose empty file became null. v3 keeps its reference because
  // there was nothing to copy.
  EXPECT_EQ(medios::migrar_ondas(d.ruta()), 2);
  Json idx = medios::leer(d.ruta());
  // The pack held 10 bytes, so the 4 of a.u8 start at 10.
  EXPECT_EQ(idx["v1"]["onda"], "ondas/ondas-1.u8#10-4");
  EXPECT_TRUE(idx["v2"]["onda"].is_null());
  EXPECT_EQ(idx["v3"]["onda"], "ondas/falta.u8");
  EXPECT_EQ(prueba::leer(d / "ondas/ondas-1.u8"), "0123456789AAAA");
  EXPECT_FALSE(fs::exists(d / "ondas/a.u8"));
  // The "._" companion goes together with its waveform.
  EXPECT_FALSE(fs::exists(d / "ondas/._a.u8"));
  EXPECT_FALSE(fs::exists(d / "ondas/vacia.u8"));

  const std::string ahora = prueba::leer(d / "medios.json");
  // A second run changes nothing, although v3 still names a loose file.
  EXPECT_EQ(medios::migrar_ondas(d.ruta()), 0);
  EXPECT_EQ(prueba::leer(d / "medios.json"), ahora);
}

// Compaction needs more than 1 MiB of unnamed bytes and also more than 30 % of the pack. 2000000 -
// 900000 leaves 1100000 and compacts, while 1040000 falls short. In the larger pack 3000000 is
// exactly 30 % and stays, and one byte more compacts. In the last case exactly 1 MiB is not
// enough, even with nothing named.
TEST(Paquete, UmbralesDeCompactacion) {
  struct Caso {
    std::int64_t tamano;
    std::int64_t nombrados;
    bool compacta;
  } casos[] = {{2000000, 900000, true}, {2000000, 960000, false}, {10000000, 7000000, false}, {10000000, 6999999, true},
               {1048576, 0, false}};
  for (const auto& c : casos) {
    prueba::Carpeta d;
    prueba::escribir(d / "ondas/ondas-1.u8", "");
    // Only the sizes matter, so the file is stretched instead of written.
    fs::resize_file(d / "ondas/ondas-1.u8", static_cast<std::uintmax_t>(c.tamano));
    std::string ref = "ondas/ondas-1.u8#0-" + std::to_string(c.nombrados);
    Json idx = indice_con({{"v", ref}});
    medios::_compactar_ondas(d.ruta(), idx);
    EXPECT_EQ(fs::exists(d / "ondas/ondas-2.u8"), c.compacta) << c.tamano << " " << c.nombrados;
    EXPECT_EQ(idx["v"]["onda"] != ref, c.compacta);
  }
}

TEST(Paquete, CompactarConservaLosBytesDeCadaReferencia) {
  prueba::Carpeta d;
  fs::create_directory(d / "ondas");
  // Four waveforms with distinct bytes; two of them dropped by their entries, 1.2 MB unnamed.
  std::vector<std::string> datos{std::string(1000, '\1'), std::string(700000, '\2'), std::string(2500, '\3'),
                                 std::string(600000, '\4'), std::string(300, '\5')};
  std::vector<std::string> refs;
  for (const auto& x : datos) refs.push_back(medios::guardar_onda(d.ruta(), "k", x));
  prueba::escribir(d / "ondas/suelta.u8", "S");
  // Leaves out refs[1] and refs[3], so 1300000 of the 1303800 bytes are unnamed, enough to
  // compact. "c" and "c2" share one slice.
  Json idx = indice_con({{"a", refs[0]}, {"c", refs[2]}, {"c2", refs[2]}, {"e", refs[4]}, {"s", "ondas/suelta.u8"},
                         {"n", nullptr}});
  medios::_compactar_ondas(d.ruta(), idx);
  ASSERT_TRUE(fs::exists(d / "ondas/ondas-2.u8"));
  // The old pack is kept: compaction changes idx in memory, and references saved earlier still
  // point into it.
  EXPECT_TRUE(fs::exists(d / "ondas/ondas-1.u8"));
  EXPECT_FALSE(fs::exists(d / "ondas/ondas-2.parcial.u8"));
  // The shared slice is copied once; twice would give 6300 bytes.
  EXPECT_EQ(fs::file_size(d / "ondas/ondas-2.u8"), 1000u + 2500u + 300u);
  EXPECT_EQ(idx["c"]["onda"], idx["c2"]["onda"]);
  EXPECT_EQ(idx["s"]["onda"], "ondas/suelta.u8");
  const prueba::Directorio aqui(d.ruta());
  for (auto [k, i] : {std::pair{"a", 0}, {"c", 2}, {"e", 4}}) {
    const std::string ref = idx[k]["onda"].get<std::string>();
    EXPECT_EQ(ref.rfind("ondas/ondas-2.u8#", 0), 0u) << ref;
    // Offsets may change but the bytes may not, so each new reference is read back and compared
    // with the original data.
    EXPECT_EQ(herramientas::leer_ref(ref), datos[static_cast<std::size_t>(i)]) << k;
    EXPECT_TRUE(medios::onda_lista(d.ruta(), idx[k]["onda"]));
  }
  // New waveforms go to the new generation.
  EXPECT_EQ(medios::guardar_onda(d.ruta(), "k", "zz"), "ondas/ondas-2.u8#3800-2");
}

// The first pack alone has nearly 3 MB unnamed, well over both thresholds, but with two packs in
// use compaction leaves index and files untouched.
TEST(Paquete, CompactarNoHaceNadaConVariosPaquetes) {
  prueba::Carpeta d;
  prueba::escribir(d / "ondas/ondas-1.u8", std::string(3000000, 'x'));
  prueba::escribir(d / "ondas/ondas-2.u8", std::string(10, 'y'));
  Json idx = indice_con({{"a", "ondas/ondas-1.u8#0-10"}, {"b", "ondas/ondas-2.u8#0-10"}});
  const Json antes = idx;
  medios::_compactar_ondas(d.ruta(), idx);
  EXPECT_EQ(idx, antes);
  EXPECT_FALSE(fs::exists(d / "ondas/ondas-3.u8"));
}

// The slice asks for 20 bytes where only 10 remain. Compaction copies those 10 but keeps the
// length of 20 in the reference, so the waveform still counts as not ready instead of passing as a
// complete, shorter one.
TEST(Paquete, TajadaQuePasaElFinal) {
  prueba::Carpeta d;
  prueba::escribir(d / "ondas/ondas-4.u8", std::string(2000000, 'x'));
  Json idx = indice_con({{"a", "ondas/ondas-4.u8#1999990-20"}});
  medios::_compactar_ondas(d.ruta(), idx);
  EXPECT_EQ(idx["a"]["onda"], "ondas/ondas-5.u8#0-20");
  EXPECT_EQ(fs::file_size(d / "ondas/ondas-5.u8"), 10u);
  EXPECT_FALSE(medios::onda_lista(d.ruta(), idx["a"]["onda"]));
  EXPECT_TRUE(fs::exists(d / "ondas/ondas-4.u8"));
}

// Three processes append to one pack at the same time, and each prints the start and length of
// every slice it wrote. Appends must neither overlap nor leave gaps, and the reported start must
// be the real one.
TEST(Paquete, DosProcesosAgregandoALaVez) {
  prueba::Carpeta d;
  fs::create_directory(d / "ondas");
  const int veces = 3000;
  std::vector<plataforma::Proceso> hijos;
  // Each process writes its own byte with its own length, so every slice can be checked.
  for (int k = 0; k < 3; ++k) {
    // Lengths of 37, 48 and 59 bytes filled with A, B and C: unequal sizes make a wrong offset
    // land on foreign bytes.
    hijos.push_back(plataforma::Proceso::lanzar({MEDIOS_AYUDANTE, "agregar", (d / "ondas").string(), "ondas-1.u8",
                                                 std::to_string(veces), std::to_string(37 + 11 * k), std::to_string(65 + k)}));
  }
  std::vector<std::string> salidas;
  for (auto& h : hijos) {
    // The output is read to its end before waiting; a child blocked on a full pipe would never
    // exit.
    salidas.push_back(plataforma::leer_todo(h.fd_salida()));
    EXPECT_EQ(h.esperar(), 0);
  }
  const std::string pack = prueba::leer(d / "ondas/ondas-1.u8");
  std::size_t total = 0;
  for (int k = 0; k < 3; ++k) {
    std::istringstream in(salidas[static_cast<std::size_t>(k)]);
    std::size_t desde = 0, largo = 0;
    int n = 0;
    while (in >> desde >> largo) {
      ASSERT_LE(desde + largo, pack.size());
      // A slice with any foreign byte means that two appends mixed or that the start was
      // misreported.
      EXPECT_EQ(pack.substr(desde, largo), std::string(largo, static_cast<char>(65 + k))) << desde;
      total += largo;
      ++n;
    }
    EXPECT_EQ(n, veces);
  }
  // With every slice intact, equal totals rule out gaps and stray bytes: 3000 * (37 + 48 + 59) =
  // 432000.
  EXPECT_EQ(total, pack.size());
}

}  // namespace
