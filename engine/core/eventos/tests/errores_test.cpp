// The catalogue and the error messages: variant choice, number writing per language, camera and
// disk names in each language's marks, and the `error` event.
#include <set>
#include <utility>

#include "ayuda.h"

namespace {

using herramientas::Json;
using prueba::CanalPrueba;

// Guards the catalogue's size, its first and last codes and the shape of its entries. Adding or
// removing an entry or a variant means changing the counts here.
TEST(Catalogo, FormaDeLasTablas) {
  const auto& cat = eventos::CATALOGO();
  ASSERT_EQ(cat.size(), 43u);
  EXPECT_EQ(cat.front().first, "proyecto_danado");
  EXPECT_EQ(cat.back().first, "interno");
  std::set<std::string> codigos;
  for (const auto& [c, e] : cat) {
    // The catalogue is a sequence of pairs, which would accept a repeated code; insert returns
    // false on the second one.
    EXPECT_TRUE(codigos.insert(c).second) << c;
    for (const std::string* t : {&e.mensaje.es, &e.mensaje.en, &e.accion.es, &e.accion.en}) {
      EXPECT_FALSE(t->empty()) << c;
      // An opening brace in a catalogue text fails the test, so these texts must read as finished
      // sentences with nothing left to fill in.
      EXPECT_EQ(t->find('{'), std::string::npos) << c;
    }
    // rfind with position 0 matches only at the start, so this checks that the Spanish text is
    // serialized before the English one.
    EXPECT_EQ(herramientas::volcar(e.mensaje.json(), herramientas::kFormaUtf8).rfind("{\"es\": ", 0), 0u);
  }
  std::set<std::tuple<std::string, bool, int>> claves;
  // Sixteen variants share thirteen distinct keys of code, mitad and disco, so a key alone does
  // not always name one variant. The choice then also depends on which data are present, as the
  // cases of Mensaje show.
  for (const auto& v : eventos::CON_DATOS()) claves.insert({v.clave.codigo, v.clave.mitad, static_cast<int>(v.clave.disco)});
  EXPECT_EQ(eventos::CON_DATOS().size(), 16u);
  EXPECT_EQ(claves.size(), 13u);
  EXPECT_FALSE(eventos::en_catalogo("no_existe"));
}

// Windows and Linux word only the refused folder their own way; no text of this build names
// another system.
TEST(Catalogo, CadaSistemaCambiaSoloSinPermiso) {
  using eventos::Sistema;
  const auto mac = eventos::armar_catalogo(Sistema::mac);
  const auto win = eventos::armar_catalogo(Sistema::windows);
  const auto lin = eventos::armar_catalogo(Sistema::gnu_linux);
  ASSERT_EQ(mac.size(), win.size());
  ASSERT_EQ(mac.size(), lin.size());
  // The three catalogues are compared by index, which is why equal sizes are asserted first and
  // equal codes at each step: a code out of place would make the text comparisons meaningless.
  for (size_t i = 0; i < mac.size(); ++i) {
    ASSERT_EQ(mac[i].first, win[i].first);
    ASSERT_EQ(mac[i].first, lin[i].first);
    if (mac[i].first == "sin_permiso") {
      EXPECT_EQ(win[i].second.mensaje.es, "Windows no deja leer esta carpeta.");
      EXPECT_EQ(win[i].second.accion.en,
                "Check that your Windows user can open that folder: right-click › Properties › Security.");
      EXPECT_EQ(mac[i].second.mensaje.es, "macOS no deja leer esta carpeta.");
      EXPECT_EQ(lin[i].second.mensaje.es, "El sistema no deja leer esta carpeta.");
    } else {
      EXPECT_EQ(mac[i].second.mensaje, win[i].second.mensaje);
      EXPECT_EQ(mac[i].second.accion, win[i].second.accion);
      EXPECT_EQ(mac[i].second.mensaje, lin[i].second.mensaje);
      EXPECT_EQ(mac[i].second.accion, lin[i].second.accion);
    }
  }
  // The name search below holds for a Linux build only, where no text may mention macOS or
  // Windows. On another system this assertion stops the test before that search.
  ASSERT_EQ(eventos::sistema_de_la_compilacion(), Sistema::gnu_linux);  // this build
  for (const auto& [c, e] : eventos::CATALOGO())
    for (const std::string* t : {&e.mensaje.es, &e.mensaje.en, &e.accion.es, &e.accion.en})
      for (const char* otro : {"macOS", "Mac", "Finder", "Configuración del Sistema", "System Settings", "Windows"})
        EXPECT_EQ(t->find(otro), std::string::npos) << c << ": " << *t;
}

// One call to mensaje: the code, the data given with it, and the full text expected in each
// language.
struct CasoMensaje {
  const char* nombre;
  const char* codigo;
  Json datos;
  std::string es;
  std::string en;
};

// The data present decide the text. For "sin_espacio", a drive with needed and free space gives
// the full sentence, free space alone on another drive gives a shorter one, and no data gives the
// general one. A list of volumes counts only from two names on: {"A"} falls back to the general
// text, while three names are joined as «A», «B» y «C» in Spanish and “A”, “B” and “C” in English.
TEST(Mensaje, EleccionYLlenadoDeVariantes) {
  // Camera names are quoted in each language's marks, as with «Escenario» and “Escenario”, unless
  // they already begin with a camera word: CÁMARA 2 and Camera B appear bare in both texts. An
  // empty camera name is treated as if it were absent. An unknown code gives the general engine
  // failure, and a code without variants ignores its data.
  const std::vector<CasoMensaje> casos = {
      {"espacio, disco del proyecto", "sin_espacio", {{"disco", "Datos"}, {"necesario_gb", 12.5}, {"libre_gb", 2.5}},
       "No hay espacio suficiente en el disco del proyecto (Datos): hacen falta 12,5 GB libres y hay 2,5 GB.",
       "There is not enough space on the project drive (Datos): it needs 12.5 GB free and has 2.5 GB."},
      {"espacio, otro disco, segunda variante", "sin_espacio", {{"disco", "SSD"}, {"del_proyecto", false}, {"libre_gb", 0.3}},
       "Se llenó el disco SSD: quedan 0,3 GB libres. No se perdió nada.", "The drive SSD is full: 0.3 GB free. Nothing was lost."},
      {"espacio sin datos", "sin_espacio", Json::object(), "Se llenó un disco. No se perdió nada.", "A drive is full. Nothing was lost."},
      {"espacio a mitad, disco del proyecto sin necesario", "sin_espacio", {{"mitad", true}, {"disco", "Datos"}},
       "Se llenó un disco. Lo ya analizado quedó guardado. Libera espacio y sigue desde donde quedó.",
       "A drive is full. Everything analyzed so far was saved. Free up space and continue where you left off."},
      {"espacio a mitad, otro disco", "sin_espacio", {{"mitad", true}, {"disco", "SSD"}, {"del_proyecto", false}},
       "Se llenó el disco SSD. Lo ya analizado quedó guardado. Libera espacio en ese disco y sigue desde donde quedó.",
       "The drive SSD is full. Everything analyzed so far was saved. Free up space on that drive and continue where you left off."},
      {"desconectado sin volumenes", "disco_desconectado", Json::object(),
       "No encontramos una carpeta de cámara: el disco puede estar desconectado.",
       "A camera folder is missing: the drive may be disconnected."},
      {"desconectado con un solo volumen en la lista", "disco_desconectado", {{"volumenes", {"A"}}},
       "No encontramos una carpeta de cámara: el disco puede estar desconectado.",
       "A camera folder is missing: the drive may be disconnected."},
      {"desconectado, tres discos", "disco_desconectado", {{"volumenes", {"A", "B", "C"}}},
       "Las tarjetas o discos «A», «B» y «C» no están conectados: no encontramos sus carpetas de cámara. No se perdió nada.",
       "The cards or drives “A”, “B” and “C” are not connected: their camera folders are missing. Nothing was lost."},
      {"desconectado, dos discos", "disco_desconectado", {{"volumenes", {"A", "B"}}},
       "Las tarjetas o discos «A» y «B» no están conectados: no encontramos sus carpetas de cámara. No se perdió nada.",
       "The cards or drives “A” and “B” are not connected: their camera folders are missing. Nothing was lost."},
      {"desconectado, un volumen", "disco_desconectado", {{"volumen", "SD1"}},
       "La tarjeta o disco «SD1» no está conectado: no encontramos una carpeta de cámara. No se perdió nada.",
       "The card or drive “SD1” is not connected: a camera folder is missing. Nothing was lost."},
      {"desconectado a mitad con camara", "disco_desconectado", {{"mitad", true}, {"volumen", "SD1"}, {"camara", "Escenario"}},
       "Se desconectó la tarjeta o disco «SD1» de la cámara «Escenario». Lo ya analizado quedó guardado. Conéctalo para seguir desde donde quedó, o sigue sin esa cámara.",
       "The card or drive “SD1” for camera “Escenario” was disconnected. Everything analyzed so far was saved. Connect it to continue where you left off, or continue without that camera."},
      {"camara ya prefijada", "disco_desconectado", {{"mitad", true}, {"volumen", "SD1"}, {"camara", "CÁMARA 2"}},
       "Se desconectó la tarjeta o disco «SD1» de CÁMARA 2. Lo ya analizado quedó guardado. Conéctalo para seguir desde donde quedó, o sigue sin esa cámara.",
       "The card or drive “SD1” for CÁMARA 2 was disconnected. Everything analyzed so far was saved. Connect it to continue where you left off, or continue without that camera."},
      {"camera en ingles", "disco_desconectado", {{"mitad", true}, {"camara", "Camera B"}},
       "Se desconectó el disco de Camera B. Lo ya analizado quedó guardado. Conéctalo para seguir desde donde quedó, o sigue sin esa cámara.",
       "The drive for Camera B was disconnected. Everything analyzed so far was saved. Connect it to continue where you left off, or continue without that camera."},
      {"camara vacia", "disco_desconectado", {{"mitad", true}, {"camara", ""}},
       "No encontramos una carpeta de cámara: el disco puede estar desconectado.",
       "A camera folder is missing: the drive may be disconnected."},
      {"modelo con su archivo", "falta_modelo", {{"archivo", "/m/whisper-base/tokenizer.json"}, {"carpeta", "/m/whisper-base"}},
       "Falta o está dañado el archivo /m/whisper-base/tokenizer.json de un modelo de análisis.",
       "The analysis model file /m/whisper-base/tokenizer.json is missing or damaged."},
      {"modelo sin archivo", "falta_modelo", {{"carpeta", "/m/whisper-base"}}, "Falta un modelo de análisis.",
       "An analysis model is missing."},
      {"escritura negada", "sin_permiso", {{"ruta", "/p/ajustes.json"}, {"sin_escritura", "/p"}},
       "El sistema no deja escribir en la carpeta /p (disco o carpeta de solo lectura).",
       "The system is not allowing anything to be written in the folder /p (a read-only drive or folder)."},
      {"lectura negada", "sin_permiso", {{"ruta", "/p/proyecto.json"}}, "El sistema no deja leer esta carpeta.",
       "The system is not allowing access to this folder."},
      {"codigo ajeno", "no_existe", {{"a", 1}}, "Algo salió mal en el motor.", "Something went wrong in the engine."},
      {"codigo sin variantes", "proyecto_ocupado", {{"disco", "X"}}, "Este proyecto ya se está procesando.",
       "This project is already being processed."},
  };
  for (const auto& c : casos) {
    // The copy shows that filling a text does not alter the data, which the caller may still send
    // as members of the event.
    const Json antes = c.datos;
    const auto m = eventos::mensaje(c.codigo, c.datos);
    EXPECT_EQ(m.es, c.es) << c.nombre;
    EXPECT_EQ(m.en, c.en) << c.nombre;
    EXPECT_EQ(c.datos, antes) << c.nombre;
  }
}

// Numbers are written with up to six significant digits and no trailing zeros, and Spanish then
// takes a decimal comma: 123.456789 gives 123,457 and 123.457. Large and small values use an
// exponent, so 1250000.0 gives 1,25e+06 and 1.25e+06. A value that arrives as text is copied as it
// is, so "3.5" keeps its point in Spanish too.
TEST(Mensaje, NumerosSegunElIdioma) {
  struct Caso {
    Json valor;
    const char* es;
    const char* en;
  };
  const std::vector<Caso> casos = {
      {2.5, "2,5", "2.5"}, {1250000.0, "1,25e+06", "1.25e+06"}, {10.0, "10", "10"},
      {7, "7", "7"},       {0.00001234, "1,234e-05", "1.234e-05"}, {123.456789, "123,457", "123.457"},
      {"3.5", "3.5", "3.5"},
  };
  for (const auto& c : casos) {
    // With another drive and only the free space given, the chosen sentence holds a single number,
    // so a mismatch here points at the number's form.
    const auto m = eventos::mensaje("sin_espacio", {{"disco", "D"}, {"del_proyecto", false}, {"libre_gb", c.valor}});
    EXPECT_EQ(m.es, std::string("Se llenó el disco D: quedan ") + c.es + " GB libres. No se perdió nada.");
    EXPECT_EQ(m.en, std::string("The drive D is full: ") + c.en + " GB free. Nothing was lost.");
  }
}

TEST_F(CanalPrueba, EventoErrorConDatosEnSuOrden) {
  // The data are given in a different order from their place in the sentence. They must follow
  // `accion` in the caller's order and stay JSON numbers: the Spanish message says 2,5 while the
  // member remains 2.5, and the whole number 4 gains no decimal part.
  eventos::error("sin_espacio", {{"libre_gb", 2.5}, {"disco", "Datos"}, {"necesario_gb", 4}});
  EXPECT_EQ(texto(),
            R"({"v": 1, "tipo": "error", "codigo": "sin_espacio", "mensaje": {"es": "No hay espacio suficiente en el disco del proyecto (Datos): hacen falta 4 GB libres y hay 2,5 GB.", "en": "There is not enough space on the project drive (Datos): it needs 4 GB free and has 2.5 GB."}, "accion": {"es": "Libera espacio y vuelve a intentar.", "en": "Free up space and try again."}, "libre_gb": 2.5, "disco": "Datos", "necesario_gb": 4})"
            "\n");
}

// The unknown code is still reported in `codigo`, so the reader sees what was raised, while the
// message and action are those of the general failure.
TEST_F(CanalPrueba, EventoErrorDeCodigoAjenoYSinDerivados) {
  eventos::error("no_existe", {{"camara", "Escenario"}, {"volumenes", {"A", "B"}}});
  auto e = eventos_escritos();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]["codigo"], "no_existe");
  EXPECT_EQ(e[0]["mensaje"], herramientas::cargar(R"({"es": "Algo salió mal en el motor.", "en": "Something went wrong in the engine."})"));
  EXPECT_EQ(e[0]["accion"], herramientas::cargar(R"({"es": "Envíanos el registro desde Ayuda.", "en": "Send us the log from Help."})"));
  std::vector<std::string> claves;
  for (auto it = e[0].begin(); it != e[0].end(); ++it) claves.push_back(it.key());
  // Comparing the full list of keys, not just looking for the expected ones, makes the test fail
  // if a value worked out for the message leaks into the event.
  EXPECT_EQ(claves, (std::vector<std::string>{"v", "tipo", "codigo", "mensaje", "accion", "camara", "volumenes"}));
}

