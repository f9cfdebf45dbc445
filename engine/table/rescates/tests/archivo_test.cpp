// rescates.json: its exact bytes, the same-span rule, unpinning by overlap, broken entries, an
// unreadable file that is never rewritten, and changes from two processes at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "rescates/rescates.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

std::string bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

class Rescates : public ::testing::Test {
 protected:
  prueba::Carpeta c_{"rescates"};
  fs::path d_ = c_.ruta();
  fs::path f_ = d_ / "rescates.json";

  void escribir(const std::string& t) { c_.escribir("rescates.json", t); }
  // The spans stored, as [file, start, end, estado].
  std::vector<std::string> tramos() {
    std::vector<std::string> r;
    for (const auto& e : rescates::leer(d_))
      r.push_back(e["video_file"].get<std::string>() + " " + e["start"].dump() + "-" + e["end"].dump() + " " +
                  (e.contains("estado") ? e["estado"].get<std::string>() : "-"));
    return r;
  }
};

TEST_F(Rescates, ElPrimerFijadoCreaElArchivoConSusBytes) {
  const Json l = rescates::sumar(d_, "/eventos/cámara ñ.mp4", 12, 14.5);
  ASSERT_EQ(l.size(), 1u);
  const std::string ts = l[0]["ts"].dump();
  EXPECT_TRUE(l[0]["ts"].is_number_integer());
  EXPECT_EQ(bytes(f_), "[\n  {\n    \"video_file\": \"/eventos/cámara ñ.mp4\",\n    \"start\": 12.0,\n    \"end\": 14.5,\n"
                       "    \"estado\": \"dentro\",\n    \"ts\": " + ts + "\n  }\n]");
  EXPECT_EQ(rescates::leer(d_), l);
}

TEST_F(Rescates, QuitarSinArchivoEscribeUnaListaVacia) {
  EXPECT_EQ(rescates::quitar(d_, "/v/a.mp4", 0, 5), Json::array());
  EXPECT_EQ(bytes(f_), "[]");
}

TEST_F(Rescates, MismoTramoDentroDeLaTolerancia) {
  struct Caso {
    double s, e;
    std::string estado;
    std::vector<std::string> queda;
  };
  const std::vector<Caso> casos = {
      // Within 0.05 s at both ends: replaced and moved to the end.
      {10.04, 19.96, "dentro", {"/v/b.mp4 1-2 dentro", "/v/a.mp4 10.04-19.96 dentro"}},
      // 0.06 s at one end: a second entry.
      {10.06, 20.0, "dentro", {"/v/a.mp4 10-20 dentro", "/v/b.mp4 1-2 dentro", "/v/a.mp4 10.06-20.0 dentro"}},
      // "fuera" over "dentro" with the same bounds: one entry, "fuera".
      {10.0, 20.0, "fuera", {"/v/b.mp4 1-2 dentro", "/v/a.mp4 10.0-20.0 fuera"}},
      // Only overlapping: both stay.
      {15.0, 25.0, "fuera", {"/v/a.mp4 10-20 dentro", "/v/b.mp4 1-2 dentro", "/v/a.mp4 15.0-25.0 fuera"}},
  };
  for (const auto& k : casos) {
    escribir(R"([{"video_file": "/v/a.mp4", "start": 10, "end": 20, "estado": "dentro"},
                 {"video_file": "/v/b.mp4", "start": 1, "end": 2, "estado": "dentro"}])");
    rescates::fijar(d_, "/v/a.mp4", k.s, k.e, k.estado);
    EXPECT_EQ(tramos(), k.queda) << k.s << "-" << k.e << " " << k.estado;
  }
  // Another spelling of the path is another file.
  escribir(R"([{"video_file": "/v/a.mp4", "start": 10, "end": 20}])");
  rescates::sumar(d_, "/v/A.mp4", 10, 20);
  EXPECT_EQ(tramos(), (std::vector<std::string>{"/v/a.mp4 10-20 -", "/v/A.mp4 10.0-20.0 dentro"}));
}

