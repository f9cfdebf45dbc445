/*
 * Checks a JSON writer, volcar, and a reader, cargar, along with file loading, truthiness and
 * member lookup. Expected texts come from hand-written tables and from Python's json module, which
 * is run as a subprocess on a generated document. That same generator also feeds a round trip in
 * which written text is read and written again. The file tests create their inputs in a folder of
 * their own and remove it at the end. Malformed input is expected to raise ErrorJson, while a
 * missing file raises filesystem_error.
 */
#include "herramientas/json.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace herramientas {
namespace {

// An indent of 0 is not the same as no indent: it still breaks the line after each element, only
// without leading spaces, so [1,2] spreads over four lines.
const FormaJson kIndent0{0, std::nullopt, true};
// Explicit separators are used as given even with an indent, so the item separator's space stays
// before the line break: "1, \n".
const FormaJson kIndent2Sep{2, std::make_pair(std::string(", "), std::string(": ")), true};

// With an indent of 2 this value takes exactly seven lines, because the empty object under "b"
// stays on its key's line as {}.
Json siete_lineas() {
  Json v = Json::object();
  v["a"] = Json::array({1, 2});
  v["b"] = Json::object();
  return v;
}

// One row of the writer table. texto is the exact expected output, and nombre serves only to
// identify the row in a failure message.
struct Caso {
  const char* nombre;
  Json valor;
  FormaJson forma;
  std::string texto;
};

TEST(Volcar, TablaDeFormas) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Caso> casos = {
      {"siete lineas", siete_lineas(), kFormaIndent2, "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}"},
      {"una linea", siete_lineas(), kFormaLinea, "{\"a\": [1, 2], \"b\": {}}"},
      {"compacta", siete_lineas(), kFormaCompacta, "{\"a\":[1,2],\"b\":{}}"},
      {"indent 0", siete_lineas(), kIndent0, "{\n\"a\": [\n1,\n2\n],\n\"b\": {}\n}"},
      {"indent con separadores", Json::array({1, Json::array()}), kIndent2Sep, "[\n  1, \n  []\n]"},
      {"indent 1", Json::array({Json::array({true})}), kFormaIndent1Utf8, "[\n [\n  true\n ]\n]"},
      {"vacios", Json::array({Json::object(), Json::array()}), kFormaIndent2, "[\n  {},\n  []\n]"},
      {"lista vacia sola", Json::array(), kFormaIndent2, "[]"},
      {"escalares", Json::array({nullptr, true, false}), kFormaLinea, "[null, true, false]"},
      {"enteros", Json::array({0, -1, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max()}),
       kFormaLinea, "[0, -1, -9223372036854775808, 18446744073709551615]"},
      {"reales posicionales", Json::array({2.0, 0.1, -0.0, 0.0001, 123.456, 1e15, 1234567890123456.0, 1.5, 100.0}),
       kFormaLinea, "[2.0, 0.1, -0.0, 0.0001, 123.456, 1000000000000000.0, 1234567890123456.0, 1.5, 100.0]"},
      {"reales exponente", Json::array({1e-05, 1e16, 1.5e16, 1e22, 5e-324, 1.7976931348623157e308, -2.5e-7, 1.2345e-5}),
       kFormaLinea, "[1e-05, 1e+16, 1.5e+16, 1e+22, 5e-324, 1.7976931348623157e+308, -2.5e-07, 1.2345e-05]"},
      {"no finitos", Json::array({std::nan(""), inf, -inf}), kFormaLinea, "[NaN, Infinity, -Infinity]"},
      {"ascii enie", Json("año"), kFormaLinea, "\"a\\u00f1o\""},
      {"utf8 enie", Json("año"), kFormaUtf8, "\"año\""},
      {"astral ascii", Json("\xF0\x9F\x8E\xA5"), kFormaLinea, "\"\\ud83c\\udfa5\""},
      {"astral utf8", Json("\xF0\x9F\x8E\xA5"), kFormaUtf8, "\"\xF0\x9F\x8E\xA5\""},
      {"escapes fijos", Json("\"\\\n\r\t\b\f\x01\x1f/"), kFormaUtf8, "\"\\\"\\\\\\n\\r\\t\\b\\f\\u0001\\u001f/\""},
      {"DEL ascii", Json("\x7f"), kFormaLinea, "\"\\u007f\""},
      {"DEL utf8", Json("\x7f"), kFormaUtf8, "\"\x7f\""},
      {"claves escapadas", Json::object({{"ñ\"", 1}}), kFormaLinea, "{\"\\u00f1\\\"\": 1}"},
      {"utf8 invalido ascii", Json("a\xff" "b\xc3"), kFormaLinea, "\"a\\udcffb\\udcc3\""},
      {"utf8 invalido utf8", Json("\xed\xa0\x80"), kFormaUtf8, "\"\\udced\\udca0\\udc80\""},
      {"sobrelargo", Json("\xc0\xaf"), kFormaUtf8, "\"\\udcc0\\udcaf\""},
  };
  for (const auto& c : casos) EXPECT_EQ(volcar(c.valor, c.forma), c.texto) << c.nombre;
}

