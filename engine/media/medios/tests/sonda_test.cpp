// Probe readers, the technical record, the file key and the camera metadata.
#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "carpeta.h"
#include "media/generador.h"
#include "medios/metadatos.h"
#include "medios/sonda.h"

namespace {

using herramientas::Json;
using medios::dur_video;
using medios::numero_de;
using medios::tasa_cuadros;
using medios::_giro;
using medios::_inicio_video;
using medios::entero_de;
using medios::video_de;
namespace fs = std::filesystem;

TEST(Lectores, TasasNumerosYGiro) {
  struct Caso {
    Json texto;
    // A fraction is divided out and a plain number is taken as it is. A zero denominator or an
    // unreadable half gives 0, so "30/x" does not fall back to 30.
    double fr;
  } tasas[] = {{"30000/1001", 30000.0 / 1001.0}, {"25/1", 25.0}, {"0/0", 0.0}, {"25", 25.0},
               {nullptr, 0.0},                   {"", 0.0},      {"a/b", 0.0}, {"30/x", 0.0}};
  for (const auto& c : tasas) EXPECT_DOUBLE_EQ(tasa_cuadros(c.texto), c.fr) << c.texto;

  struct CasoN {
    Json v;
    // Numbers and numeric text are both accepted and cut toward zero, so 12.9 gives 12 and "-0.5"
    // gives 0. Text such as "N/A" and null give 0, which callers cannot tell from a real zero.
    long long n;
  } numeros[] = {{48000, 48000}, {"48000", 48000}, {"-90.00", -90}, {"N/A", 0}, {nullptr, 0}, {12.9, 12}, {"-0.5", 0}};
  for (const auto& c : numeros) EXPECT_EQ(entero_de(c.v), c.n) << c.v;

  EXPECT_DOUBLE_EQ(numero_de("12.5"), 12.5);
  EXPECT_DOUBLE_EQ(numero_de(nullptr), 0.0);
  EXPECT_DOUBLE_EQ(numero_de("doce"), 0.0);

  // The rotate tag comes first, then the display matrices in order; the sign stays.
  EXPECT_EQ(_giro(Json::parse(R"({"tags":{"rotate":"90"},"side_data_list":[{"rotation":-90}]})")), 90);
  // The entry without a rotation and the one of 0 are both passed over, so the third entry
  // decides.
  EXPECT_EQ(_giro(Json::parse(R"({"side_data_list":[{"x":1},{"rotation":0},{"rotation":-90}]})")), -90);
  EXPECT_EQ(_giro(Json::parse(R"({"tags":{"rotate":"0"}})")), 0);
}

TEST(Lectores, DuracionEInicioDelVideo) {
  // The stream has no duration of its own, so the container's is used; in the next check a stream
  // duration of "0" counts as missing in the same way.
  EXPECT_DOUBLE_EQ(dur_video(Json::parse(R"({"streams":[{"codec_type":"video"}],"format":{"duration":"61.2"}})")), 61.2);
  EXPECT_DOUBLE_EQ(
      dur_video(Json::parse(R"({"streams":[{"codec_type":"video","duration":"0"}],"format":{"duration":"9"}})")), 9.0);
  EXPECT_DOUBLE_EQ(dur_video(Json::object()), 0.0);
  EXPECT_TRUE(video_de(Json::parse(R"({"format":{}})")).empty());
  // Audio is skipped and the first of the two video streams wins. With no streams, the check above
  // gets an empty value and no exception.
  EXPECT_EQ(video_de(Json::parse(R"({"streams":[{"codec_type":"audio"},{"codec_type":"video","i":1},{"codec_type":"video","i":2}]})"))["i"], 1);

  // The start is measured from the container's: 1.5 - 1.4 = 0.1. The comparison is approximate
  // because these decimals have no exact binary form.
  EXPECT_NEAR(_inicio_video(Json::parse(R"({"streams":[{"codec_type":"video","start_time":"1.5"}],"format":{"start_time":"1.4"}})")), 0.1, 1e-9);
  EXPECT_DOUBLE_EQ(_inicio_video(Json::parse(R"({"streams":[{"codec_type":"video","start_time":"0.3"}]})")), 0.3);
  // A missing video start counts as 0, so the result is 0 - 0.2; a negative start is passed on,
  // not raised to 0.
  EXPECT_DOUBLE_EQ(_inicio_video(Json::parse(R"({"streams":[],"format":{"start_time":"0.2"}})")), -0.2);
}

// Base probe for the record tests, with the video at index 0 and the audio at index 1, positions
// the edits below rely on. Rates, times and sizes are text, as ffprobe prints them in JSON. The
// bit rate and the size sit exactly on a half, so the rounding rule shows.
Json sonda_base() {
  return Json::parse(R"({
    "streams": [{"codec_type": "video", "codec_name": "h264", "profile": "High", "width": 1920, "height": 1080,
                 "r_frame_rate": "30000/1001", "avg_frame_rate": "30000/1001", "pix_fmt": "yuv420p",
                 "start_time": "0.000000"},
                {"codec_type": "audio", "codec_name": "aac", "sample_rate": "48000", "channels": 2,
                 "start_time": "0.000000"}],
    "format": {"duration": "12.345", "bit_rate": "20500000", "size": "2500000", "start_time": "0.000000"}})");
}

