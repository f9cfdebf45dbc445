/*
 * Checks `embed` and `cos` end to end, against rows and ids computed outside the C++ encoder. A
 * Python script writes a tiny model and its reference answers once per program; the tests then
 * point QUELMORA_BASE at that folder, and the lazily loaded model finds its files there on the
 * first `embed`. Each test gets a fresh fixture with its own lazy model and its own list of
 * captured warnings, so a load failure in one test cannot leak into another. The failure cases
 * damage a copy of the model folder before that first call, because a load is tried once and its
 * outcome is kept.
 */
#include "jorvalin/jorvalin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "herramientas/json.h"
#include "jorvalin/red.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace jorvalin {
namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// Puts 90 numbered words ahead of the tail, which pushes the tail beyond token 128. Two texts
// built here differ only in what the encoder cuts off.
std::string largo(const std::string& cola) {
  std::string r;
  for (int i = 0; i < 90; ++i) r += "palabra" + std::to_string(i) + " ";
  return r + cola;
}

// The order matters: the script receives this same list, so row i of the reference belongs to text
// i. Tests also pick texts by position: 1 and 4 are short, 5 and 6 are the long pair with
// different tails.
const std::vector<std::string>& textos() {
  static const std::vector<std::string> t = {
      "una canción alegre para la boda",
      "a quiet song about the sea",
      "chanson douce pour danser ce soir",
      "Lied über die Berge und den Himmel",
      "música",
      largo("y al final una cola distinta"),
      largo("and the tail is something else entirely"),
  };
  return t;
}

// The tiny model, written once per test program by the fixture script: <raiz>/modelos/<name>,
// and beside that folder the reference, a weight file lacking a tensor and a model of another kind.
const fs::path& raiz() {
  // The initialiser of a local static runs once. If the script fails, the exception leaves `r`
  // unset, so the next test that asks for the folder runs the script again and reports the same
  // error.
  static const fs::path r = [] {
    const fs::path base = prueba::carpeta("jorvalin");
    const fs::path c = base / "modelos" / "paraphrase-multilingual-MiniLM-L12-v2";
    plataforma::OpcionesProceso o;
    o.capturar_error = true;
    o.entorno = {{"OMP_NUM_THREADS", "1"}};
    const auto res = plataforma::ejecutar(
        {RUVO_PYTHON, std::string(JORVALIN_TESTS_DIR) + "/hacer_jorvalin.py", c.string(), "--textos",
         herramientas::volcar(Json(textos()))},
        o);
    if (res.codigo != 0) throw std::runtime_error("hacer_jorvalin.py: " + res.error);
    return base;
  }();
  return r;
}
fs::path carpeta() { return raiz() / "modelos" / "paraphrase-multilingual-MiniLM-L12-v2"; }

// Each test keeps a model of its own, loaded by the module's entry on first use; its warnings
// counted.
class Jorvalin : public ::testing::Test {
 protected:
  // The sink captures `this`, so TearDown has to remove it before the fixture is destroyed;
  // otherwise a later warning would write into a dead vector.
  void SetUp() override { _fijar_avisos([this](const std::string& t) { avisos.push_back(t); }); }
  void TearDown() override { _fijar_avisos(nullptr); }
  std::vector<std::string> avisos;
  ModeloPerezoso perezoso_{kModuloRed, kEntradaCargarRed};
  // Holds the address of `perezoso_`, so both must live equally long; as members of one fixture
  // they do.
  const FuenteModelo fuente_{nullptr, &perezoso_};
};

// Sums in double, so the rounding of 32 float squares stays far below the 1e-6 tolerance used on
// the result.
double norma(const Matriz& m, size_t i) {
  double s = 0;
  for (size_t j = 0; j < m.columnas; ++j) s += double(m.fila(i)[j]) * m.fila(i)[j];
  return std::sqrt(s);
}

