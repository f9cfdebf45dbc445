/*
 * Checks the lists that feed two of the sequences: completa_de gives the analysed videos in
 * shooting order with their chosen ranges merged, and cambios_de gives the pins with their state.
 * Both add channel counts obtained by running ffprobe, so a shell script that answers by file name
 * is put in RUVO_FFMPEG_DIR and no media is needed. The last test compares the order in which the
 * two functions check the same faulty record.
 */
#include "lurdeco/completa.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace lurdeco;
namespace fs = std::filesystem;

using ::prueba::Carpeta;

using ::prueba::Entorno;

// An ffprobe that answers by the file's name.
class FfprobeFalso {
 public:
  FfprobeFalso() : entorno_("RUVO_FFMPEG_DIR", dir_.ruta().string()) {
    const fs::path p = dir_.ruta() / "ffprobe";
    // The loop leaves the last argument in f, so the path must be the last one passed. Two lines
    // of output are two audio streams, no output is a file without sound, and falla prints a valid
    // count but exits with 1. The temporary stream is closed at the end of the statement, before
    // the script is run.
    std::ofstream(p) << "#!/bin/sh\n"
                        "for a; do f=$a; done\n"
                        "case \"$f\" in\n"
                        "  *dos*) printf '2\\n2\\n' ;;\n"
                        "  *uno*) echo 2 ;;\n"
                        "  *mudo*) ;;\n"
                        "  *falla*) echo 2; exit 1 ;;\n"
                        "  *raro*) echo estereo ;;\n"
                        "  *) echo 1 ;;\n"
                        "esac\n";
    fs::permissions(p, fs::perms::owner_all);
  }

 private:
  // Declared before entorno_, whose initialiser reads this folder's path.
  Carpeta dir_;
  Entorno entorno_;
};

TEST(CompletaTest, CanalesDeAudio) {
  FfprobeFalso ffprobe;
  EXPECT_EQ(_canales_audio("/v/uno.mp4"), 2);
  // The channels of the streams are added up, 2 + 2. A silent file gives 0, which is a known
  // answer, while a failed run or a reply that is not a number gives no value, even where the
  // failed run printed a count.
  EXPECT_EQ(_canales_audio("/v/dos.mp4"), 4);
  EXPECT_EQ(_canales_audio("/v/mudo.mp4"), 0);
  EXPECT_EQ(_canales_audio("/v/falla.mp4"), std::nullopt);
  EXPECT_EQ(_canales_audio("/v/raro.mp4"), std::nullopt);
  std::vector<std::string> muchos;
  for (int i = 0; i < 20; ++i) muchos.push_back(i % 2 ? "/v/dos" + std::to_string(i) : "/v/x" + std::to_string(i));
  // The answers must come back in the order of the paths. The names alternate between 1 and 4
  // channels, so a swapped pair of neighbours would show.
  const auto r = canales_de(muchos);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(r[i], i % 2 ? 4 : 1) << i;
}

TEST(CompletaTest, SinFfprobeNoHayCanales) {
  Carpeta vacia;
  Entorno dir("RUVO_FFMPEG_DIR", vacia.ruta().string());
  // PATH is pointed at the empty folder too, so an ffprobe installed on the machine cannot answer.
  Entorno path("PATH", vacia.ruta().string());
  EXPECT_EQ(_canales_audio("/v/uno.mp4"), std::nullopt);
}

TEST(CompletaTest, CompletaEnOrdenDeRodaje) {
  FfprobeFalso ffprobe;
  const Json analisis = {
      {"/v/b_uno.mp4", {{"recording_start_time", 100.0}, {"metadata", {{"duration_seconds", 90.0}, {"width", 1080},
                                                                         {"height", 1920}, {"rot_flag", 90}}}}},
      {"/v/a_dos.mp4", {{"recording_start_time", 100.0}, {"metadata", {{"duration_seconds", 0}}}}},
      {"/v/foto.jpg", {{"type", "photo"}}},
      {"/v/z_falla.mp4", {{"type", "video"}}},
      {"/v/c_mudo.mp4", {{"recording_start_time", 50.0}, {"metadata", {{"width", 0}, {"height", 720}}}}},
  };
  const Json plan = {{"timeline", {{{"video_file", "/v/b_uno.mp4"}, {"start", 50}, {"end", 60}},
                                   {{"video_file", "/v/b_uno.mp4"}, {"start", 10}, {"end", 20}},
                                   {{"video_file", "/v/b_uno.mp4"}, {"start", 15}, {"end", 30}},
                                   {{"video_file", "/v/b_uno.mp4"}, {"start", 30}, {"end", 40}},
                                   {{"video_file", "/v/b_uno.mp4"}, {"start", 10}, {"end", 20}},
                                   {{"video_file", "/v/c_mudo.mp4"}, {"start", 0}, {"end", 10}},
                                   {{"video_file", "/v/c_mudo.mp4"}, {"start", 5}, {"end", 8}},
                                   {{"video_file", "/v/otro.mp4"}, {"start", 0}, {"end", 1}}}}};
  // The video without a recording time goes first, then the one at 50, and the tie at 100 is
  // settled by path; the photo is left out. Ranges are sorted and merged, touching ones included:
  // 10-20, 15-30 and 30-40 become 10-40. A failed probe leaves out canales, and a width of 0
  // leaves out the size. For this host, 1080x1920 tagged 90 is given as 1920x1080 turned by -90.
  const Json r = completa_de(plan, analisis, "premiere");
  EXPECT_EQ(r, Json::parse(R"([
      {"video_file": "/v/z_falla.mp4", "dur": 0, "elegidos": []},
      {"video_file": "/v/c_mudo.mp4", "dur": 0, "elegidos": [[0, 10]], "canales": 0},
      {"video_file": "/v/a_dos.mp4", "dur": 0, "elegidos": [], "canales": 4},
      {"video_file": "/v/b_uno.mp4", "dur": 90.0, "elegidos": [[10, 40], [50, 60]], "canales": 2,
       "clip_width": 1920, "clip_height": 1080, "video_rotation": -90}])"));
  EXPECT_EQ(completa_de(plan, Json::object(), "premiere"), Json::array());
  // The path is not in the analysis and the clip is still checked, so a missing end fails even for
  // a video that would not be listed.
  EXPECT_THROW(completa_de({{"timeline", {{{"video_file", "/v/a"}, {"start", 1}}}}}, analisis, "premiere"),
               std::invalid_argument);
}