// The keys are in neither ascending nor descending order, so a writer that sorted them in either
// direction would fail here.
TEST(Volcar, ClavesEnOrdenDeInsercion) {
  Json v = Json::object();
  v["zeta"] = 1;
  v["alfa"] = 2;
  v["medio"] = 3;
  EXPECT_EQ(volcar(v, kFormaCompacta), "{\"zeta\":1,\"alfa\":2,\"medio\":3}");
}

// The value type can hold raw binary, for which JSON has no notation, so the writer must refuse it
// rather than invent a form.
TEST(Volcar, BinarioEsError) { EXPECT_THROW(volcar(Json::binary({1, 2, 3})), ErrorJson); }

// ---------------------------------------------------------------- against Python's json

Json documento_aleatorio(std::mt19937_64& rng) {
  std::uniform_int_distribution<int> bit(0, 1);
  // Hand-picked values sit at the edges of the notation switch (9.999999999999999e-5 beside 1e-4,
  // 9999999999999998.0 beside 1e16) and of the double range, such as the smallest subnormal,
  // 5e-324.
  std::vector<double> reales = {0.1, 0.2 + 0.1, 1e-5, 9.999999999999999e-5, 1e-4, 1e16, 9999999999999998.0,
                                1e15 + 0.5, 5e-324, 2.2250738585072014e-308, 1e308, -0.0, 123456789.125, 1e21,
                                1e22, 1e23, 3.0, 2.5e-300};
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_int_distribution<int> exp10(-30, 30);
  for (int i = 0; i < 300; ++i) reales.push_back(u(rng) * std::pow(10.0, exp10(rng)));
  std::uniform_int_distribution<std::uint64_t> bits;
  // Random 64-bit patterns reinterpreted as doubles reach exponents that the scaled values above
  // do not. memcpy does this without breaking the aliasing rules. Patterns that decode to NaN or
  // infinity are dropped; those values have their own list below.
  for (int i = 0; i < 100; ++i) {
    std::uint64_t b = bits(rng);
    double d;
    std::memcpy(&d, &b, sizeof d);
    if (std::isfinite(d)) reales.push_back(d);
  }
  // Every text here must be valid UTF-8. An invalid byte would reach Python as a lone surrogate,
  // and the script's strict encode('utf-8') would fail on it in the forms that do not escape to
  // ASCII.
  std::vector<std::string> textos = {"", "plano", "año ñandú", "\xF0\x9F\x8E\xA5 cámara", "comillas \" y \\ barra",
                                     "\n\r\t\b\f\x01\x1f\x7f", "\xe2\x80\xa8 separador", "日本語", "/slash/",
                                     "\xef\xbf\xbf\xf4\x8f\xbf\xbf"};
  Json doc = Json::object();
  Json filas = Json::array();
  for (std::size_t i = 0; i < reales.size(); ++i) {
    Json fila = Json::object();
    fila["t"] = reales[i];
    // The cast binds before the shift, so the sign is kept and the magnitudes vary from row to
    // row. A shift of 59 leaves five bits, -16 to 15, and the modulo keeps the count below the
    // 64-bit width.
    fila["n"] = static_cast<std::int64_t>(bits(rng)) >> (i % 60);
    fila["s"] = textos[i % textos.size()];
    fila["l"] = Json::array({reales[(i * 7) % reales.size()], Json::array(), Json::object(), bit(rng) == 1, nullptr});
    filas.push_back(std::move(fila));
  }
  doc["filas"] = std::move(filas);
  doc["grandes"] = Json::array({std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                                std::numeric_limits<std::uint64_t>::max()});
  doc["no finitos"] = Json::array({std::nan(""), HUGE_VAL, -HUGE_VAL});
  doc["vacio"] = Json::object();
  // Keys whose code-point order differs from insertion order and from UTF-16 order.
  Json claves = Json::object();
  // U+FFFF comes before U+1F3A5 by code point, but in UTF-16 the latter starts with 0xD83C and
  // would come first. The sort_keys forms therefore reveal which order the writer uses. Each key
  // is also its own value, which makes a mismatched pair easy to spot.
  for (const char* k : {"zeta", "\xF0\x9F\x8E\xA5", "\xef\xbf\xbf", "é", "Z", "", "a b", "e"}) claves[k] = k;
  doc["claves"] = std::move(claves);
  return doc;
}

