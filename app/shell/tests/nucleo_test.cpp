// What of the shell needs no engine: line reading, the media token, the connector
// marker and the content policy.
#include <unistd.h>

#include <regex>

#include "nucleo/comandos.h"
#include "nucleo/conector.h"
#include "nucleo/contexto.h"
#include "nucleo/ficha.h"
#include "nucleo/lineas.h"
#include "nucleo/pagina_json.h"
#include "nucleo_prueba.h"

namespace {

using namespace prueba_shell;

// Each row pairs a line with the text expected back and whether it ends a job. A row without text
// must yield no value at all.
TEST(Lineas, CadaLineaDelMotorEsUnValorYLasDemasSeSaltan) {
  struct Caso {
    std::string linea;
    std::optional<std::string> texto;
    bool fin;
  };
  // The value's text comes back as written, not serialised again: "  [1, 2]  " loses its outer
  // spaces but keeps the inner one. Only a top-level `tipo` equal to "fin" marks an end, so
  // "final" and a "fin" nested under `x` are plain values.
  const std::vector<Caso> casos = {
      {R"({"v": 1, "tipo": "fin", "estado": "ok"})", R"({"v": 1, "tipo": "fin", "estado": "ok"})", true},
      {"  [1, 2]  ", "[1, 2]", false},
      {"", std::nullopt, false},
      {"no es json", std::nullopt, false},
      {R"({"tipo": "fin")", std::nullopt, false},
      {R"({"tipo": "final"})", R"({"tipo": "final"})", false},
      {R"({"x": {"tipo": "fin"}})", R"({"x": {"tipo": "fin"}})", false},
      // Raw bytes as the engine's writer escapes them, and a real pair beside them.
      {R"({"ruta": "/a/\udcff\udcfe", "e": "\ud83d\ude00"})", R"({"ruta": "/a/\udcff\udcfe", "e": "\ud83d\ude00"})", false},
      // An escaped backslash followed by letters that look like an escape is text, not an escape.
      {R"({"r": "\\udc"})", R"({"r": "\\udc"})", false},
      {R"({"r": "\udc"})", std::nullopt, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.linea);
    auto v = quelmora::valor_de_linea(c.linea);
    // This must stop the test on a mismatch, since the lines below dereference both optionals.
    ASSERT_EQ(v.has_value(), c.texto.has_value());
    if (!v) continue;
    EXPECT_EQ(v->texto, *c.texto);
    EXPECT_EQ(v->es_fin, c.fin);
  }
}

// The chunks cut lines at awkward places. "a\r\nb" gives "a" and holds "b", "c\n\n" completes "bc"
// and adds an empty line, the 20000 letters wait for the next chunk's line feed, and the "\r" and
// "\n" after "d" arrive apart yet count as one line end.
TEST(Lineas, ElCortadorSigueLosFinesDeLineaYLosTrozosPartidos) {
  std::vector<std::string> vistas;
  quelmora::Cortador c([&](std::string_view l) { vistas.emplace_back(l); });
  const std::string largo(20000, 'x');
  for (std::string_view t : {std::string_view("a\r\nb"), std::string_view("c\n\n"), std::string_view(largo),
                             std::string_view("\nd\r"), std::string_view("\nfinal")})
    c.dar(t);
  // "final" has no line feed after it, so it comes out only once the input is declared over.
  c.terminar();
  EXPECT_EQ(vistas, (std::vector<std::string>{"a", "bc", "", largo, "d", "final"}));
}

// What matters is how many replacements a bad sequence gives. No valid sequence starts with ed a0,
// so each of the three surrogate bytes is replaced alone, while f0 9f 98 is a valid beginning that
// was cut and counts as one.
TEST(Lineas, LasSecuenciasQueNoSonUtf8SeReemplazan) {
  const std::string r = "\xef\xbf\xbd";
  // The literal is split because "\xffb" would be read as a single hexadecimal escape.
  EXPECT_EQ(quelmora::utf8_con_reemplazo("a\xff" "b"), "a" + r + "b");
  EXPECT_EQ(quelmora::utf8_con_reemplazo("\xc3\xb1"), "\xc3\xb1");
  EXPECT_EQ(quelmora::utf8_con_reemplazo("\xed\xa0\x80"), r + r + r);  // an encoded surrogate
  EXPECT_EQ(quelmora::utf8_con_reemplazo("\xf0\x9f\x98!"), r + "!");  // cut short: one replacement
  EXPECT_EQ(quelmora::utf8_con_reemplazo("\xf0\x9f\x98\x80"), "\xf0\x9f\x98\x80");
}

// A path with bytes that are not UTF-8 goes to the page as \udcXX escapes and comes back the same.
TEST(PaginaJson, LosBytesQueNoSonUtf8VanYVuelvenIguales) {
  const std::string ruta = "/m/\xff\xfe/ñ.mp4";
  const std::string texto = quelmora::json_para_pagina(nlohmann::json({{"rutas", {ruta}}, {"n", 3}}));
  EXPECT_EQ(texto, R"({"n":3,"rutas":["/m/\udcff\udcfe/ñ.mp4"]})");
  const nlohmann::json vuelta = quelmora::json_de_pagina(texto);
  EXPECT_EQ(vuelta["rutas"][0].get<std::string>(), ruta);
  // The parser stores a non-negative integer as unsigned, although the int 3 that went in was
  // stored as signed.
  EXPECT_TRUE(vuelta["n"].is_number_unsigned());
  // What the page's JSON.stringify sends; a lone surrogate outside the byte range has no byte.
  EXPECT_EQ(quelmora::json_de_pagina(R"({"a":"\udcff","b":"\ud83d\ude00","c":"\udc41"})"),
            nlohmann::json({{"a", "\xff"}, {"b", "\xf0\x9f\x98\x80"}, {"c", "\xef\xbf\xbd"}}));
  // Malformed text gives a discarded value instead of an exception, so a caller has to test for
  // it.
  EXPECT_TRUE(quelmora::json_de_pagina("{nada").is_discarded());
}

TEST(Ficha, SipHash13CoincideConElHashDePython) {
  // Python 3.11's hash of bytes is SipHash-1-3 under the zero key when PYTHONHASHSEED=0.
  const quelmora::ClaveSip cero{};
  // The lengths 1, 3, 8 and 15 reach the different paths of the hash: a tail alone, one full word
  // of 8 bytes with an empty tail, and a word followed by the longest tail, 7 bytes.
  EXPECT_EQ(quelmora::siphash13(cero, "\x01"), 4952851536318644461ULL);
  EXPECT_EQ(quelmora::siphash13(cero, "abc"), 13851880170939887858ULL);
  EXPECT_EQ(quelmora::siphash13(cero, "12345678"), 3785724242978802311ULL);
  EXPECT_EQ(quelmora::siphash13(cero, "123456789abcdef"), 17533706977331843880ULL);
}

// Both tokens share port and pid, so only the random key can make them differ.
TEST(Ficha, LaFichaEsDeTreintaYDosHexadecimalesYCambiaConCadaClave) {
  const std::regex forma("[0-9a-f]{32}");
  const auto pid = static_cast<std::uint32_t>(::getpid());
  const std::string a = quelmora::media_token(quelmora::clave_al_azar(), 40000, pid);
  const std::string b = quelmora::media_token(quelmora::clave_al_azar(), 40000, pid);
  EXPECT_TRUE(std::regex_match(a, forma)) << a;
  EXPECT_TRUE(std::regex_match(b, forma)) << b;
  EXPECT_NE(a, b);
  // Each half is the digest of its own datum, leading zeros kept.
  const quelmora::ClaveSip k{1, 2};
  const std::uint16_t puerto = 8080;
  // Sixteen digits and the terminator.
  char hex[17];
  // The port is hashed as its two bytes in the machine's own order, and the width of 016 keeps
  // leading zeros, without which the token could be shorter than 32 digits.
  std::snprintf(hex, sizeof hex, "%016llx",
                static_cast<unsigned long long>(quelmora::siphash13(k, {reinterpret_cast<const char*>(&puerto), 2})));
  EXPECT_EQ(quelmora::media_token(k, puerto, pid).substr(0, 16), hex);
  EXPECT_EQ(quelmora::base_de_videos(8080, "ab"), "http://127.0.0.1:8080/ab");
}

// Gives each test its own folder with a package in place and no agent. A test picks the agent's
// exit code with `agente`, runs the installer and then looks at two traces: the lines in
// "llamadas" and the marker in the data folder.
class Conector : public ::testing::Test {
 protected:
  // The data folder is only named here, not created, so a successful install has to make it before
  // it can leave its marker.
  void SetUp() override {
    fs::create_directories(c_ / "Resources" / "conector");
    std::ofstream(c_ / "Resources" / "conector" / "ruvo-conector.ccx") << "paquete";
    lugares_.recursos = c_ / "Resources";
    lugares_.datos = c_ / "datos" / "app";
  }
  // A fake agent that records its arguments and ends with `codigo`.
  void agente(int codigo) {
    // Each run appends its arguments as one line, so the number of lines is the number of runs.
    // The temporary stream closes at the end of this statement, before the script can be executed.
    std::ofstream(c_ / "agente") << "#!/bin/sh\necho \"$@\" >> '" << (c_ / "llamadas").string() << "'\nexit " << codigo
                                 << "\n";
    fs::permissions(c_ / "agente", fs::perms::owner_all);
    lugares_.agente = c_ / "agente";
  }
  // With no run the file does not exist, nothing is read and the count is 0.
  int llamadas() {
    std::ifstream f(c_ / "llamadas");
    int n = 0;
    for (std::string l; std::getline(f, l);) ++n;
    return n;
  }
  // Needs `datos` to be set, as SetUp does. The name carries the version that the installer is
  // expected to write.
  fs::path marca() { return *lugares_.datos / "conector-0.1.44"; }
  prueba::Carpeta c_{"quelmora-conector"};
  quelmora::LugaresConector lugares_;
};

TEST_F(Conector, ElAgenteQueTerminaEnCeroDejaLaMarcaYNoSeVuelveACorrer) {
  agente(0);
  EXPECT_FALSE(quelmora::conector_instalado(lugares_.datos));
  quelmora::install_connector(lugares_);
  EXPECT_TRUE(fs::is_regular_file(marca()));  // the data folder was made for it
  std::ifstream f(c_ / "llamadas");
  std::string l;
  std::getline(f, l);
  EXPECT_EQ(l, "--install " + (c_ / "Resources" / "conector" / "ruvo-conector.ccx").string());
  // The marker of the first run is there now, so this call must not reach the agent and the count
  // stays at 1.
  quelmora::install_connector(lugares_);
  EXPECT_EQ(llamadas(), 1);
  EXPECT_TRUE(quelmora::conector_instalado(lugares_.datos));
}

// An exit code of 1 leaves no marker, so both calls run the agent and the count is 2. The two
// later calls lack the agent or the package, and must leave it at 2.
TEST_F(Conector, SinExitoNadaQuedaYLaProximaVezSeIntentaDeNuevo) {
  agente(1);
  quelmora::install_connector(lugares_);
  quelmora::install_connector(lugares_);
  EXPECT_EQ(llamadas(), 2);
  EXPECT_FALSE(fs::exists(marca()));
  EXPECT_FALSE(quelmora::conector_instalado(lugares_.datos));
  // No agent at all (Linux), or no package: nothing runs.
  lugares_.agente.reset();
  quelmora::install_connector(lugares_);
  // The agent is put back so that the missing package is the only reason left not to run.
  agente(0);
  fs::remove(c_ / "Resources" / "conector" / "ruvo-conector.ccx");
  quelmora::install_connector(lugares_);
  EXPECT_EQ(llamadas(), 2);
}

TEST_F(Conector, UnaMarcaDeCualquierVersionOCarpetaCuenta) {
  agente(0);
  // Existence is what counts, not the kind of entry: a folder under the marker's name is enough to
  // keep the agent from running.
  fs::create_directories(marca());  // a folder named like the marker
  quelmora::install_connector(lugares_);
  EXPECT_EQ(llamadas(), 0);
  fs::remove(marca());
  // An empty file of another version also counts, so the check goes by the name's beginning and
  // not by the exact version or the content.
  std::ofstream(*lugares_.datos / "conector-0.1.3");
  EXPECT_TRUE(quelmora::conector_instalado(lugares_.datos));
  EXPECT_FALSE(quelmora::conector_instalado(std::nullopt));
  EXPECT_FALSE(quelmora::conector_instalado(c_ / "no-hay"));
}

// The whole string is compared, so order and spacing count too. The address passed in shows up
// only in `connect-src`; the loopback wildcards are there whatever it is.
TEST(Contexto, LaPoliticaLlevaSusDirectivasEnOrden) {
  const std::string p = quelmora::politica_de_contenido("http://127.0.0.1:5000");
  EXPECT_EQ(p,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' blob: data: http://127.0.0.1:*; media-src 'self' blob: http://127.0.0.1:*; "
            "connect-src 'self' ipc: http://127.0.0.1:5000 https://servicio.quelmora.app http://127.0.0.1:*; "
            "font-src 'self' data:; object-src 'none'; base-uri 'none'; frame-src 'none'; form-action 'none'");
  for (const char* u : {"http://x", "HTTPS://x", "mailto:a@b", "tel:123"}) EXPECT_TRUE(quelmora::direccion_abrible(u)) << u;
  for (const char* u : {"file:///etc/passwd", "javascript:alert(1)", "quelmora://app/x", "ftp://x"})
    EXPECT_FALSE(quelmora::direccion_abrible(u)) << u;
}

}  // namespace