TEST(CompletaTest, CambiosPorRodajeArchivoEInicio) {
  FfprobeFalso ffprobe;
  const Json analisis = {
      {"/v/uno.mp4", {{"recording_start_time", 10.0}, {"metadata", {{"width", 3840}, {"height", 2160}}}}},
  };
  const Json pins = Json::parse(R"([
      {"video_file": "/v/uno.mp4", "start": 30, "end": 20, "estado": "fuera"},
      {"video_file": "/v/uno.mp4", "start": 5, "end": 9},
      {"video_file": "/v/uno.mp4", "start": 1, "end": 2, "estado": "libre"},
      {"video_file": "/v/suelto_falla.mp4", "start": 7.5, "end": 8}])");
  // The libre pin is dropped and one without estado counts as dentro. The file with no analysis
  // sorts first and has neither size nor channels, as its probe fails. The pins of uno.mp4 go by
  // start, 5 before 30, and the range 30-20 is passed on as it is, with its end before its start.
  EXPECT_EQ(cambios_de(pins, analisis, "resolve"), Json::parse(R"([
      {"video_file": "/v/suelto_falla.mp4", "start": 7.5, "end": 8, "estado": "dentro"},
      {"video_file": "/v/uno.mp4", "start": 5, "end": 9, "estado": "dentro", "canales": 2,
       "clip_width": 3840, "clip_height": 2160, "video_rotation": 0},
      {"video_file": "/v/uno.mp4", "start": 30, "end": 20, "estado": "fuera", "canales": 2,
       "clip_width": 3840, "clip_height": 2160, "video_rotation": 0}])"));
  // Nothing to probe: ffprobe is not run (a missing one would make no difference either).
  EXPECT_EQ(cambios_de(Json::parse(R"([{"video_file": "/v/uno.mp4", "start": 1, "end": 2, "estado": "libre"}])"),
                       analisis, "premiere"),
            Json::array());
}

// A bound a plan clip or a pin must have: a missing one fails as missing, a null or text one as
// no number; the path is read before a pin's bounds and after a plan clip's, a pin's end before
// its start.
TEST(CompletaTest, UnExtremoQueFaltaONoEsUnNumero) {
  FfprobeFalso ffprobe;
  struct Caso {
    const char* fila;
    std::string completa, cambios;  // the failures of each, empty for none
  };
  for (const Caso& k : std::vector<Caso>{
           {R"({"video_file": "/v/a.mp4", "start": 0, "end": 1})", "", ""},
           {R"({"video_file": "/v/a.mp4", "end": 1})", "falta start", "falta start"},
           {R"({"video_file": "/v/a.mp4", "start": null, "end": 1})", "start no es un número", "start no es un número"},
           {R"({"video_file": "/v/a.mp4", "start": 0, "end": "1"})", "end no es un número", "end no es un número"},
           {R"({"video_file": "/v/a.mp4"})", "falta start", "falta end"},
           {R"({"video_file": "/v/a.mp4", "start": "0"})", "start no es un número", "falta end"},
           {R"({"start": 0})", "falta end", "falta video_file"},
           {R"({"start": 0, "end": 1})", "falta video_file", "falta video_file"},
       }) {
    SCOPED_TRACE(k.fila);
    const Json fila = Json::parse(k.fila);
    // Returns the message of an invalid_argument, or empty text when the call succeeds. An
    // exception of another type is not caught and fails the test.
    const auto fallo = [](const std::function<void()>& f) {
      try {
        f();
      } catch (const std::invalid_argument& e) {
        return std::string(e.what());
      }
      return std::string();
    };
    // The analysis is empty, so the records are judged alone. With a path but no bounds, a plan
    // clip reports its start and a pin its end; with just a start, the plan clip reports its end
    // and the pin its path.
    EXPECT_EQ(fallo([&] { completa_de({{"timeline", Json::array({fila})}}, Json::object(), "premiere"); }), k.completa);
    EXPECT_EQ(fallo([&] { cambios_de(Json::array({fila}), Json::object(), "premiere"); }), k.cambios);
  }
}

}  // namespace
