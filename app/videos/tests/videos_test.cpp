// The media server's answers byte for byte: whole files, ranges, slices, revalidation, the
// no-cache query item, escapes, back-to-back requests and idle connections.
#include <fcntl.h>
#include <sys/stat.h>

#include "servidor_prueba.h"

namespace {

using namespace prueba_videos;

// The fixture of all the tests below. The server is built once, on first use, and keeps running
// between tests, while each test has its own folder, which must be added to the server's roots
// before a file in it can be served.
struct Base : ::testing::Test {
  static Servidor& servidor() {
    static Servidor s(std::chrono::milliseconds(700));
    return s;
  }
  prueba::Carpeta dir{"shell-videos"};
  Base() { servidor().raices.anadir_proyecto(dir.ruta()); }
  std::string url(const std::string& nombre) { return servidor().url(dir / nombre); }
  // Opens a new connection on each call, so no answer here depends on what an earlier request left
  // in the server's reader.
  std::optional<Cliente::Respuesta> pedir(const std::string& objetivo, const std::string& cab = "") {
    Cliente c(servidor().puerto);
    return c.pedir(objetivo, cab);
  }
};

TEST_F(Base, ArchivoEnteroYRangosDeBytes) {
  const std::string datos = patron(100);
  // The upper-case extension checks that the type is looked up in lower case.
  dir.escribir("a.MP4", datos);
  const std::string ruta = (dir / "a.MP4").string();
  auto entero = pedir(url("a.MP4"));
  ASSERT_TRUE(entero);
  // A whole file asked for without Range is a 200 yet still names its extent in Content-Range, and
  // video is marked no-store, so no ETag appears. The full header is compared, so the order of its
  // lines counts too.
  EXPECT_EQ(entero->cabecera,
            "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nAccept-Ranges: bytes\r\nContent-Length: 100\r\n"
            "Content-Range: bytes 0-99/100\r\nAccess-Control-Allow-Origin: quelmora://app\r\nCache-Control: no-store\r\n\r\n");
  EXPECT_EQ(entero->cuerpo, datos);

  struct Caso {
    std::string rango;
    std::string estado;  // "" for 416
    std::uint64_t desde, hasta;
  };
  // With 100 bytes, a suffix of 5 starts at 100 - 5 = 95 and one of 500 at 0. In 0-9,20-29 the end
  // reads as 9,20-29, which is no number, so the range runs to byte 99. An unreadable start counts
  // as 0, and a unit other than bytes gives a plain 200. A suffix of 0 starts at 100, past the
  // last byte, and 5-2 ends before it starts, so both are 416.
  const std::vector<Caso> casos = {
      {"bytes=10-19", "206 Partial Content", 10, 19},
      {"bytes=10-", "206 Partial Content", 10, 99},
      {"bytes=-5", "206 Partial Content", 95, 99},
      {"bytes=-500", "206 Partial Content", 0, 99},
      {"bytes=90-100000", "206 Partial Content", 90, 99},
      {"bytes=0-9,20-29", "206 Partial Content", 0, 99},
      {"bytes=", "206 Partial Content", 0, 99},
      {"bytes=x-5", "206 Partial Content", 0, 5},
      {"items=3-4", "200 OK", 0, 99},
      {"bytes=-0", "", 0, 0},
      {"bytes=100-", "", 0, 0},
      {"bytes=5-2", "", 0, 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.rango);
    auto r = pedir(url("a.MP4"), "Range: " + c.rango + "\r\n");
    ASSERT_TRUE(r);
    if (c.estado.empty()) {
      EXPECT_EQ(r->cabecera, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */100\r\nContent-Length: 0\r\n\r\n");
      continue;
    }
    const auto n = c.hasta - c.desde + 1;
    EXPECT_EQ(r->cabecera, "HTTP/1.1 " + c.estado + "\r\nContent-Type: video/mp4\r\nAccept-Ranges: bytes\r\nContent-Length: " +
                               std::to_string(n) + "\r\nContent-Range: bytes " + std::to_string(c.desde) + "-" +
                               std::to_string(c.hasta) +
                               "/100\r\nAccess-Control-Allow-Origin: quelmora://app\r\nCache-Control: no-store\r\n\r\n");
    EXPECT_EQ(r->cuerpo, datos.substr(c.desde, n));
  }
}

TEST_F(Base, RebanadasDePaquetes) {
  const std::string datos = patron(1000);
  dir.escribir("ondas.u8", datos);
  dir.escribir("miniaturas.mjpeg", datos);
  dir.escribir("v.mp4", datos);
  struct Caso {
    std::string nombre, consulta;
    std::string tipo;  // "" for 416, "404" for not found, "entero" for the whole file
    // The r item gives an offset and a length, not two ends: 100-50 is bytes 100 to 149.
    std::uint64_t desde, largo;
  };
  // Only the first r item counts, even when malformed: 1-x falls back to the whole file and the
  // later 0-1 is not tried. 990-20 would end at 1010, past 1000. 18446744073709551615 still fits
  // in 64 bits and is refused as out of bounds, while one more does not parse, as if no slice were
  // asked for. An mp4 has no slice type, hence the 404.
  const std::vector<Caso> casos = {
      {"ondas.u8", "r=100-50", "application/octet-stream", 100, 50},
      {"miniaturas.mjpeg", "r=100-50", "image/jpeg", 100, 50},
      {"ondas.u8", "r=+0-+1000", "application/octet-stream", 0, 1000},
      {"ondas.u8", "r=10-5&r=0-1", "application/octet-stream", 10, 5},
      {"ondas.u8", "x=1&r=10-5", "application/octet-stream", 10, 5},
      {"ondas.u8", "r=990-20", "", 0, 0},
      {"ondas.u8", "r=0-0", "", 0, 0},
      {"ondas.u8", "r=18446744073709551615-2", "", 0, 0},
      {"ondas.u8", "r=18446744073709551616-2", "entero", 0, 1000},
      {"ondas.u8", "r=abc", "entero", 0, 1000},
      {"ondas.u8", "r=1-x&r=0-1", "entero", 0, 1000},
      {"v.mp4", "r=0-10", "404", 0, 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre + "?" + c.consulta);
    auto r = pedir(url(c.nombre) + "?" + c.consulta);
    ASSERT_TRUE(r);
    if (c.tipo == "404") {
      EXPECT_EQ(r->cabecera, NO_ENCONTRADO);
    } else if (c.tipo.empty()) {
      EXPECT_EQ(r->cabecera, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */1000\r\nContent-Length: 0\r\n\r\n");
    } else if (c.tipo == "entero") {
      // Only the start is compared, since the ETag further on depends on when the file was
      // written.
      EXPECT_TRUE(r->cabecera.starts_with("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\n"));
      EXPECT_EQ(r->cuerpo, datos);
    } else {
      EXPECT_TRUE(r->cabecera.starts_with("HTTP/1.1 200 OK\r\nContent-Type: " + c.tipo + "\r\nContent-Length: " +
                                          std::to_string(c.largo) +
                                          "\r\nAccess-Control-Allow-Origin: quelmora://app\r\nETag: \""))
          << r->cabecera;
      // A slice is answered as a resource of its own: a 200 that does not mention the rest of the
      // file.
      EXPECT_EQ(r->cabecera.find("Content-Range"), std::string::npos);
      EXPECT_EQ(r->cuerpo, datos.substr(c.desde, c.largo));
    }
  }
}

TEST_F(Base, EtiquetaYRevalidacion) {
  timespec t{1, 0};
  // 4096 is 1000 in hexadecimal, and one second is 1000000000 ns, or 3b9aca00.
  EXPECT_EQ(quelmora::videos::etiqueta(4096, t), "\"1000-3b9aca00\"");
  EXPECT_EQ(quelmora::videos::etiqueta(0, timespec{0, 0}), "\"0-0\"");

  dir.escribir("f.jpg", "jpeg!");
  // Access and modification time, in that order; the tag uses the second. Fixing it lets the
  // expected tag be worked out from the size, 5, and the nanoseconds.
  const timespec horas[2] = {{1700000000, 5}, {1700000000, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "f.jpg").c_str(), horas, 0), 0);
  const std::string tag = "\"5-" + [] {
    char b[40];
    std::snprintf(b, sizeof b, "%llx", 1700000000ULL * 1000000000ULL + 5);
    return std::string(b);
  }() + "\"";
  auto primera = pedir(url("f.jpg"));
  ASSERT_TRUE(primera);
  // An image is neither sound nor video, so it gets a tag and no-cache where the mp4 above got
  // no-store.
  EXPECT_EQ(primera->cabecera, "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nAccept-Ranges: bytes\r\nContent-Length: 5\r\n"
                               "Content-Range: bytes 0-4/5\r\nAccess-Control-Allow-Origin: quelmora://app\r\nETag: " +
                                   tag + "\r\nCache-Control: no-cache\r\n\r\n");
  auto segunda = pedir(url("f.jpg"), "If-None-Match: " + tag + "\r\n");
  ASSERT_TRUE(segunda);
  EXPECT_EQ(segunda->cabecera, "HTTP/1.1 304 Not Modified\r\nETag: " + tag +
                                   "\r\nCache-Control: no-cache\r\nAccess-Control-Allow-Origin: quelmora://app\r\nContent-Length: 0\r\n\r\n");
  // Blanks around the value are trimmed; a list or a weak tag never matches.
  EXPECT_TRUE(pedir(url("f.jpg") + "?x", "if-none-match:   " + tag + "  \r\n")->cabecera.starts_with("HTTP/1.1 304"));
  EXPECT_TRUE(pedir(url("f.jpg"), "If-None-Match: W/" + tag + "\r\n")->cabecera.starts_with("HTTP/1.1 200"));
  EXPECT_TRUE(pedir(url("f.jpg"), "If-None-Match: " + tag + ", \"x\"\r\n")->cabecera.starts_with("HTTP/1.1 200"));
  // The no-cache item: full answer, no tag, whatever the validator.
  auto n = pedir(url("f.jpg") + "?n=1", "If-None-Match: " + tag + "\r\n");
  EXPECT_NE(n->cabecera.find("Cache-Control: no-store\r\n"), std::string::npos);
  EXPECT_EQ(n->cabecera.find("ETag"), std::string::npos);
  EXPECT_EQ(n->cuerpo, "jpeg!");
  // A range asks for no-store on a whole file.
  EXPECT_NE(pedir(url("f.jpg"), "Range: bytes=0-1\r\n")->cabecera.find("no-store"), std::string::npos);
  // Appending changes the tag: the old one gets the full answer.
  { std::ofstream(dir / "f.jpg", std::ios::app) << "+"; }
  // The size goes from 5 to 6, so the tag would differ even if the time stamp did not.
  auto tras = pedir(url("f.jpg"), "If-None-Match: " + tag + "\r\n");
  EXPECT_TRUE(tras->cabecera.starts_with("HTTP/1.1 200 OK"));
  EXPECT_EQ(tras->cuerpo, "jpeg!+");
}

TEST_F(Base, EscapesYExtensiones) {
  // Malformed or cut-off escapes stay as text, hexadecimal digits work in both cases, and a plus
  // sign does not become a blank.
  EXPECT_EQ(quelmora::videos::decodificar_porcentajes("%zz%2f%2F+%C3%A9%4"), "%zz//+\xc3\xa9%4");
  // A byte that is not UTF-8 stays that byte: the engine's paths keep such names.
  EXPECT_EQ(quelmora::videos::decodificar_porcentajes("a%FF%FEb"), "a\xff\xfe" "b");
  fs::create_directories(dir / "a.b");
  // The last dot is in the folder's name, so the extension comes out as b/clip and matches no
  // type.
  dir.escribir("a.b/clip", "x");
  dir.escribir(".mp4", "solo");
  dir.escribir("é.mov", "acento");
  dir.escribir("%zz.wav", "por");
  dir.escribir("folder.mov/x", "x");
  dir.escribir("\xff\xfe/C0001.MP4", "bytes");
  // Builds the target by hand, so the escapes in the cases go out exactly as written.
  auto obj = [&](const std::string& nombre) { return "/" + FICHA + "/" + nombre; };
  const std::string base = codificar(dir.ruta().string()) + "%2F";
  struct Caso {
    std::string objetivo, tipo;  // tipo "" for 404
  };
  const std::vector<Caso> casos = {
      {obj(base + "a.b%2Fclip"), ""},
      {obj(base + ".mp4"), "video/mp4"},
      {obj(base + "%C3%A9.mov"), "video/quicktime"},
      {obj(base + "%zz.wav"), "audio/wav"},
      {obj(base + "%C3.mov"), ""},  // the lone byte names no file here
      {obj(base + "%FF%FE%2FC0001.MP4"), "video/mp4"},
      {obj(base + "folder.mov"), ""},  // a folder is not a regular file
      {obj(base + "nada.mov"), ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.objetivo);
    auto r = pedir(c.objetivo);
    ASSERT_TRUE(r);
    if (c.tipo.empty()) EXPECT_EQ(r->cabecera, NO_ENCONTRADO);
    else EXPECT_NE(r->cabecera.find("Content-Type: " + c.tipo + "\r\n"), std::string::npos) << r->cabecera;
  }
}

TEST_F(Base, ArchivoVacioCabezaYPeticionesSeguidas) {
  dir.escribir("vacio.mp4", "");
  dir.escribir("b.wav", "abcdef");
  EXPECT_EQ(pedir(url("vacio.mp4"))->cabecera,
            "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nAccept-Ranges: bytes\r\nContent-Length: 0\r\n"
            "Access-Control-Allow-Origin: quelmora://app\r\nCache-Control: no-store\r\n\r\n");
  // An empty file has no byte that a range could cover, so even 0- is refused.
  EXPECT_TRUE(pedir(url("vacio.mp4"), "Range: bytes=0-\r\n")->cabecera.starts_with("HTTP/1.1 416"));

  // Pipelined: two answers in order on one connection, HEAD without a body.
  Cliente c(servidor().puerto);
  // Both requests go out together; the server has to keep what it has read of the second while it
  // answers the first.
  c.enviar("HEAD " + url("b.wav") + " HTTP/1.1\r\n\r\nGET " + url("b.wav") + " HTTP/1.1\r\nRange: bytes=1-2\r\n\r\n");
  auto h = c.leer(false);
  ASSERT_TRUE(h);
  EXPECT_NE(h->cabecera.find("Content-Length: 6\r\n"), std::string::npos);
  auto g = c.leer();
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->cabecera.starts_with("HTTP/1.1 206"));
  EXPECT_EQ(g->cuerpo, "bc");
  // Connection: close ends it after the answer; the second request is never answered.
  c.enviar("GET " + url("b.wav") + " HTTP/1.1\r\nConnection: Close\r\n\r\nGET " + url("b.wav") + " HTTP/1.1\r\n\r\n");
  auto u = c.leer();
  ASSERT_TRUE(u);
  EXPECT_EQ(u->cuerpo, "abcdef");
  EXPECT_TRUE(c.cerrada());
  EXPECT_EQ(c.pendiente(), "");
  EXPECT_EQ(u->cabecera.find("Connection"), std::string::npos);
}

TEST_F(Base, UnaConexionCallada_oInvalidaSeCierraSinRespuesta) {
  {
    Cliente c(servidor().puerto);
    EXPECT_TRUE(c.cerrada());  // the (shortened) receive time-out
    EXPECT_EQ(c.pendiente(), "");
  }
  {
    Cliente c(servidor().puerto);
    // The byte ff never occurs in valid UTF-8, so the server rejects the request line and hangs
    // up.
    c.enviar("GET /\xff HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(c.cerrada());
    EXPECT_EQ(c.pendiente(), "");
  }
}

}  // namespace