namespace {

// An operation off the list is refused by name. `open_url` is on the list but also depends on its
// argument: a `file:` address and a missing `url` get the same refusal.
TEST(Puertas, SoloLasOperacionesDeLaListaPasan) {
  quelmora::Contexto c;
  c.puertas = quelmora::puertas();
  struct Caso {
    const char* orden;
    nlohmann::json args;
    std::optional<std::string> rechazo;
  };
  const std::vector<Caso> casos = {
      {"plugin:opener|open_url", {{"url", "https://quelmora.app/guia"}}, std::nullopt},
      {"plugin:opener|open_url", {{"url", "mailto:hola@quelmora.app"}}, std::nullopt},
      {"plugin:opener|open_url", {{"url", "file:///etc/passwd"}}, "dirección no permitida"},
      {"plugin:opener|open_url", nlohmann::json::object(), "dirección no permitida"},
      {"plugin:opener|reveal_item_in_dir", {{"path", "/x"}}, std::nullopt},
      {"plugin:process|restart", nlohmann::json::object(), std::nullopt},
      {"plugin:process|exit", nlohmann::json::object(), "operación no permitida: plugin:process|exit"},
      {"plugin:window|request_user_attention", {{"value", "Critical"}}, std::nullopt},
      {"plugin:window|set_size", nlohmann::json::object(), "operación no permitida: plugin:window|set_size"},
      {"plugin:opener|open_path", {{"path", "/bin/sh"}}, "operación no permitida: plugin:opener|open_path"},
  };
  for (const auto& k : casos) {
    // The inner parentheses build a std::string first; adding the two C strings directly would not
    // compile.
    SCOPED_TRACE(k.orden + (" " + k.args.dump()));
    auto r = quelmora::rechazo_de_puerta(c, k.orden, k.args);
    ASSERT_EQ(r.has_value(), k.rechazo.has_value());
    if (r) { EXPECT_EQ(r->texto, *k.rechazo); }
  }
  // On success the text is placed in the answer as it stands, so it must already be JSON. An error
  // is plain text and gets quoted and escaped.
  EXPECT_EQ(quelmora::texto_respuesta({true, "[1]"}), R"({"ok": true, "valor": [1]})");
  EXPECT_EQ(quelmora::texto_respuesta({false, "a\"b"}), R"({"error":"a\"b","ok":false})");
}

}  // namespace
