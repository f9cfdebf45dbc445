// The audio refinement with stand-ins for the sync services: who is placed, with what record and
// which log lines.
#include <map>

#include "prueba.h"

using namespace prueba;
using kastovin::Asignacion;
using kastovin::Asignaciones;

namespace {

Asignacion cierta(int s) { return {s, 0.8, {"ts(src=creation_time,conf=1.00)"}, false}; }
Asignacion dudosa(int s) { return {s, 0.4, {"ts(src=creation_time,conf=1.00)", "cam_gap_conflict(\u2192" "0)"}, true}; }

class Audio : public ConRegistro {
 protected:
  // Each clip sounds as one sample: its number; the score of (anchor, clip) comes from the table.
  void servicios(std::map<std::pair<int, int>, double> puntajes, std::map<std::string, int> sonido) {
    kastovin::ServiciosSync s;
    s.extract_audio = [this, sonido](const std::vector<std::string>& rutas, double dur, int sr) -> std::optional<kastovin::Muestras> {
      EXPECT_EQ(rutas.size(), 1u);
      EXPECT_EQ(dur, 60.0);
      EXPECT_EQ(sr, 16000);
      pedidos_.push_back(rutas.front());
      const auto it = sonido.find(rutas.front());
      if (it == sonido.end()) return std::nullopt;
      if (it->second < 0) return kastovin::Muestras{};
      return kastovin::Muestras{static_cast<float>(it->second)};
    };
    s.rms_correlate = [puntajes](const kastovin::Muestras& ref, const kastovin::Muestras& tgt, int sr, double ventana) {
      EXPECT_EQ(sr, 16000);
      EXPECT_EQ(ventana, 10.0);
      const auto it = puntajes.find({static_cast<int>(ref[0]), static_cast<int>(tgt[0])});
      return std::pair<double, double>(-3.0, it == puntajes.end() ? 0.0 : it->second);
    };
    servicios_.sync = s;
  }
  std::vector<std::string> pedidos_;
};

TEST_F(Audio, UmbralDePuntaje) {
  for (auto [puntaje, ubica] : {std::pair{0.15, true}, std::pair{0.149, false}}) {
    Asignaciones a = {{"/a0", cierta(0)}, {"/a1", cierta(1)}, {"/u", dudosa(0)}};
    servicios({{{0, 9}, 0.1}, {{1, 9}, puntaje}}, {{"/a0", 0}, {"/a1", 1}, {"/u", 9}});
    lineas_.clear();
    kastovin::_refine_with_audio(a, {}, {"/u"}, servicios_);
    const Asignacion& u = de(a, "/u");
    if (ubica) {
      EXPECT_EQ(u.session_index, 1);
      EXPECT_EQ(u.confidence, 0.15);
      EXPECT_FALSE(u.uncertain);
      EXPECT_EQ(u.signals.back(), "audio(\u2192" "1,conf=0.15)");
      EXPECT_EQ(de_nivel(Nivel::info), std::vector<std::string>{"[session] Audio refined u: session_0\u2192session_1 (conf=0.15)"});
    } else {
      EXPECT_EQ(u.session_index, 0);
      EXPECT_EQ(u.confidence, 0.4);
      EXPECT_TRUE(u.uncertain);
      EXPECT_EQ(u.signals.size(), 2u);
      EXPECT_TRUE(lineas_.empty());
    }
  }
}

TEST_F(Audio, TextoDeLaSenalYConfianzaGuardada) {
  Asignaciones a = {{"/a0", cierta(0)}, {"/a1", cierta(1)}, {"/a2", cierta(2)}, {"/u", dudosa(0)}};
  servicios({{{2, 9}, 0.4167}, {{1, 9}, 0.3}}, {{"/a0", 0}, {"/a1", 1}, {"/a2", 2}, {"/u", 9}});
  kastovin::_refine_with_audio(a, {}, {"/u"}, servicios_);
  EXPECT_EQ(de(a, "/u").signals.back(), "audio(\u2192" "2,conf=0.42)");
  EXPECT_EQ(de(a, "/u").confidence, 0.417);
  EXPECT_EQ(de(a, "/u").session_index, 2);
  // Anchors are decoded once, then each doubtful clip.
  EXPECT_EQ(pedidos_, (std::vector<std::string>{"/a0", "/a1", "/a2", "/u"}));
}

TEST_F(Audio, EmpateAlPrimerAnclaYUnaLineaPorClipMovido) {
  // Session 1's anchor comes first in the map. /u (session 0) ties 0.5 with both: goes to 1 and moves;
  // /v (session 1) ties as well: stays in 1, confirmed, no line.
  Asignaciones a = {{"/a1", cierta(1)}, {"/u", dudosa(0)}, {"/a0", cierta(0)}, {"/v", dudosa(1)}};
  servicios({{{1, 8}, 0.5}, {{0, 8}, 0.5}, {{1, 9}, 0.5}, {{0, 9}, 0.5}}, {{"/a0", 0}, {"/a1", 1}, {"/u", 8}, {"/v", 9}});
  kastovin::_refine_with_audio(a, {}, {"/u", "/v"}, servicios_);
  EXPECT_EQ(de(a, "/u").session_index, 1);
  EXPECT_EQ(de(a, "/v").session_index, 1);
  EXPECT_FALSE(de(a, "/v").uncertain);
  EXPECT_EQ(de(a, "/v").confidence, 0.5);
  EXPECT_EQ(de(a, "/v").signals.back(), "audio(\u2192" "1,conf=0.50)");
  EXPECT_EQ(de_nivel(Nivel::info).size(), 1u);
  EXPECT_EQ(rutas(a), (std::vector<std::string>{"/a1", "/u", "/a0", "/v"}));
}

TEST_F(Audio, SinServiciosAnclasOSonidoNoCambiaNada) {
  const Asignaciones antes = {{"/a0", cierta(0)}, {"/a1", cierta(1)}, {"/u", dudosa(0)}, {"/w", dudosa(1)}};
  auto igual = [&](const Asignaciones& a) {
    ASSERT_EQ(a.size(), antes.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].second.session_index, antes[i].second.session_index);
      EXPECT_EQ(a[i].second.signals, antes[i].second.signals);
      EXPECT_EQ(a[i].second.uncertain, antes[i].second.uncertain);
    }
  };
  Asignaciones a = antes;
  kastovin::_refine_with_audio(a, {}, {"/u", "/w"}, servicios_);
  igual(a);
  EXPECT_EQ(de_nivel(Nivel::debug), std::vector<std::string>{"[session] sync unavailable \u2014 skipping audio refinement"});

  lineas_.clear();
  const std::map<std::pair<int, int>, double> todo = {{{0, 8}, 0.9}, {{1, 8}, 0.9}, {{0, 9}, 0.9}, {{1, 9}, 0.9}};
  // One anchor without sound (an empty result): fewer than two sessions compete.
  servicios(todo, {{"/a0", 0}, {"/a1", -1}, {"/u", 8}, {"/w", 9}});
  kastovin::_refine_with_audio(a, {}, {"/u", "/w"}, servicios_);
  igual(a);
  // Only one session has a certain clip.
  Asignaciones b = {{"/a0", cierta(0)}, {"/u", dudosa(1)}};
  servicios(todo, {{"/a0", 0}, {"/u", 8}});
  kastovin::_refine_with_audio(b, {}, {"/u"}, servicios_);
  EXPECT_TRUE(de(b, "/u").uncertain);
  // A doubtful clip without sound is left as it was; the next one is still compared.
  servicios({{{1, 9}, 0.9}}, {{"/a0", 0}, {"/a1", 1}, {"/w", 9}});
  kastovin::_refine_with_audio(a, {}, {"/u", "/w"}, servicios_);
  EXPECT_TRUE(de(a, "/u").uncertain);
  EXPECT_FALSE(de(a, "/w").uncertain);
  EXPECT_TRUE(lineas_.empty());
}

}  // namespace