TEST(Volcar, IgualQuePythonEnCadaForma) {
  std::mt19937_64 rng(20240611);
  Json doc = documento_aleatorio(rng);
  // Pairs a form with the keyword arguments that must produce the same text from json.dumps. The
  // two sides have to be changed together.
  struct Opcion {
    FormaJson forma;
    const char* python;
  };
  const std::vector<Opcion> opciones = {
      {kFormaLinea, "{}"},
      {kFormaIndent2, "{'indent': 2}"},
      {kFormaIndent2Utf8, "{'indent': 2, 'ensure_ascii': False}"},
      {kFormaUtf8, "{'ensure_ascii': False}"},
      {kFormaCompacta, "{'separators': (',', ':')}"},
      {kFormaIndent1Utf8, "{'indent': 1, 'ensure_ascii': False}"},
      {kIndent2Sep, "{'indent': 2, 'separators': (', ', ': ')}"},
      {FormaJson{std::nullopt, std::nullopt, false, true}, "{'ensure_ascii': False, 'sort_keys': True}"},
      {FormaJson{2, std::nullopt, true, true}, "{'indent': 2, 'sort_keys': True}"},
  };
  // Each entry adds a comma, including the last; Python accepts a trailing comma in a list.
  std::string lista = "[";
  for (const auto& o : opciones) lista += std::string(o.python) + ",";
  lista += "]";
  // A NUL can separate the outputs because json.dumps escapes control characters, so none appears
  // inside one. It is written '\\0' here so that Python, not C++, interprets the escape; a real
  // NUL would cut the command-line argument short. The binary streams avoid locale encodings and
  // newline translation.
  const std::string script =
      "import json,sys\n"
      "doc = json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
      "out = [json.dumps(doc, **k) for k in " + lista + "]\n"
      "sys.stdout.buffer.write('\\0'.join(out).encode('utf-8'))\n";
  plataforma::OpcionesProceso op;
  op.entrada = volcar(doc, kFormaCompacta);
  // Python's traceback then becomes the failure message of the exit code check below.
  op.capturar_error = true;
  auto r = plataforma::ejecutar({"/usr/bin/python3", "-c", script}, op);
  ASSERT_EQ(r.codigo, 0) << r.error;
  std::vector<std::string> partes;
  std::size_t ini = 0;
  // The last piece has no separator after it, so it is stored before the loop ends: eight NULs
  // yield nine parts.
  while (true) {
    std::size_t fin = r.salida.find('\0', ini);
    partes.push_back(r.salida.substr(ini, fin == std::string::npos ? std::string::npos : fin - ini));
    if (fin == std::string::npos) break;
    ini = fin + 1;
  }
  // This has to stop the test on a mismatch, since the loop below indexes partes by the position
  // in opciones.
  ASSERT_EQ(partes.size(), opciones.size());
  for (std::size_t i = 0; i < opciones.size(); ++i) {
    std::string nuestro = volcar(doc, opciones[i].forma);
    if (nuestro != partes[i]) {
      // k ends at the first differing byte, or at the shorter length when one text is a prefix of
      // the other, so both substr calls start within range. The message shows up to 80 bytes,
      // beginning at most 40 before the difference.
      std::size_t k = 0;
      while (k < nuestro.size() && k < partes[i].size() && nuestro[k] == partes[i][k]) ++k;
      ADD_FAILURE() << opciones[i].python << " differs at byte " << k << ": ours "
                    << nuestro.substr(k > 40 ? k - 40 : 0, 80) << " | python " << partes[i].substr(k > 40 ? k - 40 : 0, 80);
    }
  }
}