TEST(Registro, ClavesEnOrdenYValores) {
  Json t = medios::tec_de(sonda_base(), "/x/C0001.mp4");
  std::vector<std::string> claves;
  // Walking the object gives its keys in the order they were inserted, so the order of the
  // record's fields is itself under test, not just their presence.
  for (const auto& [k, v] : t.items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"dur", "fps", "vfr", "w", "h", "codec", "perfil", "bits", "mbps", "mb", "cont",
                                              "audio", "canales", "modelo", "lenta", "tz", "hora_red", "pix", "rot", "ini"}));
  EXPECT_DOUBLE_EQ(t["dur"].get<double>(), 12.345);
  // 30000/1001 is 29.97003, kept to two decimals.
  EXPECT_DOUBLE_EQ(t["fps"].get<double>(), 29.97);
  EXPECT_EQ(t["vfr"], false);
  EXPECT_EQ(t["codec"], "H.264");
  EXPECT_EQ(t["perfil"], "High");
  EXPECT_EQ(t["mbps"], 20);  // 20.5 rounds to even
  EXPECT_EQ(t["mb"], 2);     // 2.5 rounds to even
  EXPECT_EQ(t["cont"], "MP4");
  // The two escaped bytes are the middle dot in UTF-8, and the rate goes from 48000 Hz to 48 kHz.
  EXPECT_EQ(t["audio"], "AAC \xC2\xB7 48 kHz \xC2\xB7 2 can.");
  EXPECT_EQ(t["canales"], 2);
  // Nothing in this probe or beside this path names a camera, so the model is null, and `hora_red`
  // stays false.
  EXPECT_TRUE(t["modelo"].is_null());
  EXPECT_EQ(t["hora_red"], false);
}