TEST_F(Jorvalin, FilasComoLaRedEnTorch) {
  prueba::Entorno base("QUELMORA_BASE", raiz().string());
  const Json ref = herramientas::leer_json(carpeta().parent_path() / "referencia.json");
  // Ids are compared before rows: when a row differs as well, a mismatch here places the cause in
  // the tokenizer and not in the encoder.
  for (size_t i = 0; i < textos().size(); ++i)
    EXPECT_EQ(tokens_red(carpeta(), textos()[i]), ref["ids"][i].get<std::vector<long long>>()) << textos()[i];
  // Text 5 is longer than the limit, so its reference must hold exactly 128 ids, markers included.
  EXPECT_EQ(ref["ids"][5].size(), size_t(kMaxTokens));

  const auto m = embed(textos(), fuente_);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->filas, textos().size());
  ASSERT_EQ(m->columnas, 32u);
  for (size_t i = 0; i < m->filas; ++i) {
    const auto fila = ref["filas"][i].get<std::vector<double>>();
    for (size_t j = 0; j < m->columnas; ++j) ASSERT_NEAR(m->fila(i)[j], fila[j], 1e-5) << i << "," << j;
    EXPECT_NEAR(norma(*m, i), 1.0, 1e-6) << i;
  }
  EXPECT_TRUE(avisos.empty());
}

// Texts the model was not trained on (unknown characters among them) get the ids the
// sentence-piece tool gives, moved to the published numbering.
TEST_F(Jorvalin, IdsComoLosDeSpmEncode) {
  // Separators and invisible marks the model's normaliser turns into blanks or drops.
  const std::vector<std::string> otros = {"日本の歌", "canción ñandú", "  blancos   de   más  ", "Ωmega <s> x",
                                          "línea\u2028separada", "cero\u200Bancho", "\u2028\u200B al borde \u200B",
                                          "tab\tentre", "no\u00A0separa", "ideo\u3000gráfico", "\uFEFFmarca",
                                          "fin\u2029párrafo", "ﬁ ligadura ①", "control\x07 suelto"};
  for (const auto& t : otros) {
    plataforma::OpcionesProceso o;
    // The tool reads one text per line, so the newline ends the input and no text in the list may
    // contain one. U+2028 and U+2029 are other characters and stay inside the line.
    o.entrada = t + "\n";
    const auto r = plataforma::ejecutar(
        {"spm_encode", "--model=" + (carpeta() / "sentencepiece.bpe.model").string(), "--output_format=id"}, o);
    ASSERT_EQ(r.codigo, 0);
    std::vector<long long> esperado{0};
    std::istringstream s(r.salida);
    // The published numbering is shifted by one to make room for its own markers: piece 5 becomes
    // 6. The tool's unknown, 0, does not follow the shift and becomes 3.
    for (long long id; s >> id;) esperado.push_back(id == 0 ? 3 : id + 1);
    esperado.push_back(2);
    EXPECT_EQ(tokens_red(carpeta(), t), esperado) << t;
  }
}

TEST_F(Jorvalin, UnTextoDaLaMismaFilaSoloOEnUnLote) {
  prueba::Entorno base("QUELMORA_BASE", raiz().string());
  const auto lote = embed(textos(), fuente_);
  ASSERT_TRUE(lote);
  // In the batch these short texts sit beside texts of 128 tokens; alone they do not. Equal rows
  // show that the length of the neighbours does not enter the mean.
  for (size_t i : {size_t(1), size_t(4)}) {
    const auto solo = embed({textos()[i]}, fuente_);
    ASSERT_TRUE(solo);
    ASSERT_EQ(solo->filas, 1u);
    for (size_t j = 0; j < solo->columnas; ++j) EXPECT_NEAR(solo->fila(0)[j], lote->fila(i)[j], 1e-6) << i;
  }
  // Past token 128 the two long texts differ; their rows do not.
  for (size_t j = 0; j < lote->columnas; ++j) EXPECT_EQ(lote->fila(5)[j], lote->fila(6)[j]);
}