// ---------------------------------------------------------------- reader

TEST(Cargar, ConservaTiposYValores) {
  Json v = cargar(R"( {"i": -42, "u": 18446744073709551615, "max": 9223372036854775807, "f": 2.0, "e": 1e-05,
                      "g": 1E+2, "nan": NaN, "inf": Infinity, "minf": -Infinity, "s": "a\u00f1\ud83c\udfa5\/\n",
                      "l": [true, false, null, []], "o": {}} )");
  // is_number_integer() is also true for unsigned values, so the second test is what shows that a
  // negative number is stored as signed.
  EXPECT_TRUE(v["i"].is_number_integer() && !v["i"].is_number_unsigned());
  EXPECT_EQ(v["i"].get<std::int64_t>(), -42);
  EXPECT_TRUE(v["u"].is_number_unsigned());
  EXPECT_EQ(v["u"].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(v["max"].get<std::int64_t>(), std::numeric_limits<std::int64_t>::max());
  EXPECT_TRUE(v["f"].is_number_float());
  EXPECT_EQ(v["f"].get<double>(), 2.0);
  EXPECT_EQ(v["e"].get<double>(), 1e-05);
  EXPECT_EQ(v["g"].get<double>(), 100.0);
  EXPECT_TRUE(std::isnan(v["nan"].get<double>()));
  EXPECT_EQ(v["inf"].get<double>(), HUGE_VAL);
  EXPECT_EQ(v["minf"].get<double>(), -HUGE_VAL);
  EXPECT_EQ(v["s"].get<std::string>(), "añ\xF0\x9F\x8E\xA5/\n");
  EXPECT_EQ(volcar(v["l"]), "[true, false, null, []]");
  EXPECT_TRUE(v["o"].is_object() && v["o"].empty());
}

