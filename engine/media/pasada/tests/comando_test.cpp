/*
 * Checks the ffmpeg command that construir_comando makes from a ParametrosComando and a few
 * environment variables: its filter graph, its arguments, the bytes of one piped frame and whether
 * frames are skipped. The helpers fill the parameters, with the geometry worked out first by
 * geometria, and Entorno pins the variables for one scope. The variables belong to the whole
 * process, so an Entorno must be alive before the command is built. The tests compare strings and
 * numbers and start no ffmpeg. The geometry, the graph's thread count and the partial file's name
 * are also checked on their own.
 */
#include "pasada/comando.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace pasada;

namespace {

// Sets (or with nullopt unsets) environment variables for one scope.
class Entorno {
 public:
  // Each old value is saved before the variable is changed, so the destructor can put it back even
  // when a test stops early on a failed ASSERT.
  explicit Entorno(std::map<std::string, std::optional<std::string>> valores) {
    for (auto& [k, v] : valores) {
      const char* antes = std::getenv(k.c_str());
      // The value is copied into a string because the pointer from getenv may not survive the
      // setenv below. nullopt records that the variable was not set, which is different from set
      // but empty.
      previos_[k] = antes ? std::optional<std::string>(antes) : std::nullopt;
      if (v) ::setenv(k.c_str(), v->c_str(), 1);
      else ::unsetenv(k.c_str());
    }
  }
  // A variable that was absent before is removed again, not left empty.
  ~Entorno() {
    for (auto& [k, v] : previos_) {
      if (v) ::setenv(k.c_str(), v->c_str(), 1);
      else ::unsetenv(k.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> previos_;
};

// Unsets the switches these tests depend on, so the shell that starts them cannot change the
// expected commands.
const std::map<std::string, std::optional<std::string>> kDefecto = {
    {"RUVO_RAPIDA", std::nullopt},          {"RUVO_BORRADOR", std::nullopt},
    {"RUVO_RAPIDA_PASO", std::nullopt},     {"RUVO_LECTURA_NOREF", std::nullopt},
    {"QUELMORA_POTENCIA", std::nullopt},
};

// The defaults with the entries of `m` laid over them: a test names only the switch it changes and
// the others stay unset.
std::map<std::string, std::optional<std::string>> con(std::map<std::string, std::optional<std::string>> m) {
  auto r = kDefecto;
  for (auto& [k, v] : m) r[k] = v;
  return r;
}

// The copy is asked for by a non-empty `parcial`; `audio` alone asks for no second output. The
// thread counts keep their defaults, which the expected commands show as 2.
ParametrosComando parametros(int w, int h, int rot = 0, bool copia = false, bool audio = false) {
  ParametrosComando p;
  p.entrada = "file:/src/clip.mp4";
  p.ancho = w;
  p.alto = h;
  p.rot = rot;
  p.audio = audio;
  // The geometry must be made from the same size and rotation as the fields above, since the graph
  // takes its picture sizes from it.
  p.g = geometria(w, h, rot);
  if (copia) p.parcial = "/p/proxies/abc.1-2.parcial.mp4";
  return p;
}

// Gives the value after the first exact match. With a copy "-fps_mode" appears twice and this
// reads the pipe's, which comes first; "-threads" does not match "-threads:v". A missing option,
// or one with nothing after it, gives "<absent>", so a comparison fails instead of reading past
// the end.
std::string valor_tras(const std::vector<std::string>& a, const std::string& opcion) {
  for (std::size_t i = 0; i + 1 < a.size(); ++i)
    if (a[i] == opcion) return a[i + 1];
  return "<absent>";
}
bool tiene(const std::vector<std::string>& a, const std::string& x) {
  return std::find(a.begin(), a.end(), x) != a.end();
}

}  // namespace

// Expected sizes in the order detector (dw, dh), live view (w, h), thumbnail height and height of
// the bottom strip.
struct CasoGeometria {
  int w, h, rot;
  Geometria g;
};

TEST(PasadaComando, GeometryTable) {
  // Live view heights are kept even: 1280x722 scales to 361 and gives 360, 1280x726 scales to 363
  // and gives 364. Detector heights may be odd, as 135 or 205. The strip is 180 high, or as high
  // as the thumbnail where that is taller (284), and a source narrower than 256 keeps its own
  // width for the detector.
  const CasoGeometria casos[] = {
      {3840, 2160, 0, {256, 144, 640, 360, 90, 180}},
      {1920, 1080, 0, {256, 144, 640, 360, 90, 180}},
      {1280, 720, 0, {256, 144, 640, 360, 90, 180}},
      {3840, 2160, 90, {256, 144, 640, 360, 284, 284}},
      {1920, 1080, -90, {256, 144, 640, 360, 284, 284}},
      {3840, 2160, 180, {256, 144, 640, 360, 90, 180}},
      {4096, 2160, 0, {256, 135, 640, 338, 84, 180}},
      {1440, 1080, 0, {256, 192, 640, 480, 120, 180}},
      {720, 576, 0, {256, 205, 480, 384, 128, 180}},
      {640, 360, 0, {256, 144, 480, 270, 90, 180}},
      {1080, 1920, 0, {256, 455, 540, 960, 284, 284}},
      {200, 100, 0, {200, 100, 480, 240, 80, 180}},
      // Ties go to the even integer.
      {512, 289, 0, {256, 144, 480, 270, 90, 180}},
      {1280, 722, 0, {256, 144, 640, 360, 90, 180}},
      {1280, 726, 0, {256, 145, 640, 364, 90, 180}},
  };
  for (const auto& c : casos) {
    Geometria g = geometria(c.w, c.h, c.rot);
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " rot " + std::to_string(c.rot));
    EXPECT_EQ(g.dw, c.g.dw);
    EXPECT_EQ(g.dh, c.g.dh);
    EXPECT_EQ(g.w, c.g.w);
    EXPECT_EQ(g.h, c.g.h);
    EXPECT_EQ(g.mh, c.g.mh);
    EXPECT_EQ(g.bh, c.g.bh);
  }
  EXPECT_THROW(geometria(0, 1080, 0), std::invalid_argument);
}

TEST(PasadaComando, FourKWithCopyAndAudio) {
  Entorno e(kDefecto);
  Comando c = construir_comando(parametros(3840, 2160, 0, true, true));
  // The pipe's picture is a stack: live view on top, detector picture in the middle, thumbnail and
  // quality picture side by side at the bottom. vstack needs equal widths, hence the pads to 640:
  // the detector is 256 wide and the strip 160 + 320 = 480.
  const std::string grafo =
      "[0:v]scale=1920:1080:flags=area[v];[v]split[v0][p];[v0]"
      "split=3[y][d][x];[y]scale=320:180,format=gray,format=bgr24,pad=320:180[q];[d]"
      "scale=iw/2:ih/2:flags=area,scale=256:144:flags=neighbor,format=bgr24"
      ",pad=640:144[d];[x]"
      "format=bgr24,split[a][b];[a]scale=640:360[a];[b]format=gray,"
      "scale=160:90:flags=neighbor"
      ",format=bgr24,pad=160:180[b];[b][q]hstack=2,pad=640:180[b];[a][d][b]vstack=3[s]"
      ";[p]scale='if(gte(iw,ih),-2,min(540,iw))':'if(gte(iw,ih),min(540,ih),-2)'[p]";
  EXPECT_EQ(c.filtro, grafo);
  // Bytes of one bgr24 stack: 640 x (360 + 144 + 180) x 3 = 1313280.
  EXPECT_EQ(c.tam, 1313280u);
  // Every frame decoded: the copy holds them all and the pipe carries frame k at position k.
  EXPECT_FALSE(c.noref);
  // Order matters to ffmpeg: options before "-i" act on the input, those up to "pipe:1" on the raw
  // pictures, and the rest on the copy. So "-threads" sets the decoder here and "-threads:v" the
  // copy's encoder.
  const std::vector<std::string> resto = {
      "-v", "error", "-nostdin", "-y", "-threads", "2",
      "-filter_complex_threads", "2", "-noautorotate", "-i", "file:/src/clip.mp4", "-sn", "-dn",
      "-filter_complex", grafo, "-map", "[s]", "-an", "-fps_mode", "passthrough", "-c:v", "rawvideo", "-f", "fifo",
      "-fifo_format", "rawvideo", "-queue_size", "2", "-pix_fmt", "bgr24", "pipe:1", "-map", "[p]", "-map", "0:a:0",
      "-c:a", "aac", "-b:a", "96k",
      "-ac", "2", "-c:v", "libx264", "-crf", "30", "-preset", "ultrafast", "-x264-params", "mbtree=1:rc-lookahead=10",
      "-maxrate", "1500k", "-bufsize", "1500k", "-pix_fmt", "yuv420p", "-bf", "0", "-g", "600",
      "-force_key_frames", "expr:gte(t,n_forced*0.5)", "-fps_mode", "passthrough",
      "-enc_time_base", "-1", "-threads:v", "2", "-movflags", "+faststart", "/p/proxies/abc.1-2.parcial.mp4"};
  // The program's own name is left out of the comparison; the ASSERT keeps begin() + 1 valid.
  ASSERT_FALSE(c.argv.empty());
  EXPECT_EQ(std::vector<std::string>(c.argv.begin() + 1, c.argv.end()), resto);

  // 1080p differs only in the input halving.
  Comando d = construir_comando(parametros(1920, 1080, 0, true, true));
  std::string esperado = grafo;
  // 9 is the length of "1920:1080". Both sources share one geometry, so nothing after the halving
  // changes.
  esperado.replace(esperado.find("1920:1080"), 9, "960:540");
  EXPECT_EQ(d.filtro, esperado);
  EXPECT_EQ(d.tam, 1313280u);
}

// With the fast mode off there is no first halving, and all three branches read the full frame.
TEST(PasadaComando, SlowModeExactThumbnailOnFullFrame) {
  Entorno e(con({{"RUVO_RAPIDA", "0"}}));
  Comando c = construir_comando(parametros(3840, 2160));
  EXPECT_FALSE(c.noref);
  EXPECT_EQ(valor_tras(c.argv, "-fps_mode"), "passthrough");
  EXPECT_FALSE(tiene(c.argv, "-skip_frame"));
  // rfind with position 0 can match only at the start, so this means "begins with".
  EXPECT_EQ(c.filtro.rfind("[0:v]split=3", 0), 0u) << c.filtro;
  EXPECT_NE(c.filtro.find("[d]scale=256:144:flags=neighbor,format=bgr24,pad=640:144[d]"), std::string::npos);
  // The crop moves the 2x2 averages by one pixel, to columns 1-2, 3-4 and so on up to 11-12 and
  // beyond. From 3840 to 160 the factor is 24, and a linear resize reads its first pixel at 24 x
  // 0.5 - 0.5 = 11.5, the middle of the pair 11-12.
  EXPECT_NE(c.filtro.find("[x]crop=iw-2:ih-2:1:1,scale=iw/2:ih/2:flags=area,format=bgr24"), std::string::npos);
  EXPECT_NE(c.filtro.find("[b]format=gray,scale=160:90:flags=neighbor,format=bgr24"), std::string::npos);
}

TEST(PasadaComando, RotationTurnsThumbnailAndCopyOnly) {
  Entorno e(kDefecto);
  struct Caso {
    int rot;
    const char* giro;  // nullptr: nothing turned
    int mh;
  };
  // Only 90, -90 and 180 turn anything. 270 and -180 are not reduced to an equivalent angle, and
  // leave the thumbnail at its unturned height of 90.
  const Caso casos[] = {{90, "transpose=1", 284}, {-90, "transpose=2", 284}, {180, "hflip,vflip", 90},
                        {270, nullptr, 90},       {-180, nullptr, 90}};
  for (const auto& k : casos) {
    SCOPED_TRACE(k.rot);
    Comando c = construir_comando(parametros(1920, 1080, k.rot, true, false));
    if (k.giro) {
      // The turn comes before the scale, so 160x284 is the size of the picture already turned.
      EXPECT_NE(c.filtro.find(std::string("[b]format=gray,") + k.giro + ",scale=160:" + std::to_string(k.mh)),
                std::string::npos) << c.filtro;
      // In the copy the turn is the last step, after its scale.
      EXPECT_NE(c.filtro.find(std::string(",") + k.giro + "[p]"), std::string::npos);
    } else {
      EXPECT_EQ(c.filtro.find("transpose"), std::string::npos);
      EXPECT_EQ(c.filtro.find("hflip"), std::string::npos);
    }
    EXPECT_NE(c.filtro.find("[a]scale=640:360[a]"), std::string::npos);  // live view not turned
  }
  Comando c = construir_comando(parametros(1920, 1080, 90));
  // Only the strip grows: 640 x (360 + 144 + 284) x 3 = 1512960.
  EXPECT_EQ(c.tam, 1512960u);
}

TEST(PasadaComando, SmallSourceUsesExactChain) {
  Entorno e(kDefecto);
  Comando c = construir_comando(parametros(640, 360));
  // 640 to 160 is a factor of 4. The width goes 640, 638 after the crop, 319 after the halving and
  // 320 after the pad, leaving a whole step of 2 for the neighbour scale. The padded column puts
  // the average of columns 1 and 2 at index 1; a linear resize reads its first pixel at 1.5,
  // between those same two.
  EXPECT_NE(c.filtro.find("[b]format=gray,crop=iw-2:ih-2:1:1,scale=iw/2:ih/2:flags=area,pad=iw+1:ih+1:1:1,"
                          "scale=160:90:flags=neighbor,format=bgr24"),
            std::string::npos)
      << c.filtro;
  EXPECT_EQ(c.filtro.rfind("[0:v]split=3", 0), 0u);  // no halving at all
  // The live view is 480 wide here: 480 x (270 + 144 + 180) x 3 = 855360.
  EXPECT_EQ(c.tam, 855360u);
}

TEST(PasadaComando, StepDraftAndSkipSwitches) {
  struct Caso {
    std::map<std::string, std::optional<std::string>> env;
    bool copia;
    const char* inicio;  // expected start of the graph
    const char* saltar;  // value after -skip_frame, or nullptr
  };
  // A step of 3 keeps frames 0, 3, 6 and so on; text, zero and negative steps are ignored. The
  // comma inside mod() is escaped because a bare one would end the filter.
  const Caso casos[] = {
      // Fast mode decodes every frame.
      {{}, false, "[0:v]scale=960:540:flags=area[v];[v]", nullptr},
      {{{"RUVO_RAPIDA_PASO", "3"}}, false, "[0:v]select=not(mod(n\\,3)),scale=960:540:flags=area[v];[v]", nullptr},
      {{{"RUVO_RAPIDA_PASO", "x"}}, false, "[0:v]scale=960:540:flags=area[v];[v]", nullptr},
      {{{"RUVO_RAPIDA_PASO", "0"}}, false, "[0:v]scale=960:540:flags=area[v];[v]", nullptr},
      {{{"RUVO_RAPIDA_PASO", "-2"}}, false, "[0:v]scale=960:540:flags=area[v];[v]", nullptr},
      // Skipping, where asked for, starts the graph with the repeat of the last decoded frame.
      {{{"RUVO_BORRADOR", "1"}, {"RUVO_RAPIDA", "0"}}, false,
       "[0:v]fps=source_fps,scale=960:540:flags=area[v];[v]", "nokey"},
      {{{"RUVO_RAPIDA", "0"}, {"RUVO_LECTURA_NOREF", "1"}}, false, "[0:v]fps=source_fps,split=3", "noref"},
      {{{"RUVO_LECTURA_NOREF", "1"}}, false, "[0:v]fps=source_fps,scale=960:540:flags=area[v];[v]", "noref"},
      // A viewer copy needs every frame: no skipping then.
      {{{"RUVO_LECTURA_NOREF", "1"}}, true, "[0:v]scale=960:540:flags=area[v];[v]split[v0][p]", nullptr},
      {{{"RUVO_RAPIDA", "0"}}, false, "[0:v]split=3", nullptr},
      {{{"RUVO_RAPIDA", "yes"}}, false, "[0:v]split=3", nullptr},  // only "1" turns it on
  };
  for (const auto& k : casos) {
    Entorno e(con(k.env));
    Comando c = construir_comando(parametros(1920, 1080, 0, k.copia));
    SCOPED_TRACE(c.filtro);
    EXPECT_EQ(c.filtro.rfind(k.inicio, 0), 0u);
    // `noref` is true for either kind of skipping, "nokey" as well as "noref".
    EXPECT_EQ(c.noref, k.saltar != nullptr);
    if (k.saltar) EXPECT_EQ(valor_tras(c.argv, "-skip_frame"), k.saltar);
    else EXPECT_FALSE(tiene(c.argv, "-skip_frame"));
    EXPECT_EQ(valor_tras(c.argv, "-fps_mode"), "passthrough");
    EXPECT_FALSE(tiene(c.argv, "-hwaccel"));
  }
}

TEST(PasadaComando, ThreadCounts) {
  {
    Entorno e(kDefecto);
    auto p = parametros(1920, 1080);
    p.hilos = 6;
    Comando c = construir_comando(p);
    EXPECT_EQ(valor_tras(c.argv, "-threads"), "6");
    EXPECT_EQ(valor_tras(c.argv, "-filter_complex_threads"), "6");
    p.hilos = 0;  // zero means "not set"
    c = construir_comando(p);
    EXPECT_EQ(valor_tras(c.argv, "-threads"), "2");
  }
  {
    // The light setting lowers the decoder to one thread and leaves the graph at two.
    Entorno e(con({{"QUELMORA_POTENCIA", "liviana"}}));
    Comando c = construir_comando(parametros(1920, 1080));
    EXPECT_EQ(valor_tras(c.argv, "-threads"), "1");
    EXPECT_EQ(valor_tras(c.argv, "-filter_complex_threads"), "2");
  }
}

// Under a bounded address space (a bound far above what the test uses) the child asks for one
// thread whatever was asked.
TEST(PasadaComando, OneThreadUnderABoundedAddressSpace) {
  Entorno e(kDefecto);
  rlimit antes{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &antes), 0);
  rlimit tope = antes;
  // Only the soft limit moves, so the process may raise it again afterwards. A hard limit under
  // 2^46 bytes is used instead, as setrlimit refuses a soft limit above the hard one.
  tope.rlim_cur = std::min<rlim_t>(antes.rlim_max, rlim_t{1} << 46);
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &tope), 0);
  auto p = parametros(1920, 1080);
  p.hilos = 6;
  p.hilos_grafo = 3;
  // The limit is in force only around this call and is put back before the checks.
  const Comando c = construir_comando(p);
  ::setrlimit(RLIMIT_AS, &antes);
  EXPECT_EQ(valor_tras(c.argv, "-threads"), "1");
  EXPECT_EQ(valor_tras(c.argv, "-filter_complex_threads"), "1");
  // The same parameters give 6 again, so the limit is looked at on each call and not remembered.
  const Comando libre = construir_comando(p);
  EXPECT_EQ(valor_tras(libre.argv, "-threads"), "6");
}