TEST_F(Rescates, LibreQuitaPorSolapeYRespetaLoQueSoloToca) {
  escribir(R"([{"video_file": "/v/a.mp4", "start": 5, "end": 10, "estado": "dentro"},
               {"video_file": "/v/a.mp4", "start": 12, "end": 30, "estado": "fuera"},
               {"video_file": "/v/b.mp4", "start": 10, "end": 15},
               {"video_file": "/v/a.mp4", "start": 14, "end": 16}])");
  rescates::fijar(d_, "/v/a.mp4", 10, 15, "libre");
  EXPECT_EQ(tramos(), (std::vector<std::string>{"/v/a.mp4 5-10 dentro", "/v/b.mp4 10-15 -"}));
  // Nothing overlaps: the same entries are written again, in the engine's own layout.
  const std::string escrito = bytes(f_);
  escribir(R"([{"video_file": "/v/a.mp4", "start": 5, "end": 10, "estado": "dentro"}, {"video_file": "/v/b.mp4", "start": 10, "end": 15}])");
  rescates::quitar(d_, "/v/a.mp4", 40, 50);
  EXPECT_EQ(bytes(f_), escrito);
}

TEST_F(Rescates, LasEntradasRotasSeSaltanYElCambioSiguienteLasQuita) {
  escribir(R"([{"video_file": "/v/a.mp4", "start": 3, "end": 3}, {"video_file": "/v/a.mp4", "start": true, "end": 4},
               "x", {"video_file": "/v/a.mp4", "start": 1, "end": Infinity}, {"video_file": "", "start": 1, "end": 2},
               {"video_file": "/v/a.mp4", "start": 1, "end": 2, "nota": "mía"}])");
  EXPECT_EQ(rescates::leer(d_), Json::parse(R"([{"video_file": "/v/a.mp4", "start": 1, "end": 2, "nota": "mía"}])"));
  const Json l = rescates::sumar(d_, "/v/b.mp4", 0, 1);
  EXPECT_EQ(bytes(f_), "[\n  {\n    \"video_file\": \"/v/a.mp4\",\n    \"start\": 1,\n    \"end\": 2,\n    \"nota\": \"mía\"\n  },\n"
                       "  {\n    \"video_file\": \"/v/b.mp4\",\n    \"start\": 0.0,\n    \"end\": 1.0,\n    \"estado\": \"dentro\",\n"
                       "    \"ts\": " + l[1]["ts"].dump() + "\n  }\n]");
}

// A batch stores what the same pins one after the other store: a pin that replaces an earlier one
// of the batch, a "libre" that frees what the batch pinned before it, another file. A bad estado
// anywhere in the batch stores none of it.
TEST_F(Rescates, VariosPinesDejanLoMismoQueUnoTrasOtro) {
  const std::string inicial = R"([{"video_file": "/v/a.mp4", "start": 5, "end": 10, "estado": "fuera"},
                                   {"video_file": "/v/b.mp4", "start": 1, "end": 2}])";
  const std::vector<rescates::Pin> pines = {{"/v/a.mp4", 5, 10, "dentro"},  {"/v/a.mp4", 20, 22, "fuera"},
                                            {"/v/b.mp4", 0, 3, "libre"},    {"/v/a.mp4", 20, 22, "dentro"},
                                            {"/v/c.mp4", 1, 4, "fuera"},    {"/v/c.mp4", 3, 5, "libre"},
                                            {"/v/a.mp4", 30, 31, "dentro"}};
  escribir(inicial);
  for (const auto& p : pines) rescates::fijar(d_, p.video_file, p.start, p.end, p.estado);
  const std::vector<std::string> uno_a_uno = tramos();
  EXPECT_EQ(uno_a_uno, (std::vector<std::string>{"/v/a.mp4 5.0-10.0 dentro", "/v/a.mp4 20.0-22.0 dentro",
                                                 "/v/a.mp4 30.0-31.0 dentro"}));
  escribir(inicial);
  const Json l = rescates::fijar_varios(d_, pines);
  EXPECT_EQ(tramos(), uno_a_uno);
  EXPECT_EQ(rescates::leer(d_), l);

  std::vector<rescates::Pin> con_malo = pines;
  con_malo.push_back({"/v/a.mp4", 40, 41, "adentro"});
  escribir(inicial);
  const std::string antes = bytes(f_);
  EXPECT_THROW(rescates::fijar_varios(d_, con_malo), std::invalid_argument);
  EXPECT_EQ(bytes(f_), antes);
}