// The lines made in advance for a writer that can build nothing are those the channel writes.
TEST_F(CanalPrueba, LineasDeErrorYFinHechasAntesSonLasDelCanal) {
  // Two cases, one without data and one with: the second also checks that the members and the
  // numbers inside the message match in the prepared text.
  for (const auto& [codigo, datos] : std::vector<std::pair<std::string, Json>>{
           {"sin_memoria", Json::object()}, {"sin_espacio", {{"libre_gb", 2.5}, {"disco", "Datos"}, {"necesario_gb", 4}}}}) {
    SCOPED_TRACE(codigo);
    const std::string hechas = eventos::lineas_error_y_fin(codigo, datos);
    // The previous round ended with fin, which leaves the channel inactive, so without this call
    // the second round would write nothing. Emptying the file then leaves just the error and fin
    // lines to compare.
    eventos::activar(canal_);
    vaciar();
    eventos::error(codigo, datos);
    eventos::fin("error");
    EXPECT_EQ(hechas, texto());
  }
  // TearDown closes canal_ only if fd_salida still returns it, and the last fin has just ended the
  // channel.
  eventos::activar(canal_);  // the fixture's end closes the channel's descriptor
}

// Without data, or with a null in its place, datos() is still an object, so code that handles the
// error can look up members or walk through them without first checking the type.
TEST(ErrorMotor, SoloConCodigo) {
  eventos::ErrorMotor e("sin_corte");
  EXPECT_STREQ(e.what(), "sin_corte");
  EXPECT_TRUE(e.datos().is_object());
  EXPECT_TRUE(e.datos().empty());
  EXPECT_TRUE(eventos::ErrorMotor("x", nullptr).datos().is_object());
}

}  // namespace