TEST(PasadaComando, GraphThreadsSizedToThePicture) {
  struct Caso {
    int ancho, alto, hilos, esperado;
  };
  // One more thread starts just above 960 x 720 = 691200 pixels: 962x720 gives 2. The answer is
  // not simply the smaller of wanted and allowed: 1920x1080 gives 3 with 4 allowed, but 1 with 3
  // allowed. Zero threads or an empty picture still gives 1.
  const Caso casos[] = {
      {160, 90, 8, 1},    {640, 360, 8, 1},   {960, 720, 8, 1},   {962, 720, 8, 2},  {960, 540, 8, 1},
      {1280, 720, 8, 2},  {1280, 720, 5, 2},  {1920, 1080, 8, 3}, {1920, 1080, 4, 3}, {1920, 1080, 3, 1},
      {1920, 1082, 3, 2}, {1920, 1080, 1, 1}, {3840, 2160, 8, 8}, {3840, 2160, 5, 5}, {3840, 2160, 3, 3},
      {7680, 4320, 0, 1}, {0, 0, 8, 1},
  };
  for (const Caso& k : casos)
    EXPECT_EQ(hilos_de_grafo(k.ancho, k.alto, k.hilos), k.esperado) << k.ancho << "x" << k.alto << " " << k.hilos;
  Entorno e(kDefecto);
  auto p = parametros(1920, 1080);
  p.hilos = 6;
  // A graph count given outright is used as it is and leaves the decoder's alone.
  p.hilos_grafo = 1;
  const Comando c = construir_comando(p);
  EXPECT_EQ(valor_tras(c.argv, "-threads"), "6");
  EXPECT_EQ(valor_tras(c.argv, "-filter_complex_threads"), "1");
}