TEST(Registro, VariantesDeLaSonda) {
  struct Caso {
    const char* nombre;
    // `cambiar` edits a copy of the base probe, and `comprobar` reads the record made from it.
    std::function<void(Json&)> cambiar;
    std::function<void(const Json&)> comprobar;
  } casos[] = {
      {"giro -90 cambia los lados",
       [](Json& j) { j["streams"][0]["side_data_list"] = Json::parse(R"([{"rotation": -90}])"); },
       [](const Json& t) {
         // The sign of the turn is kept in `rot`, and a quarter turn swaps the sides, so 1920x1080
         // is recorded as it is shown, 1080x1920.
         EXPECT_EQ(t["rot"], -90);
         EXPECT_EQ(t["w"], 1080);
         EXPECT_EQ(t["h"], 1920);
       }},
      {"giro 180 deja los lados",
       [](Json& j) { j["streams"][0]["side_data_list"] = Json::parse(R"([{"rotation": 180}])"); },
       [](const Json& t) {
         EXPECT_EQ(t["w"], 1920);
         EXPECT_EQ(t["rot"], 180);
       }},
      {"promedio 29 es vfr", [](Json& j) { j["streams"][0]["avg_frame_rate"] = "29/1"; },
       [](const Json& t) {
         // The average rate is the one recorded; it counts as variable because 29 lies too far
         // from the nominal 29.97.
         EXPECT_DOUBLE_EQ(t["fps"].get<double>(), 29.0);
         EXPECT_EQ(t["vfr"], true);
       }},
      {"promedio 0/0 usa la nominal", [](Json& j) { j["streams"][0]["avg_frame_rate"] = "0/0"; },
       [](const Json& t) {
         // An average of 0/0 cannot be used, so the nominal rate takes its place and there is no
         // difference left to call variable.
         EXPECT_DOUBLE_EQ(t["fps"].get<double>(), 29.97);
         EXPECT_EQ(t["vfr"], false);
       }},
      {"nominal 0 no es vfr", [](Json& j) { j["streams"][0]["r_frame_rate"] = "0/0"; },
       [](const Json& t) { EXPECT_EQ(t["vfr"], false); }},
      {"audio sin canales", [](Json& j) { j["streams"][1].erase("channels"); },
       [](const Json& t) {
         EXPECT_EQ(t["audio"], "AAC \xC2\xB7 48 kHz");
         // Null means that there is sound but its channel count is unknown; the case without an
         // audio stream gives 0 instead.
         EXPECT_TRUE(t["canales"].is_null());
       }},
      {"sin audio", [](Json& j) { j["streams"].erase(1); },
       [](const Json& t) {
         EXPECT_EQ(t["audio"], "Sin audio");
         EXPECT_EQ(t["canales"], 0);
       }},
      {"10 bits", [](Json& j) { j["streams"][0]["pix_fmt"] = "yuv420p10le"; }, [](const Json& t) { EXPECT_EQ(t["bits"], 10); }},
      {"12 bits", [](Json& j) { j["streams"][0]["pix_fmt"] = "yuv422p12le"; }, [](const Json& t) { EXPECT_EQ(t["bits"], 12); }},
      {"sin pix", [](Json& j) { j["streams"][0].erase("pix_fmt"); },
       [](const Json& t) {
         // Without a pixel format the depth falls back to 8 bits, and the format is empty text,
         // not null.
         EXPECT_EQ(t["bits"], 8);
         EXPECT_EQ(t["pix"], "");
       }},
      {"vp9", [](Json& j) { j["streams"][0]["codec_name"] = "vp9"; }, [](const Json& t) { EXPECT_EQ(t["codec"], "VP9"); }},
      {"hevc", [](Json& j) { j["streams"][0]["codec_name"] = "hevc"; }, [](const Json& t) { EXPECT_EQ(t["codec"], "H.265"); }},
      {"3.5 MB", [](Json& j) { j["format"]["size"] = "3500000"; }, [](const Json& t) { EXPECT_EQ(t["mb"], 4); }},
      {"bit_rate N/A", [](Json& j) { j["format"]["bit_rate"] = "N/A"; }, [](const Json& t) { EXPECT_EQ(t["mbps"], 0); }},
      {"video tarde", [](Json& j) { j["streams"][0]["start_time"] = "0.5"; },
       [](const Json& t) { EXPECT_DOUBLE_EQ(t["ini"].get<double>(), 0.5); }},
      {"etiquetas de teléfono del flujo sobre las del contenedor",
       [](Json& j) {
         // Both levels carry a make, so the result shows which one wins: "Apple" from the stream
         // replaces "Otro" from the container.
         j["format"]["tags"] = Json{{"com.apple.quicktime.make", "Otro"}};
         j["streams"][0]["tags"] = Json{{"com.apple.quicktime.make", "Apple"}, {"com.apple.quicktime.model", "iPhone 15 Pro"},
                                        {"com.apple.quicktime.creationdate", "2024-05-01T10:00:00+0200"}};
       },
       [](const Json& t) {
         EXPECT_EQ(t["modelo"], "Apple iPhone 15 Pro");
         EXPECT_EQ(t["hora_red"], true);
         // The offset is taken from the end of the creation date and given its colon: "+0200"
         // becomes "+02:00".
         EXPECT_EQ(t["tz"], "+02:00");
       }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // A new base for each case keeps one edit from reaching the next.
    Json j = sonda_base();
    c.cambiar(j);
    c.comprobar(medios::tec_de(j, "/x/a.mp4"));
  }
}

TEST(Registro, SinVideoEsNuloYSinTamanoFalla) {
  // No video stream gives a null record, while a video stream without its height throws below.
  // Callers can therefore tell a file that is no video from a video whose probe lacks what is
  // needed.
  EXPECT_TRUE(medios::tec_de(Json::parse(R"({"streams":[{"codec_type":"audio"}],"format":{}})"), "/a.wav").is_null());
  EXPECT_TRUE(medios::tec_de(Json::object(), "/a").is_null());
  Json j = sonda_base();
  j["streams"][0].erase("height");
  EXPECT_THROW(medios::tec_de(j, "/a.mp4"), medios::ErrorSonda);
  // The container name comes from the path's extension in capitals, not from the probe, which is
  // the same in both of these calls.
  EXPECT_EQ(medios::tec_de(sonda_base(), "/x/sin_extension")["cont"], "");
  EXPECT_EQ(medios::tec_de(sonda_base(), "/x/b.mov")["cont"], "MOV");
}

TEST(Registro, ArchivosGenerados) {
  medios_prueba::Video v;
  v.duracion = 1.0;
  v.rotacion = -90;
  v.marca = "samsung";
  v.modelo = "SM-S918B";
  v.audio.tipo = medios_prueba::TipoAudio::seno;
  Json t = medios::tec(medios_prueba::video(v).string());
  ASSERT_TRUE(t.is_object());
  EXPECT_EQ(t["rot"], -90);
  // The generated clip is 320x180 before its turn of -90, so the record has the sides swapped.
  EXPECT_EQ(t["w"], 180);
  EXPECT_EQ(t["h"], 320);
  EXPECT_EQ(t["codec"], "H.264");
  EXPECT_EQ(t["canales"], 2);
  EXPECT_NEAR(t["dur"].get<double>(), 1.0, 0.1);
  EXPECT_DOUBLE_EQ(t["fps"].get<double>(), 25.0);

  // The WAV can be probed but has no video; the broken and the missing file below cannot be probed
  // at all. The three give the same null record and no exception.
  EXPECT_TRUE(medios::tec(medios_prueba::wav({}).string()).is_null());
  prueba::Carpeta c;
  prueba::escribir(c / "roto.mp4", "esto no es un video");
  EXPECT_TRUE(medios::tec((c / "roto.mp4").string()).is_null());
  EXPECT_TRUE(medios::tec((c / "no_esta.mp4").string()).is_null());
}

// Light 320x180 H.264 clips the viewer's web view opens or not, each under a name of its own.
TEST(VisorAbre, ContenedorYBarrido) {
  namespace mp = medios_prueba;
  mp::Video v;
  const fs::path mp4 = mp::video(v);
  v.contenedor = mp::Contenedor::mov;
  const fs::path mov = mp::video(v);
  v.contenedor = mp::Contenedor::mkv;
  const fs::path mkv = mp::video(v);
  // The two interlacing flags and `tff=1` encode the picture as fields, top one first. Container
  // and codec are ones that open otherwise, so the scan is what gets this clip refused.
  const fs::path entrelazado =
      mp::por_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=1", "-c:v", "libx264", "-flags",
                      "+ildct+ilme", "-x264-params", "tff=1", "-pix_fmt", "yuv420p"},
                     "mp4");
  // The stream is copied, not encoded again, so the container is what changes from the clip that
  // opens.
  const fs::path ts = mp::por_ffmpeg({"-i", mp4.string(), "-c", "copy", "-f", "mpegts"}, "mts");
  prueba::Carpeta c;
  struct Caso {
    fs::path fuente;
    const char* nombre;
    // Name and content both have to fit: Matroska named .mp4 is refused, and so is a good MP4
    // without an extension. The case of the extension does not matter, as "C0001.MP4" and
    // "c0002.m4v" show.
    bool abre;
  } casos[] = {{mp4, "C0001.MP4", true},     {mp4, "c0002.m4v", true},  {mov, "IMG_0001.MOV", true},
               {mkv, "clip.mkv", false},     {mkv, "disfrazado.mp4", false}, {ts, "00001.MTS", false},
               {entrelazado, "campos.mp4", false}, {mp4, "sin_extension", false}};
  for (const Caso& k : casos) {
    const fs::path ruta = c / k.nombre;
    // `fs::copy_file` throws when the target exists, so two rows must not share a name.
    fs::copy_file(k.fuente, ruta);
    EXPECT_EQ(medios::visor_abre(ruta.string()), k.abre) << k.nombre;
  }
  // A missing or unreadable file is answered with false, not with an exception.
  EXPECT_FALSE(medios::visor_abre((c / "no_esta.mp4").string()));
  prueba::escribir(c / "roto.mp4", "esto no es un video");
  EXPECT_FALSE(medios::visor_abre((c / "roto.mp4").string()));
}

