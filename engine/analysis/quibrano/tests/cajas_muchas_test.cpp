#include "quibrano/cajas_muchas.h"

#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "prueba/entorno.h"
#include "quibrano/cajas_personas.h"
#include "quibrano/tablas_perfil.h"

namespace quibrano {
namespace {

using herramientas::Json;

// The measurement of this program's worker task: one box that depends on the file and the
// instant, nobody at whole 5 s, none readable in "ilegible.mp4", and an instant 99 that never ends.
CajasPersonas medir(const std::string& v, double t) {
  if (t == 99.0) std::this_thread::sleep_for(std::chrono::seconds(60));
  if (v == "ilegible.mp4") return CajasPersonas{{}, 1, 1};
  if (std::fmod(t, 5.0) == 0.0) return CajasPersonas{{}, 1080, 1920};
  const double d = static_cast<double>(v.size());
  return CajasPersonas{{{t * 10 + d, 54.0, t * 10 + d + 300.0, 1080.0}}, 1080, 1920};
}

// The engine's task with that measurement in place of the detector's.
inline constexpr const char* kTareaPrueba = "prueba.cajas_personas";
plataforma::RegistroTarea g_tarea(kTareaPrueba, [](const std::string& carga) {
  const PedidoCajas p = decodificar_pedido_cajas(carga);
  return codificar_cajas(medir(p.first, p.second));
});

std::vector<PedidoCajas> pedidos(const std::string& v, double desde, int n) {
  std::vector<PedidoCajas> r;
  for (int i = 0; i < n; ++i) r.emplace_back(v, desde + 0.25 * i);
  return r;
}

class CajasMuchas : public ::testing::Test {
 protected:
  void SetUp() override { pb_vaciar(); }
  void TearDown() override { pb_vaciar(); }
  // A pass on `workers` processes that offers its frames to `ofertas`.
  OpcionesCajasMuchas con_ofertas(int workers) {
    OpcionesCajasMuchas o;
    o.tarea = kTareaPrueba;
    o.workers = workers;
    o.ofrecer = [this](const std::string& v, double t, const Json& p) { ofertas.emplace_back(v, t, p); };
    return o;
  }
  std::vector<std::tuple<std::string, double, Json>> ofertas;
};

TEST_F(CajasMuchas, FaltantesRedondeadosSinRepetirNiLoYaSabido) {
  pb_guardar(wp_file_key("a.mp4"), 3.0, CajasPersonas{});
  const auto f = _pb_faltantes({{"clip.mp4", 12.004}, {"clip.mp4", 12.0}, {"a.mp4", 3.0}, {"a.mp4", 2.996},
                                {"b.mp4", 1.235}, {"clip.mp4", 12.0}});
  EXPECT_EQ(f, (std::vector<PedidoCajas>{{"clip.mp4", 12.0}, {"b.mp4", instante_clave(1.235)}}));
}

TEST_F(CajasMuchas, SinPiscinaCuandoNoHaceFalta) {
  {
    prueba::Entorno no("RUVO_PERSONAS_PARALELO", "0");
    EXPECT_EQ(person_boxes_many(pedidos("x.mp4", 1.0, 12), con_ofertas(2)), 0);
  }
  // 8 requests of which one is known and one repeats: 7 to measure.
  auto p = pedidos("x.mp4", 1.0, 7);
  p.push_back(p[0]);
  p.emplace_back("x.mp4", 40.0);
  pb_guardar(wp_file_key("x.mp4"), 40.0, CajasPersonas{});
  EXPECT_EQ(person_boxes_many(p, con_ofertas(2)), 0);
  EXPECT_EQ(person_boxes_many(pedidos("x.mp4", 1.0, 12), con_ofertas(1)), 0);
  EXPECT_EQ(_pb_tamano(), 1u);
  EXPECT_TRUE(ofertas.empty());
}

// Requests of two files, repeats among them, measured in worker processes in batches of 7: the
// cache then holds exactly what measuring one by one gives, and only frames with people are offered.
TEST_F(CajasMuchas, LaPiscinaDaLoMismoQueUnoPorUno) {
  prueba::Entorno si("RUVO_PERSONAS_PARALELO", "no");
  std::vector<PedidoCajas> p = pedidos("uno.mp4", 4.0, 10);
  for (const auto& q : pedidos("dos/otro.mp4", 9.5, 8)) p.push_back(q);
  p.emplace_back("ilegible.mp4", 2.0);
  p.emplace_back("ilegible.mp4", 3.0);
  p.push_back(p[3]);
  OpcionesCajasMuchas o = con_ofertas(2);
  o.lote = 7;
  testing::internal::CaptureStdout();
  EXPECT_EQ(person_boxes_many(p, o), 20);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(_pb_ex(), nullptr);
  ASSERT_EQ(_pb_tamano(), 20u);
  long long con_gente = 0;
  for (const auto& q : p) {
    const auto hay = _pb_buscar(wp_file_key(q.first), instante_clave(q.second));
    ASSERT_TRUE(hay) << q.first << " " << q.second;
    const CajasPersonas uno = medir(q.first, instante_clave(q.second));
    EXPECT_EQ(hay->cajas, uno.cajas);
    EXPECT_EQ(hay->alto, uno.alto);
    EXPECT_EQ(hay->ancho, uno.ancho);
  }
  for (const auto& [k, c] : _pb_instantanea()) con_gente += c.cajas.empty() ? 0 : 1;
  EXPECT_EQ(static_cast<long long>(ofertas.size()), con_gente);
  EXPECT_EQ(_pb_faltantes(p), std::vector<PedidoCajas>{});
}

TEST_F(CajasMuchas, UnLoteColgadoGuardaLosAnterioresYNoCorreLosDemas) {
  // Batches of 4: the third holds instant 99.
  std::vector<PedidoCajas> p = pedidos("x.mp4", 1.0, 8);
  p.emplace_back("x.mp4", 7.0);
  p.emplace_back("x.mp4", 99.0);
  p.emplace_back("x.mp4", 7.5);
  p.emplace_back("x.mp4", 8.0);
  for (const auto& q : pedidos("x.mp4", 20.0, 8)) p.push_back(q);
  OpcionesCajasMuchas o;
  o.tarea = kTareaPrueba;
  o.workers = 2;
  o.lote = 4;
  // Room enough for a loaded machine's honest batch; the hung one sleeps 60 s.
  o.limite = [](long long items, int n) {
    EXPECT_EQ(items, 4);
    EXPECT_EQ(n, 2);
    return 10.0;
  };
  testing::internal::CaptureStdout();
  const auto antes = std::chrono::steady_clock::now();
  EXPECT_EQ(person_boxes_many(p, o), 8);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - antes).count();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "  [Personas] paralelo abandonado en el lote 3 (LoteVencido) — el resto va en serie\n");
  EXPECT_LT(s, 30.0);  // the hung worker is not waited for
  EXPECT_EQ(_pb_ex(), nullptr);
  EXPECT_EQ(_pb_tamano(), 8u);
  EXPECT_TRUE(_pb_buscar(wp_file_key("x.mp4"), 2.75));
  EXPECT_FALSE(_pb_buscar(wp_file_key("x.mp4"), 7.0));
  EXPECT_FALSE(_pb_buscar(wp_file_key("x.mp4"), 20.0));
}

TEST(PersonasParaVista, FraccionesDelCuadroDerecho) {
  EXPECT_EQ(personas_para_vista(CajasPersonas{{{96, 54, 960, 1080}}, 1080, 1920}), Json::parse("[[0.05,0.05,0.5,1.0]]"));
  EXPECT_EQ(personas_para_vista(CajasPersonas{{{1, 1, 2, 2}, {0, 0, 3, 3}}, 3, 3}),
            Json::parse("[[0.3333,0.3333,0.6667,0.6667],[0.0,0.0,1.0,1.0]]"));
}

}  // namespace
}  // namespace quibrano

int main(int argc, char** argv) {
  plataforma::modo_trabajador(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