TEST(PasadaComando, NoCopyNoSecondOutput) {
  Entorno e(kDefecto);
  // Audio is asked for but there is no copy to hold it, so the command still ends at the pipe.
  Comando c = construir_comando(parametros(1920, 1080, 0, false, true));
  EXPECT_EQ(c.filtro.find("[p]"), std::string::npos);
  EXPECT_EQ(c.argv.back(), "pipe:1");
  Comando d = construir_comando(parametros(1920, 1080, 0, true, false));
  EXPECT_TRUE(tiene(d.argv, "-an"));
  EXPECT_FALSE(tiene(d.argv, "0:a:0"));
}

TEST(PasadaComando, PartialNameCarriesProcessAndThread) {
  auto p = nombre_parcial("/proj/proxies/0123456789abcdef.mp4");
  EXPECT_EQ(p.parent_path(), "/proj/proxies");
  const std::string n = p.filename().string();
  const std::string pid = std::to_string(::getpid());
  // The process number keeps two processes that make the same copy from writing to one file.
  EXPECT_EQ(n.rfind("0123456789abcdef." + pid + "-", 0), 0u) << n;
  // 12 is the length of ".parcial.mp4". The name must still end in ".mp4": the copy's arguments
  // give no "-f", so ffmpeg picks the container from the extension.
  EXPECT_EQ(n.substr(n.size() - 12), ".parcial.mp4");
}