// Zero rows still carry the model's width, so an empty list is a successful answer and differs
// from the "no model" one, which is an empty optional.
TEST_F(Jorvalin, UnaListaVaciaDaCeroFilas) {
  prueba::Entorno base("QUELMORA_BASE", raiz().string());
  const auto m = embed({}, fuente_);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->filas, 0u);
  EXPECT_EQ(m->columnas, 32u);
  EXPECT_TRUE(m->valores.empty());
}

TEST_F(Jorvalin, SinModeloUnAvisoYDespuesNadaParaSiempre) {
  struct Caso {
    const char* nombre;
    std::function<void(const fs::path& modelo)> danar;  // on a copy of the folder
    const char* motivo;
  };
  const std::vector<Caso> casos = {
      {"sin carpeta", [](const fs::path& d) { fs::remove_all(d); }, "no hay modelo"},
      {"sin pesos (el tokenizador ya leído)", [](const fs::path& d) { fs::remove(d / "pytorch_model.bin"); },
       "pytorch_model.bin"},
      {"un tensor de menos",
       [](const fs::path& d) {
         // `copy_file` throws when the target exists, so the good weights go first.
         fs::remove(d / "pytorch_model.bin");
         fs::copy_file(carpeta().parent_path() / "sin_tensor.bin", d / "pytorch_model.bin");
       },
       "encoder.layer.1.output.dense.weight"},
      {"pesos cortados",
       [](const fs::path& d) { fs::resize_file(d / "pytorch_model.bin", fs::file_size(d / "pytorch_model.bin") / 2); },
       ""},
      {"config.json con otro ancho",
       [](const fs::path& d) {
         // 48 divides evenly by 4 heads, so the config agrees with itself and the load has to fail
         // later, when the tensors of width 32 are compared with it.
         Json c = herramientas::leer_json(d / "config.json");
         c["hidden_size"] = 48;
         c["num_attention_heads"] = 4;
         // The unnamed stream closes at the end of this statement, so the new config is on disk
         // before the model is loaded.
         std::ofstream(d / "config.json") << herramientas::volcar(c);
       },
       "otra forma"},
      {"tokenizador de otro tipo",
       [](const fs::path& d) {
         fs::remove(d / "sentencepiece.bpe.model");
         fs::copy_file(carpeta().parent_path() / "bpe.model", d / "sentencepiece.bpe.model");
       },
       "bpe"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    // A model kept for this case alone: the failure of the one before is not its own.
    ModeloPerezoso perezoso(kModuloRed, kEntradaCargarRed);
    const FuenteModelo fuente{nullptr, &perezoso};
    avisos.clear();
    prueba::Carpeta c("jorvalin-caso");
    const fs::path d = c.ruta() / "modelos" / "paraphrase-multilingual-MiniLM-L12-v2";
    fs::create_directories(d);
    for (const auto& e : fs::directory_iterator(carpeta())) fs::copy_file(e.path(), d / e.path().filename());
    // The damage must come before the first `embed`, which is when the folder is read.
    caso.danar(d);
    prueba::Entorno base("QUELMORA_BASE", c.ruta().string());
    EXPECT_FALSE(embed({"hola"}, fuente));
    ASSERT_EQ(avisos.size(), 1u);
    // `rfind` from position 0 matches only at the start, so this checks the prefix of the warning.
    EXPECT_EQ(avisos[0].rfind("jorvalin sin modelo (", 0), 0u) << avisos[0];
    EXPECT_NE(avisos[0].find(caso.motivo), std::string::npos) << avisos[0];
    EXPECT_NE(avisos[0].find(") \u2014 ranking degrada a metadata"), std::string::npos) << avisos[0];
    // Final: the model put back in place changes nothing, and nothing more is logged.
    prueba::Entorno sano("QUELMORA_BASE", raiz().string());
    // A retry would succeed now that the base points at the good folder; getting nothing shows
    // that the failure is remembered.
    EXPECT_FALSE(embed({"hola"}, fuente));
    EXPECT_FALSE(embed({}, fuente));
    EXPECT_EQ(avisos.size(), 1u);
    // Another kept model is not the failed one: it loads.
    EXPECT_TRUE(embed({"hola"}, fuente_));
    EXPECT_EQ(avisos.size(), 1u);
  }
}

TEST_F(Jorvalin, SinBaseNada) {
  prueba::Entorno base("QUELMORA_BASE", nullptr);
  // Without a base folder there is no path to load from. The call answers none instead of
  // throwing, and its single warning names the variable to set.
  EXPECT_FALSE(embed({"hola"}, fuente_));
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_NE(avisos[0].find("QUELMORA_BASE"), std::string::npos);
}

// Callers' tests feed chosen vectors through a model of their own.
class Elegido : public Modelo {
 public:
  // Rows are left at lengths 2 and 5 on purpose: (0, 2) for "norte" and (3, 4) for the rest.
  // `embed` must bring them to (0, 1) and (0.6, 0.8).
  Matriz codificar(const std::vector<std::string>& t) override {
    Matriz m{t.size(), 2, {}};
    for (const auto& x : t) {
      m.valores.push_back(x == "norte" ? 0.0f : 3.0f);
      m.valores.push_back(x == "norte" ? 2.0f : 4.0f);
    }
    return m;
  }
  std::size_t dimension() const override { return 2; }
};

TEST_F(Jorvalin, UnModeloElegidoDaSusFilasNormalizadas) {
  const auto m = embed({"norte", "otro"}, {std::make_shared<Elegido>()});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->vector_fila(0), (std::vector<double>{0.0, 1.0}));
  EXPECT_NEAR(m->vector_fila(1)[0], 0.6, 1e-7);
  EXPECT_NEAR(m->vector_fila(1)[1], 0.8, 1e-7);
  // The dot product of the two rows is 0.8, and `cos` moves it from [-1, 1] to [0, 1]: (0.8 + 1) /
  // 2 = 0.9.
  EXPECT_NEAR(cos(m->vector_fila(0), m->vector_fila(1)), 0.9, 1e-7);
}

