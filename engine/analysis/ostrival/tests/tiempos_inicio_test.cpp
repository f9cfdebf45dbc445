/*
 * Checks the two ways a clip gets its time. The recording start comes from a creation time in the
 * probe's tags, with a time zone for dates that lack an offset, and falls back to the file's
 * modification time less the duration. The metadata time used by the clock correction is stricter:
 * it wants phone tags or a camera's sidecar file and otherwise answers null. Some tests generate
 * real clips, while others pass in probe text or tags directly.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "media/generador.h"
#include "ostrival/tiempos_fechas.h"
#include "ostrival/tiempos_inicio.h"
#include "ostrival/tiempos_metadatos.h"
#include "prueba/carpeta.h"

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// Passed in as the modification time, so the fallback doesn't depend on the disk. It lies years
// after the dates in the tables, so a fallback result can't pass for a tag's.
const double kMtime = 1800000000.0;

// Clips tagged with a creation time, built once per test run.
fs::path clip_con_creacion(const std::string& creacion) {
  medios_prueba::Video v;
  v.duracion = 1.0;
  v.ancho = 160;
  v.alto = 90;
  v.creacion = creacion;
  return medios_prueba::video(v);
}

// Read back from the finished file, since its container may not hold exactly the 1.0 s asked for.
double duracion_de(const fs::path& clip) {
  return std::stod(medios_prueba::valor(clip, "format=duration"));
}

TEST(InicioDeGrabacion, ClipsReales) {
  // The tag's own offset wins over the zone: 14:30+02:00 is 12:30Z even with Chicago given.
  // Without an offset the zone decides, so 14:30 in Chicago (UTC-5 in May) is 19:30Z. Around the
  // clock changes, 02:30 on March 10 takes UTC-6 and gives 08:30Z, and 01:30 on November 3 takes
  // UTC-5 and gives 06:30Z.
  struct Caso {
    std::string creacion;
    std::optional<std::string> zona;
    std::string fuente;
    double ts;  // NAN: mtime less the duration
    std::vector<std::string> avisos;
  } casos[] = {
      {"2024-05-05T14:30:00.000000Z", std::nullopt, "creation_time_utc", 1714919400.0, {}},
      {"2024-05-05T14:30:00+02:00", "America/Chicago", "creation_time_utc", 1714912200.0, {}},
      {"2024-05-05 14:30:00", "America/Chicago", "creation_time_naive_local", 1714937400.0,
       {"naive datetime, assumed tz America/Chicago"}},
      {"2024-05-05 14:30:00", "utc", "creation_time_naive_local", 1714919400.0, {"naive datetime, assumed tz utc"}},
      {"2024-05-05 14:30:00", std::nullopt, "mtime", NAN, {ostrival::AVISO_SIN_ZONA}},
      // Clocks turned forward: the skipped wall time takes the offset before the change.
      {"2024-03-10T02:30:00", "America/Chicago", "creation_time_naive_local", 1710059400.0,
       {"naive datetime, assumed tz America/Chicago"}},
      // Clocks turned back: the repeated wall time is its first occurrence.
      {"2024-11-03T01:30:00", "America/Chicago", "creation_time_naive_local", 1730615400.0,
       {"naive datetime, assumed tz America/Chicago"}},
      // A zone the database lacks: modification time, no warning.
      {"2024-05-05 14:30:00", "Mars/Olympus", "mtime", NAN, {}},
  };
  for (const auto& c : casos) {
    const fs::path clip = clip_con_creacion(c.creacion);
    const Json r = ostrival::_extract_recording_start_time(clip, kMtime, c.zona);
    SCOPED_TRACE(c.creacion + " / " + c.zona.value_or("-"));
    EXPECT_EQ(r["source"], c.fuente);
    // The table holds NAN because the real duration is known only once the clip exists. NAN equals
    // nothing, not even itself, hence `isnan`.
    const double esperado = std::isnan(c.ts) ? kMtime - duracion_de(clip) : c.ts;
    EXPECT_DOUBLE_EQ(r["timestamp"].get<double>(), esperado);
    EXPECT_EQ(r["raw"], c.fuente == "mtime" ? "" : c.creacion);
    EXPECT_EQ(r["warnings"], Json(c.avisos));
    EXPECT_FALSE(r["tags"].empty());
    // Pins the order of the members, not just their names: `items()` walks them as stored.
    EXPECT_EQ(std::vector<std::string>({"timestamp", "source", "raw", "warnings", "tags"}),
              [&] { std::vector<std::string> k; for (auto& [a, b] : r.items()) k.push_back(a); return k; }());
  }
}

TEST(InicioDeGrabacion, ArchivoIlegibleOAusente) {
  const fs::path dir = ::prueba::carpeta("ostrival_tiempos");
  std::ofstream(dir / "roto.mp4") << "esto no es un video";
  for (const fs::path& p : {dir / "roto.mp4", dir / "no_existe.mp4"}) {
    const Json r = ostrival::_extract_recording_start_time(p, kMtime);
    EXPECT_EQ(r["source"], "mtime");
    // No duration can be read, so nothing is subtracted from the modification time.
    EXPECT_EQ(r["timestamp"], kMtime);
    EXPECT_EQ(r["warnings"], Json::array());
    EXPECT_EQ(r["tags"], Json::object());
  }
  fs::remove_all(dir);
}

TEST(InicioDeGrabacion, DesdeElSondeo) {
  // A video stream's tag is taken ahead of an audio stream's even when the audio is listed first,
  // and an empty video tag lets the audio one through. Fractions are cut at six digits, so
  // .1234569 is expected as .123456. The 1904 date is kept as a negative time, not treated as
  // missing. A lowercase z, month 13 and a date that isn't ISO end at the modification time.
  struct Caso {
    const char* nombre;
    std::string doc;
    std::optional<std::string> zona;
    const char* fuente;
    // On the fallback this is kMtime less the duration that could be read: 2.5 gives kMtime - 2.5,
    // and without one it is kMtime itself.
    double ts;
    const char* raw;
  } casos[] = {
      {"fraccion", R"({"format":{"duration":"2.0","tags":{"creation_time":"2024-05-05T14:30:00.5Z"}}})", {},
       "creation_time_utc", 1714919400.5, "2024-05-05T14:30:00.5Z"},
      {"fraccion_larga", R"({"format":{"tags":{"creation_time":"2024-05-05T14:30:00.1234569Z"}}})", {},
       "creation_time_utc", 1714919400.123456, "2024-05-05T14:30:00.1234569Z"},
      {"desfase_sin_dos_puntos", R"({"format":{"tags":{"creation_time":"2024-05-05T14:30:00+0200"}}})", {},
       "creation_time_utc", 1714912200.0, "2024-05-05T14:30:00+0200"},
      {"desfase_horas", R"({"format":{"tags":{"creation_time":"2024-05-05 14:30:00-05"}}})", {},
       "creation_time_utc", 1714937400.0, "2024-05-05 14:30:00-05"},
      {"solo_fecha", R"({"format":{"tags":{"creation_time":"2024-05-05"}}})", "UTC",
       "creation_time_naive_local", 1714867200.0, "2024-05-05"},
      {"fecha_cero_del_contenedor", R"({"format":{"tags":{"creation_time":"1904-01-01T00:00:00.000000Z"}}})", {},
       "creation_time_utc", -2082844800.0, "1904-01-01T00:00:00.000000Z"},
      {"flujo_de_video_antes_que_audio",
       R"({"format":{"duration":"3"},"streams":[{"codec_type":"audio","tags":{"creation_time":"2024-01-01T00:00:00Z"}},
           {"codec_type":"video","tags":{"creation_time":"2024-05-05T14:30:00Z"}}]})",
       {}, "creation_time_utc", 1714919400.0, "2024-05-05T14:30:00Z"},
      {"solo_el_audio",
       R"({"streams":[{"codec_type":"video","tags":{"creation_time":""}},
           {"codec_type":"audio","tags":{"creation_time":"2024-05-05T14:30:00Z"}}]})",
       {}, "creation_time_utc", 1714919400.0, "2024-05-05T14:30:00Z"},
      {"sin_duracion", R"({"format":{"tags":{"title":"x"}}})", {}, "mtime", kMtime, ""},
      {"duracion_restada", R"({"format":{"duration":"2.5"}})", {}, "mtime", kMtime - 2.5, ""},
      // The duration is read first: one that is not a number loses the creation time too.
      {"duracion_no_numerica", R"({"format":{"duration":"abc","tags":{"creation_time":"2024-05-05T14:30:00Z"}}})", {},
       "mtime", kMtime, ""},
      {"z_minuscula", R"({"format":{"duration":"1","tags":{"creation_time":"2024-05-05T14:30:00z"}}})", {}, "mtime",
       kMtime - 1, ""},
      {"no_es_iso", R"({"format":{"tags":{"creation_time":"05/05/2024 14:30"}}})", {}, "mtime", kMtime, ""},
      {"mes_imposible", R"({"format":{"tags":{"creation_time":"2024-13-05T14:30:00Z"}}})", {}, "mtime", kMtime, ""},
      {"no_es_json", "Invalid data found", {}, "mtime", kMtime, ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const Json r = ostrival::inicio_desde_sondeo(c.doc, kMtime, c.zona);
    EXPECT_EQ(r["source"], c.fuente);
    EXPECT_DOUBLE_EQ(r["timestamp"].get<double>(), c.ts);
    EXPECT_EQ(r["raw"], c.raw);
  }
  // Tags of the format then of each stream, later keys replacing earlier values.
  const Json r = ostrival::inicio_desde_sondeo(
      R"({"format":{"tags":{"a":"1","b":"1"}},"streams":[{"tags":{"b":"2","c":"2"}},{"tags":{"c":"3"}}]})", kMtime);
  EXPECT_EQ(herramientas::volcar(r["tags"]), R"({"a": "1", "b": "2", "c": "3"})");
}

// Metadata time of the clock correction.

TEST(HoraPorMetadatos, Epoch) {
  // The texts that give a time all name one instant, 19:03:22Z: 14:03:22-0500, 21:03:22+0200 and
  // 13:33:22-05:30, where the half hour takes the sign of the hours. Outer spaces are trimmed. A
  // date without an offset gives null instead of a guess, as do a lowercase z and a value that
  // isn't text.
  struct Caso {
    Json texto;
    Json esperado;
  } casos[] = {
      {"2024-05-18T14:03:22-0500", 1716059002.0},  {"2024-05-18T14:03:22-05:00", 1716059002.0},
      {"2024-05-18T19:03:22.000000Z", 1716059002.0}, {" 2024-05-18T21:03:22+0200 ", 1716059002.0},
      {"2024-05-18T13:33:22-05:30", 1716059002.0},  {"2024-05-18 14:03:22", nullptr},
      {"2024-05-18T19:03:22z", nullptr},            {"sin fecha Z", nullptr},
      {12345, nullptr},                             {"", nullptr},
  };
  for (const auto& c : casos) EXPECT_EQ(ostrival::epoch_de(c.texto), c.esperado) << c.texto;
}

TEST(HoraPorMetadatos, FuentesEnOrden) {
  const fs::path dir = ::prueba::carpeta("ostrival_sony");
  const fs::path clip = dir / "C0001.MP4";
  const fs::path sin_sidecar = dir / "C0002.MP4";
  const fs::path sin_fecha = dir / "C0003.MP4";
  // The two stray bytes aren't valid UTF-8: the date must still be found in a sidecar with broken
  // text in it.
  std::ofstream(dir / "C0001M01.XML")
      << "<?xml version=\"1.0\"?>\n<NonRealTimeMeta>\xff\xfe<Duration value=\"250\"/>\n"
         "<CreationDate value=\"2024-05-18T14:03:22-05:00\"/>\n</NonRealTimeMeta>";
  std::ofstream(dir / "C0003M01.XML") << "<NonRealTimeMeta><Duration value=\"250\"/></NonRealTimeMeta>";
  // Both carry the same epoch, so `fuente` is what tells a phone tag's answer from the sidecar's.
  const Json red = {{"epoch", 1716059002.0}, {"fuente", "red"}};
  const Json zona = {{"epoch", 1716059002.0}, {"fuente", "zona"}};
  const Json nada = {{"epoch", nullptr}, {"fuente", nullptr}};
  // The Apple date is matched whatever the case of its key, and one that can't be read gives way
  // to the Android rule. There, `creation_time` counts only if `com.android.version` is present,
  // even empty; on its own it is ignored.
  struct Caso {
    const char* nombre;
    fs::path clip;
    Json tags;
    Json esperado;
  } casos[] = {
      {"quicktime", sin_sidecar, {{"com.apple.quicktime.creationdate", "2024-05-18T21:03:22+0200"}}, red},
      {"nombre_en_mayusculas", sin_sidecar, {{"COM.APPLE.QUICKTIME.CREATIONDATE", "2024-05-18T19:03:22Z"}}, red},
      {"android", sin_sidecar, {{"creation_time", "2024-05-18T19:03:22.000000Z"}, {"com.android.version", "14"}}, red},
      {"apple_ilegible_android", sin_sidecar,
       {{"com.apple.quicktime.creationdate", "ayer"}, {"creation_time", "2024-05-18T19:03:22Z"},
        {"com.android.version", ""}},
       red},
      {"creation_time_sin_android", sin_sidecar, {{"creation_time", "2024-05-18T19:03:22Z"}}, nada},
      {"sidecar_sony", clip, {{"creation_time", "2024-05-18T19:03:22Z"}}, zona},
      {"mapa_vacio_solo_sidecar", clip, Json::object(), zona},
      {"sidecar_sin_fecha", sin_fecha, Json::object(), nada},
  };
  for (const auto& c : casos) EXPECT_EQ(ostrival::hora_por_metadatos(c.clip, c.tags), c.esperado) << c.nombre;
  EXPECT_EQ(ostrival::sidecar_sony("/x/C0001.MP4"), fs::path("/x/C0001M01.XML"));
  EXPECT_EQ(ostrival::leer_xml_sony(sin_sidecar), Json::object());
  fs::remove_all(dir);
}

TEST(HoraPorMetadatos, SondeaElClipCuandoNoRecibeTags) {
  // A generated clip carries a plain creation_time and no phone tags: no metadata time.
  const fs::path clip = clip_con_creacion("2024-05-05T14:30:00.000000Z");
  EXPECT_EQ(ostrival::hora_por_metadatos(clip), Json({{"epoch", nullptr}, {"fuente", nullptr}}));
  // Shows that the tag was there to read, so the null above comes from the rule and not from a
  // failed probe.
  EXPECT_EQ(ostrival::tags_del_archivo(clip)["creation_time"], "2024-05-05T14:30:00.000000Z");
  EXPECT_EQ(ostrival::tags_del_archivo("/no/existe.mp4"), Json::object());
}

TEST(Fechas, LecturaIso) {
  // Parts may be left off from the right, and the compact form works too, but what is present must
  // be complete: two-digit minutes and offset hours, digits after the dot. Ranges are checked
  // against the calendar, so February 30 and hour 24 fail.
  struct Caso {
    const char* texto;
    bool valido;
  } casos[] = {{"2024-05-05", true},          {"2024-05-05T14", true},       {"2024-05-05T14:30", true},
               {"2024-05-05 14:30:00.5", true}, {"20240505T143000", true},    {"2024-02-30", false},
               {"2024-05-05T24:00:00", false}, {"2024-05-05T14:3", false},    {"2024-05-05X14:30", false},
               {"2024-05-05T14:30:00.", false}, {"2024-05-05T14:30:00+2", false}, {"", false}};
  for (const auto& c : casos) EXPECT_EQ(ostrival::leer_iso8601(c.texto).has_value(), c.valido) << c.texto;
  // The lookup itself throws for an unknown zone; the table of real clips shows the start reader
  // ending at the modification time in that case.
  EXPECT_THROW(ostrival::segundos_en_zona(0, "No/Existe"), ostrival::ZonaDesconocida);
}

}  // namespace