TEST(Clave, CambiaConGiroFechaYRuta) {
  prueba::Carpeta c;
  prueba::escribir(c / "a.mp4", "datos");
  // Same bytes as a.mp4, so the different key checked below has to come from more than the content
  // and its size.
  prueba::escribir(c / "b.mp4", "datos");
  const std::string a = (c / "a.mp4").string();
  const std::string k0 = medios::clave(a, 0);
  // The key is 16 lowercase hexadecimal digits.
  EXPECT_EQ(k0.size(), 16u);
  EXPECT_EQ(k0.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(medios::clave(a, 0), k0);
  EXPECT_NE(medios::clave(a, 90), k0);
  EXPECT_NE(medios::clave((c / "b.mp4").string(), 0), k0);
  // Sets access and modification time to second 1,000,000, early in 1970, far from the time of
  // writing. Path, size and content stay, so the date alone changes the key.
  struct utimbuf t {1000000, 1000000};
  ::utime(a.c_str(), &t);
  EXPECT_NE(medios::clave(a, 0), k0);
  // The key needs the file's size and date, so a missing file throws instead of giving a key.
  EXPECT_THROW(medios::clave((c / "no.mp4").string()), fs::filesystem_error);
}

TEST(Clave, TextoDeLaClave) {
  // SHA-1 of "<path>|5|<mtime ns>|-90", as the key text is defined.
  prueba::Carpeta c;
  prueba::escribir(c / "x.mp4", "12345");
  const std::string r = (c / "x.mp4").string();
  // The first entry is the access time and the second the modification time. The nine digits of
  // nanoseconds check that the key uses the full precision of the date, so the folder has to be on
  // a file system that stores it.
  struct timespec ts[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
  ::utimensat(AT_FDCWD, r.c_str(), ts, 0);
  // 5 is the size of "12345", and seconds and nanoseconds join into one number: 1700000000 and
  // 123456789 give 1700000000123456789.
  const std::string texto = r + "|5|1700000000123456789|-90";
  prueba::escribir(c / "t.txt", texto);
  // Cross-check with the system's sha1sum.
  std::string cmd = "sha1sum " + (c / "t.txt").string() + " > " + (c / "h.txt").string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // `sha1sum` prints the digest before the file name, so the first 16 characters are the start of
  // its 40 digits.
  EXPECT_EQ(medios::clave(r, -90), prueba::leer(c / "h.txt").substr(0, 16));
}

TEST(Metadatos, SidecarSony) {
  struct Caso {
    const char* xml;
    // `lenta` is the capture rate over the playing rate: 119.88 / 23.98 gives 5.0 and 50 / 25
    // gives 2.0. Ratios of 1, 1.2 and 1.5 are not taken as slow motion, and a zero or unreadable
    // rate gives nothing. ILCE-7SM3 gets its trade name, while ILCE-7CM2 keeps its code after
    // "Sony".
    Json modelo, lenta, tz;
  } casos[] = {
      {R"(<Device modelName="ILCE-7SM3"/><VideoFrame captureFps="119.88p" formatFps="23.98p"/><CreationDate value="2024-05-01T10:00:00+09:00"/>)",
       "Sony A7S III", 5.0, "+09:00"},
      {R"(<Device modelName="ILCE-7CM2"/><VideoFrame captureFps="50p" formatFps="25p"/>)", "Sony ILCE-7CM2", 2.0, nullptr},
      {R"(<VideoFrame captureFps="59.94p" formatFps="59.94p"/><CreationDate value="2024-05-01T10:00:00"/>)", nullptr, nullptr, nullptr},
      {R"(<VideoFrame captureFps="30p" formatFps="25p"/>)", nullptr, nullptr, nullptr},
      {R"(<VideoFrame captureFps="37.5p" formatFps="25p"/>)", nullptr, nullptr, nullptr},
      {R"(<VideoFrame captureFps="50p" formatFps="0p"/>)", nullptr, nullptr, nullptr},
      {R"(<VideoFrame captureFps="59.9.4p" formatFps="25p"/>)", nullptr, nullptr, nullptr},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.xml);
    prueba::Carpeta d;
    // The sidecar sits beside the clip under the clip's name plus "M01.XML". The two leading bytes
    // are not valid UTF-8, and the reader has to get past them to the tags.
    prueba::escribir(d / "C0001M01.XML", std::string("\xff\xfe") + c.xml);
    Json r = medios::_sony((d / "C0001.MP4").string());
    // Null as the default makes an absent key and a null one compare equal here; the check of
    // C0003 below is the one that tells them apart.
    EXPECT_EQ(r.value("modelo", Json(nullptr)), c.modelo);
    EXPECT_EQ(r.value("lenta", Json(nullptr)), c.lenta);
    EXPECT_EQ(r.value("tz", Json(nullptr)), c.tz);
  }
  prueba::Carpeta d;
  EXPECT_TRUE(medios::_sony((d / "C0002.MP4").string()).empty());
  // The date key is present (null) when the date carries no offset.
  prueba::escribir(d / "C0003M01.XML", R"(<CreationDate value="2024-05-01T10:00:00Z"/>)");
  Json r = medios::_sony((d / "C0003.MP4").string());
  ASSERT_TRUE(r.contains("tz"));
  EXPECT_TRUE(r["tz"].is_null());
}

TEST(Metadatos, SidecarGanaSobreElTelefono) {
  prueba::Carpeta d;
  prueba::escribir(d / "C0001M01.XML", R"(<Device modelName="ILME-FX3"/>)");
  Json j = sonda_base();
  j["format"]["tags"] = Json{{"com.apple.quicktime.model", "iPhone"}};
  Json t = medios::tec_de(j, (d / "C0001.MP4").string());
  EXPECT_EQ(t["modelo"], "Sony FX3");
  // A model taken from the sidecar does not switch `hora_red` off when the phone's tag is there
  // too.
  EXPECT_EQ(t["hora_red"], true);
}

TEST(Metadatos, EtiquetasDeTelefono) {
  struct Caso {
    Json tags;
    // Key names match in either case. Makers are not mixed: with an Apple make and no Apple model,
    // the result is "Apple", without the Android model. An empty make counts as absent, and with
    // no phone tag the result is an empty object. When there is a result but no date, `tz` is
    // present as null.
    Json esperado;
  } casos[] = {
      {{{"com.android.manufacturer", "samsung"}, {"com.android.model", "SM-S918B"}},
       {{"modelo", "samsung SM-S918B"}, {"hora_red", true}, {"tz", nullptr}}},
      {{{"COM.APPLE.QUICKTIME.MODEL", "iPhone 13"}}, {{"modelo", "iPhone 13"}, {"hora_red", true}, {"tz", nullptr}}},
      {{{"com.apple.quicktime.make", "Apple"}, {"com.android.model", "X"}, {"com.android.manufacturer", "Y"}},
       {{"modelo", "Apple"}, {"hora_red", true}, {"tz", nullptr}}},
      {{{"com.apple.quicktime.make", ""}, {"encoder", "Lavf"}}, Json::object()},
      {Json::object(), Json::object()},
  };
  for (const auto& c : casos) EXPECT_EQ(medios::_celular(c.tags), c.esperado) << c.tags;

  // Both spellings of the offset end with a colon. "Z" gives no offset, the same as a missing
  // date, and is not turned into "+00:00".
  EXPECT_EQ(medios::_tz("2024-05-01T10:00:00+0200"), "+02:00");
  EXPECT_EQ(medios::_tz("2024-05-01T10:00:00-05:00"), "-05:00");
  EXPECT_EQ(medios::_tz("2024-05-01T10:00:00Z"), std::nullopt);
  EXPECT_EQ(medios::_tz(std::nullopt), std::nullopt);
}

}  // namespace
