// The simple emitters: each event's exact members and order, and the failures that write nothing.
#include <functional>

#include "ayuda.h"

namespace {

using herramientas::Json;
using prueba::CanalPrueba;

// One emitter call and the exact line it must write, without the line feed; the call is stored so
// that it runs only after the file is emptied.
struct CasoEmisor {
  const char* nombre;
  std::function<void()> emitir;
  const char* linea;
};

// The rows cover the optional members: pct is left out when not given and rounded to two decimals
// otherwise (12.3456 gives 12.35), and an empty file name drops `archivo`. Extra fields keep the
// caller's order, so z stays before a.
TEST_F(CanalPrueba, LineasDeLosEmisores) {
  const std::vector<CasoEmisor> casos = {
      {"camara", [] { eventos::camara("Cámara 2", 3, 10); },
       R"({"v": 1, "tipo": "camara", "nombre": "Cámara 2", "hecho": 3, "total": 10})"},
      {"mesa", [] { eventos::mesa(7); }, R"({"v": 1, "tipo": "mesa", "rev": 7})"},
      {"clip sin pct", [] { eventos::clip(4, "listo"); }, R"({"v": 1, "tipo": "clip", "a": 4, "estado": "listo"})"},
      {"clip con pct", [] { eventos::clip(0, "analizando", 12.3456); },
       R"({"v": 1, "tipo": "clip", "a": 0, "estado": "analizando", "pct": 12.35})"},
      {"aviso solo", [] { eventos::aviso("memoria_pausa"); }, R"({"v": 1, "tipo": "aviso", "codigo": "memoria_pausa"})"},
      {"aviso con campos", [] { eventos::aviso("discursos_listos", {{"cantidad", 3}, {"a", "b"}}); },
       R"({"v": 1, "tipo": "aviso", "codigo": "discursos_listos", "cantidad": 3, "a": "b"})"},
      {"advertencia sin archivo", [] { eventos::advertencia("archivo_ilegible", ""); },
       R"({"v": 1, "tipo": "advertencia", "codigo": "archivo_ilegible", "mensaje": {"es": "Este archivo no se puede leer; puede estar incompleto.", "en": "This file can’t be read; it may be incomplete."}})"},
      {"advertencia con archivo", [] { eventos::advertencia("sin_permiso", "/a/b.mov"); },
       R"({"v": 1, "tipo": "advertencia", "codigo": "sin_permiso", "archivo": "/a/b.mov", "mensaje": {"es": "El sistema no deja leer esta carpeta.", "en": "The system is not allowing access to this folder."}})"},
      {"resultado vacio", [] { eventos::resultado(); }, R"({"v": 1, "tipo": "resultado"})"},
      {"resultado en orden", [] { eventos::resultado({{"z", 1}, {"a", 2}}); },
       R"({"v": 1, "tipo": "resultado", "z": 1, "a": 2})"},
  };
  for (const auto& caso : casos) {
    vaciar();
    caso.emitir();
    EXPECT_EQ(texto(), std::string(caso.linea) + "\n") << caso.nombre;
  }
}

// The state is checked before anything is written, so a bad one leaves no partial line. A try
// block is used because the exception's text, which includes the rejected state, is checked too.
TEST_F(CanalPrueba, EstadoDeClipInvalidoFallaSinEscribir) {
  try {
    eventos::clip(1, "hecho");
    FAIL() << "no falló";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "estado de clip inválido: hecho");
  }
  EXPECT_EQ(texto(), "");
}

// An unknown code throws here, unlike in eventos::error, which falls back to the text of
// "interno".
TEST_F(CanalPrueba, AdvertenciaDeCodigoAjenoFallaSinEscribir) {
  EXPECT_THROW(eventos::advertencia("no_existe"), std::out_of_range);
  EXPECT_EQ(texto(), "");
}

// The first state wins. The fixture relies on this as well: TearDown calls fin("ok") even after a
// test that has already closed the channel.
TEST_F(CanalPrueba, FinDosVecesEscribeUnaSola) {
  eventos::fin("pausado");
  eventos::fin("ok");
  EXPECT_EQ(texto(), "{\"v\": 1, \"tipo\": \"fin\", \"estado\": \"pausado\"}\n");
}

}  // namespace