TEST_F(Rescates, UnEstadoDesconocidoNoLeeNiEscribe) {
  try {
    rescates::fijar(d_, "/v/a.mp4", 1, 2, "Dentro");
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Dentro");
  }
  EXPECT_FALSE(fs::exists(f_));
  escribir("{}");  // not even the strict read runs
  EXPECT_THROW(rescates::fijar(d_, "/v/a.mp4", 1, 2, "x"), std::invalid_argument);
}

TEST_F(Rescates, UnArchivoIlegibleNoSeReescribe) {
  struct Caso {
    const char* que;
    std::string texto;  // empty name: a folder in its place
    bool carpeta = false;
  };
  const std::vector<Caso> casos = {
      {"objeto", R"({"video_file": "/v/a.mp4", "start": 1, "end": 2})"},
      {"vacio", ""},
      {"utf8", "[{\"video_file\": \"/v/\xff.mp4\", \"start\": 1, \"end\": 2}]"},
      {"cortado", R"([{"video_file": "/v/a.mp4", "start": 1)"},
      {"carpeta", "", true},
  };
  for (const auto& k : casos) {
    fs::remove_all(f_);
    if (k.carpeta) {
      fs::create_directory(f_);
    } else {
      escribir(k.texto);
    }
    std::vector<Json> avisos;
    EXPECT_EQ(rescates::leer(d_, [&](const std::string& c, const Json& x) { avisos.push_back(Json{{c, x}}); }),
              Json::array()) << k.que;
    const std::vector<Json> esperados = {Json{{"rescates_ilegibles", {{"archivo", f_.string()}}}}};
    EXPECT_EQ(avisos, esperados) << k.que;
    for (const std::string estado : {"dentro", "fuera", "libre"}) {
      try {
        rescates::fijar(d_, "/v/a.mp4", 0, 5, estado);
        ADD_FAILURE() << k.que << " " << estado;
      } catch (const rescates::Ilegible& e) {
        EXPECT_EQ(std::string(e.what()), f_.string());
        // The read or parse failure travels as the cause, except for a value of the wrong kind.
        EXPECT_EQ(e.causa() == nullptr, std::string(k.que) == "objeto") << k.que;
      }
    }
    EXPECT_THROW(rescates::quitar(d_, "/v/a.mp4", 0, 5), rescates::Ilegible) << k.que;
    if (k.carpeta) {
      EXPECT_TRUE(fs::is_directory(f_));
      EXPECT_TRUE(fs::is_empty(f_));
    } else {
      EXPECT_EQ(bytes(f_), k.texto) << k.que;
    }
  }
  // No file: no pins and nothing to tell.
  fs::remove_all(f_);
  bool avisado = false;
  EXPECT_EQ(rescates::leer(d_, [&](const std::string&, const Json&) { avisado = true; }), Json::array());
  EXPECT_FALSE(avisado);
}

TEST_F(Rescates, DosProcesosQueFijanALaVezNoPierdenNinguno) {
  constexpr int N = 50;
  std::vector<plataforma::Proceso> otros;
  for (int k = 0; k < 2; ++k) {
    plataforma::OpcionesProceso op;
    op.capturar_salida = false;
    otros.push_back(plataforma::Proceso::lanzar(
        {RESCATES_AYUDANTE, "sumar", d_.string(), "/v/" + std::to_string(k) + ".mp4", std::to_string(N), "0"}, op));
  }
  for (auto& p : otros) EXPECT_EQ(p.esperar(120.0), 0);
  EXPECT_EQ(rescates::leer(d_).size(), static_cast<std::size_t>(2 * N));
}

}  // namespace