// On the [0, 1] scale the same direction gives 1, the opposite 0 and a right angle 0.5; `a` and
// `orto` are at a right angle since 2 - 2 + 0 = 0.
TEST(Cos, AngulosYCasosLimite) {
  const std::vector<double> a{1.0, -2.0, 0.5}, na{-1.0, 2.0, -0.5}, orto{2.0, 1.0, 0.0}, cero{0.0, 0.0, 0.0};
  EXPECT_NEAR(cos(a, a), 1.0, 1e-12);
  EXPECT_NEAR(cos(a, na), 0.0, 1e-12);
  EXPECT_NEAR(cos(a, orto), 0.5, 1e-12);
  // A zero vector has no direction, so the answer is the neutral 0.5, exactly and not as a
  // division by zero.
  EXPECT_EQ(cos(cero, a), 0.5);
  EXPECT_EQ(cos(a, cero), 0.5);
  EXPECT_EQ(cos(cero, cero), 0.5);
  const std::vector<double> b{0.3, 0.1, -0.7};
  // The first vector is `a` times 10 and the second `b` times 0.1: lengths must not change the
  // result.
  EXPECT_NEAR(cos({10.0, -20.0, 5.0}, {0.03, 0.01, -0.07}), cos(a, b), 1e-12);
  EXPECT_THROW(cos(a, {1.0, 2.0}), std::invalid_argument);
  // A NaN has to come through as NaN and not be taken for a zero vector's neutral 0.5.
  EXPECT_TRUE(std::isnan(cos({std::numeric_limits<double>::quiet_NaN(), 1.0}, {1.0, 0.0})));
}

}  // namespace
}  // namespace jorvalin