TEST(Cargar, CasosLimiteDeNumerosYTextos) {
  // Without a fraction or exponent, -0 is an integer and loses its sign; -0.0 is a real and keeps
  // it.
  EXPECT_EQ(cargar("-0").get<std::int64_t>(), 0);
  EXPECT_TRUE(std::signbit(cargar("-0.0").get<double>()));
  // Reals out of range are not errors: too large gives infinity with its sign, too small gives
  // zero.
  EXPECT_EQ(cargar("1e400").get<double>(), HUGE_VAL);
  EXPECT_EQ(cargar("-1e400").get<double>(), -HUGE_VAL);
  EXPECT_EQ(cargar("1e-400").get<double>(), 0.0);
  EXPECT_EQ(cargar("5e-324").get<double>(), 5e-324);
  EXPECT_TRUE(cargar("-9223372036854775808").is_number_integer());
  EXPECT_EQ(cargar("-9223372036854775808").get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
  // Beyond 64 bits an integer becomes the nearest real.
  EXPECT_EQ(cargar("18446744073709551616").get<double>(), 18446744073709551616.0);
  EXPECT_EQ(cargar("-9223372036854775809").get<double>(), -9223372036854775808.0);
  // A lone surrogate has no UTF-8 form; the writer's byte escapes come back as the bytes.
  EXPECT_EQ(cargar(R"("\ud800x")").get<std::string>(), "\xEF\xBF\xBDx");
  EXPECT_EQ(cargar(R"("\udcff\udc80")").get<std::string>(), "\xff\x80");
}

TEST(Cargar, IdaYVueltaExacta) {
  std::mt19937_64 rng(7);
  Json doc = documento_aleatorio(rng);
  // Three kinds of invalid UTF-8: a byte that can never occur, a lead byte without its
  // continuation, and an encoded surrogate.
  doc["invalido"] = "a\xff\xc3(\xed\xa0\x80z";
  for (const auto& forma : {kFormaLinea, kFormaIndent2Utf8, kFormaCompacta}) {
    std::string texto = volcar(doc, forma);
    Json otra = cargar(texto);
    // Texts are compared instead of values because the document contains NaN, which is not equal
    // to itself.
    EXPECT_EQ(volcar(otra, forma), texto);
    EXPECT_EQ(otra["invalido"].get<std::string>(), doc["invalido"].get<std::string>());
  }
}

TEST(Cargar, ClaveRepetidaGuardaSuSitioYElUltimoValor) {
  EXPECT_EQ(volcar(cargar(R"({"a":1,"b":2,"a":3})"), kFormaCompacta), R"({"a":3,"b":2})");
  // The same rule in a larger object: after k0 to k39, a second k0 leaves the size at 40 and k0 in
  // first place, now with the value 99.
  std::string grande = "{";
  for (int i = 0; i < 40; ++i) grande += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  grande += "\"k0\":99}";
  Json v = cargar(grande);
  EXPECT_EQ(v.size(), 40u);
  EXPECT_EQ(v.begin().key(), "k0");
  EXPECT_EQ(v["k0"].get<int>(), 99);
}

TEST(Cargar, ErroresConPosicion) {
  struct Malo {
    const char* texto;
    const char* mensaje;
  };
  const std::vector<Malo> malos = {
      {"", "Expecting value: line 1 column 1 (char 0)"},
      {"[1,]", "Expecting value: line 1 column 4 (char 3)"},
      {"{\"a\" 1}", "Expecting ':' delimiter: line 1 column 6 (char 5)"},
      {"{a:1}", "Expecting property name enclosed in double quotes: line 1 column 2 (char 1)"},
      {"[1 2]", "Expecting ',' delimiter: line 1 column 4 (char 3)"},
      {"[1]\n x", "Extra data: line 2 column 2 (char 5)"},
      {"\"abc", "Unterminated string starting at: line 1 column 1 (char 0)"},
      {"\"a\tb\"", "Invalid control character at: line 1 column 3 (char 2)"},
      {"\"\\x\"", "Invalid \\escape: line 1 column 2 (char 1)"},
      {"\"\\u12g4\"", "Invalid \\uXXXX escape: line 1 column 2 (char 1)"},
      {"01", "Extra data: line 1 column 2 (char 1)"},
      {"-", "Expecting value: line 1 column 1 (char 0)"},
      {"nul", "Expecting value: line 1 column 1 (char 0)"},
      {"+1", "Expecting value: line 1 column 1 (char 0)"},
      {"1.", "Extra data: line 1 column 2 (char 1)"},
      {"nan", "Expecting value: line 1 column 1 (char 0)"},
  };
  for (const auto& m : malos) {
    try {
      cargar(m.texto);
      // Reached only if cargar returns normally, so an input wrongly accepted fails the test
      // instead of passing unnoticed.
      ADD_FAILURE() << "accepted: " << m.texto;
    } catch (const ErrorJson& e) {
      EXPECT_EQ(std::string(e.what()), m.mensaje) << m.texto;
    }
  }
}

// Depth 500 must be accepted, and depth 100000 must give ErrorJson even when every bracket is
// closed. A stack overflow could not be caught and would end the whole test process.
TEST(Cargar, AnidamientoHostilNoDesbordaLaPila) {
  EXPECT_NO_THROW(cargar(std::string(500, '[') + std::string(500, ']')));
  EXPECT_THROW(cargar(std::string(100000, '[') + std::string(100000, ']')), ErrorJson);
  EXPECT_THROW(cargar(std::string(100000, '[')), ErrorJson);
  std::string objetos;
  for (int i = 0; i < 100000; ++i) objetos += "{\"a\":";
  EXPECT_THROW(cargar(objetos), ErrorJson);
}

TEST(LeerJson, ArchivoAusenteYTextoMalo) {
  auto dir = prueba::carpeta("herr_json");
  std::filesystem::create_directories(dir);
  EXPECT_THROW(leer_json(dir / "no_existe.json"), std::filesystem::filesystem_error);
  {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read.
    std::ofstream(dir / "malo.json") << "{\"a\": ";
  }
  EXPECT_THROW(leer_json(dir / "malo.json"), ErrorJson);
  {
    // A leading UTF-8 byte order mark is skipped, not reported as an unexpected character.
    std::ofstream(dir / "bueno.json") << "\xEF\xBB\xBF{\"a\": [1.5, NaN]}";
  }
  EXPECT_EQ(volcar(leer_json(dir / "bueno.json")), "{\"a\": [1.5, NaN]}");
  std::filesystem::remove_all(dir);
}

// A file that must hold an object: one of another type is none by its head, whatever follows it
// (the rest is neither read nor parsed); an object cut short is no JSON.
TEST(LeerJson, UnObjetoSeReconoceEnSuCabeza) {
  auto dir = prueba::carpeta("herr_json_objeto");
  std::filesystem::create_directories(dir);
  // Writes a file and returns its path, so a call can be passed directly to the reader. Binary
  // mode keeps the bytes exactly as given.
  const auto poner = [&](const char* nombre, const std::string& texto) {
    std::ofstream(dir / nombre, std::ios::binary) << texto;
    return dir / nombre;
  };
  // A list whose tail is no JSON: none, so the tail was never parsed.
  EXPECT_FALSE(leer_objeto_json(poner("lista.json", "[" + std::string(10000, '0') + ",}}}")));
  EXPECT_FALSE(leer_objeto_json(poner("texto.json", "\xEF\xBB\xBF  \"a\"")));
  // Blank past the head, then a list: read whole, and none.
  EXPECT_FALSE(leer_objeto_json(poner("blanco.json", std::string(5000, ' ') + "[1]")));
  // Once the head is an opening brace, damage is an error and not "none". An empty file also
  // throws, since it has no head to tell its type.
  EXPECT_THROW(leer_objeto_json(poner("cortado.json", "{\"a\": ")), ErrorJson);
  EXPECT_THROW(leer_objeto_json(poner("vacio.json", "")), ErrorJson);
  const auto o = leer_objeto_json(poner("objeto.json", "\xEF\xBB\xBF\n{\"a\": " + std::string(6000, ' ') + "[1.5, NaN]}"));
  // Must stop the test when there is no object, because the next line dereferences the result.
  ASSERT_TRUE(o);
  EXPECT_EQ(volcar(*o), "{\"a\": [1.5, NaN]}");
  EXPECT_THROW(leer_objeto_json(dir / "no_existe.json"), std::filesystem::filesystem_error);
  std::filesystem::remove_all(dir);
}

TEST(JsonVerdad, ValorDeVerdadComoEnPython) {
  // Null, false, numeric zero of either sign and empty strings or containers are false. Contents
  // are not examined, so "0", [0] and {"a": null} are true, and so is NaN.
  const std::pair<Json, bool> casos[] = {
      {Json(nullptr), false},        {Json(false), false},           {Json(true), true},
      {Json(0), false},              {Json(-3), true},               {Json(0u), false},
      {Json(18446744073709551615u), true}, {Json(0.0), false},       {Json(-0.0), false},
      {Json(0.25), true},            {Json(std::nan("")), true},     {Json(""), false},
      {Json("0"), true},             {Json::array(), false},         {Json::array({0}), true},
      {Json::object(), false},       {Json::object({{"a", nullptr}}), true},
  };
  for (const auto& [v, esperado] : casos) EXPECT_EQ(verdadero(v), esperado) << volcar(v);
}

TEST(JsonMiembro, NuloDondeNoHayObjetoOClave) {
  // A braced list whose elements are all pairs starting with a string becomes an object, not an
  // array of arrays.
  const Json o = {{"a", 1}, {"b", nullptr}};
  EXPECT_EQ(miembro(o, "a"), Json(1));
  // A stored null and a missing key give the same answer, so a caller that must tell them apart
  // cannot rely on miembro alone.
  EXPECT_TRUE(miembro(o, "b").is_null());
  EXPECT_TRUE(miembro(o, "c").is_null());
  EXPECT_TRUE(miembro(Json::array({1}), "a").is_null());
  EXPECT_TRUE(miembro(Json("a"), "a").is_null());
  EXPECT_EQ(&miembro(o, "a"), &o["a"]);  // a reference into the object, not a copy
}

}  // namespace
}  // namespace herramientas