TEST(PasadaComando, CopyMadeApartLeavesThePassItsPicturesAndGivesTheCopysChain) {
  // Brings the short side down to at most 540 and never enlarges; -2 lets the other side follow
  // the proportions, rounded to an even number.
  const std::string copia = "scale='if(gte(iw,ih),-2,min(540,iw))':'if(gte(iw,ih),min(540,ih),-2)'";
  struct Caso {
    int w, h, rot;
    std::map<std::string, std::optional<std::string>> entorno;
    std::string cadena;  // expected cadena_aparte
  };
  const Caso casos[] = {
      // The copy from the halved picture, as the pass's own copy takes it.
      {1920, 1080, 0, {}, "scale=960:540:flags=area," + copia},
      // Split off before a halving that would take its short side under 540.
      {1280, 720, 0, {}, copia},
      {1920, 1080, 90, {}, "scale=960:540:flags=area," + copia + ",transpose=1"},
      {1920, 1080, 0, {{"RUVO_RAPIDA", "0"}}, copia},
      // Frames picked by their number in the file: no stretch could pick the same.
      {1920, 1080, 0, {{"RUVO_RAPIDA_PASO", "2"}}, ""},
      // Every frame still decoded, as beside a copy.
      {1920, 1080, 0, {{"RUVO_LECTURA_NOREF", "1"}}, "scale=960:540:flags=area," + copia},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " rot " + std::to_string(c.rot) + " " +
                 (c.entorno.empty() ? "" : c.entorno.begin()->first));
    Entorno e(con(c.entorno));
    ParametrosComando p = parametros(c.w, c.h, c.rot, true, true);
    // Set for both commands, so that `copia_aparte` is the only difference between them.
    p.sonido_aparte = true;
    const Comando aqui = construir_comando(p);
    p.copia_aparte = true;
    const Comando aparte = construir_comando(p);
    EXPECT_EQ(aparte.cadena_aparte, c.cadena);
    EXPECT_TRUE(aqui.cadena_aparte.empty());
    // The pass's command makes no copy and keeps its own pictures: its graph is the one with the
    // copy less the copy's split and chain.
    EXPECT_EQ(aparte.argv.back(), "pipe:1");
    EXPECT_FALSE(tiene(aparte.argv, "-force_key_frames"));
    EXPECT_EQ(aparte.filtro.find("[p]"), std::string::npos);
    EXPECT_TRUE(aparte.cadena_copia.empty());
    EXPECT_EQ(aparte.noref, aqui.noref);
    EXPECT_FALSE(aparte.noref);
    // The expected graph is the one with the copy, less the copy's pieces:
    // "[v]split[v0][p];[v0]split=3" becomes "[v]split=3". The split has one form after the halving
    // and another before it, so a piece that is not found is passed over.
    std::string sin = aqui.filtro;
    for (const std::string& quitar : {std::string("split[v0][p];[v0]"), std::string("split[m][p];[m]"),
                                     ";" + aqui.cadena_copia})
      if (const auto i = sin.find(quitar); i != std::string::npos) sin.erase(i, quitar.size());
    EXPECT_EQ(aparte.filtro, sin);
    EXPECT_EQ(aparte.cuerpo, aqui.cuerpo);
  }
}
