/*
 * Turns a song's place on the timeline into an audio track whose volume follows keyframes, and
 * checks those keyframes and the surrounding text. cancion builds the song, _music_track_xml
 * writes the track and claves reads the keyframes back. The volume combines the fade in, the fade
 * out, crossfades with neighbouring songs and the ranges where the music is ducked. Keyframe times
 * are frames of the song's file, not of the timeline.
 */
#include "lurdeco/musica.h"

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lurdeco/tablas.h"

namespace {

using namespace lurdeco;

using Claves = std::vector<std::pair<long long, std::string>>;

// The value stays as text so that its rounding and form, such as "1.0", are compared too.
Claves claves(const std::string& pista) {
  static const std::regex re("<keyframe><when>(-?\\d+)</when><value>([0-9.]+)</value></keyframe>");
  Claves c;
  for (std::sregex_iterator it(pista.begin(), pista.end(), re), fin; it != fin; ++it) {
    c.emplace_back(std::stoll((*it)[1]), (*it)[2]);
  }
  return c;
}

Json cancion(double t0, double t1, double in, const std::string& file = "/m/song.mp3") {
  // song_out is derived so that the stretch used of the file lasts as long as the one on the
  // timeline. The title carries characters that XML must escape.
  return {{"title", "Canción & <baile>"}, {"file", file}, {"song_duration", 200.0}, {"song_in", in},
          {"song_out", in + (t1 - t0)}, {"timeline_start", t0}, {"timeline_end", t1}};
}

TEST(MusicaTest, Ganancia) {
  // The gain is rounded to four decimals, which makes these exact comparisons possible:
  // 10^(-18/20) is 0.12589 and becomes 0.1259.
  EXPECT_DOUBLE_EQ(_db_gain(-18), 0.1259);
  EXPECT_DOUBLE_EQ(_db_gain(0), 1.0);
  EXPECT_DOUBLE_EQ(_db_gain(-6), 0.5012);
  // Two points share time 2, a sudden drop, and the first of them wins there: 0.8. Between points
  // the value is linear, so 1.5 gives 0.5; outside the range the nearest end holds.
  const Envolvente e = {{1, 0.2}, {2, 0.8}, {2, 0.4}, {4, 1.0}};
  EXPECT_DOUBLE_EQ(_piecewise(e, 0), 0.2);
  EXPECT_DOUBLE_EQ(_piecewise(e, 1.5), 0.5);
  EXPECT_DOUBLE_EQ(_piecewise(e, 2), 0.8);
  EXPECT_DOUBLE_EQ(_piecewise(e, 9), 1.0);
}

TEST(MusicaTest, CincoEnvolventes) {
  struct Caso {
    std::string nombre;
    Json song;
    // The song's place in the list, from 1. It decides which side, if any, takes the crossfade.
    long long k;
    Json music;
    double fps;
    Claves esperado;
  };
  const Json una = cancion(10, 70, 5);
  const Json dos = Json::array({cancion(0, 40, 0), cancion(39, 100, 12)});
  // The single song starts at 5 s of its file, frame 150, fades in over 1.5 s to 195 and out over
  // the last 3 s, 1860 to 1950. Timeline 20-30 is file 15-25, so ducking holds from 450 to 750
  // with ramps of half a second. Ducking multiplies the fade: at 1890 the fade stands at 0.6667,
  // times 0.1259 gives 0.0839. With two songs, the 2 s crossfade replaces the fade on the shared
  // side. The 3 s song cannot hold both fades, so it peaks at 45 and drops at once.
  for (const auto& c : std::vector<Caso>{
           {"agachada en medio", una, 1, {{"songs", {una}}, {"duck_ranges", {{20, 30}}}}, 30,
            {{150, "0.0"}, {195, "1.0"}, {435, "1.0"}, {450, "0.1259"}, {750, "0.1259"}, {765, "1.0"}, {1860, "1.0"},
             {1950, "0.0"}}},
           {"sin agachar", una, 1, {{"songs", {una}}}, 30, {{150, "0.0"}, {195, "1.0"}, {1860, "1.0"}, {1950, "0.0"}}},
           {"agachada pasado el final", una, 1, {{"songs", {una}}, {"duck_ranges", {{68, 80}}}}, 30,
            {{150, "0.0"}, {195, "1.0"}, {1860, "1.0"}, {1875, "0.8333"}, {1890, "0.0839"}, {1950, "0.0"}}},
           {"primera de dos", dos[0], 1, {{"songs", dos}, {"crossfade", {{"duration", 2.0}}}}, 25,
            {{0, "0.0"}, {38, "1.0"}, {950, "1.0"}, {1000, "0.0"}}},
           {"segunda de dos", dos[1], 2, {{"songs", dos}, {"crossfade", {{"duration", 2.0}}}}, 25,
            {{300, "0.0"}, {350, "1.0"}, {1750, "1.0"}, {1825, "0.0"}}},
           {"más corta que sus fundidos", cancion(0, 3, 0), 1, {{"songs", {cancion(0, 3, 0)}}}, 30,
            {{0, "0.0"}, {45, "1.0"}, {90, "0.0"}}},
       }) {
    RegistroAudio reg;
    EXPECT_EQ(claves(_music_track_xml(c.song, c.k, c.music, c.fps, rate_block(c.fps), reg)), c.esperado) << c.nombre;
  }
}

// A crossfade that names no seconds fades nothing between songs; one whose seconds are null or a
// text fails.
TEST(MusicaTest, CruceSinSegundos) {
  const Json dos = Json::array({cancion(0, 40, 0), cancion(39, 100, 12)});
  // Uses the second song, whose fade in is the side a crossfade changes.
  const auto pista = [&](const Json& music) {
    RegistroAudio reg;
    return claves(_music_track_xml(dos[1], 2, music, 25, rate_block(25), reg));
  };
  const Claves sin_cruce = pista({{"songs", dos}});
  EXPECT_EQ(pista({{"songs", dos}, {"crossfade", {{"curva", "lineal"}}}}), sin_cruce);
  // Proves that a crossfade with seconds does alter these keyframes, so the equality above is not
  // empty.
  EXPECT_NE(pista({{"songs", dos}, {"crossfade", {{"duration", 2.0}}}}), sin_cruce);
  for (const Json& d : {Json(nullptr), Json("2")}) {
    SCOPED_TRACE(d.dump());
    // A try block instead of EXPECT_THROW, because the message is checked as well; reaching
    // ADD_FAILURE means nothing was thrown.
    try {
      pista({{"songs", dos}, {"crossfade", {{"duration", d}}}});
      ADD_FAILURE() << "sin fallo";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "duration no es un número");
    }
  }
}

TEST(MusicaTest, TextoDeLaPista) {
  const Json s = cancion(10, 70, 5);
  RegistroAudio mic;
  // The music registry is taken from the microphones' one before that one gets its file, yet the
  // song becomes audio-2. The two share their numbering, so ids do not clash within a document.
  RegistroAudio reg = mic.otro();
  _archivo_audio(mic, "/g/mic.wav", 30);
  // The third place in the list gives the id music-3. At 30 per second, the 200 s file lasts 6000
  // frames, 5-65 s of it is 150-1950, and 10-70 s of timeline is 300-2100.
  const std::string t = _music_track_xml(s, 3, {{"songs", {s, s, s}}}, 30, rate_block(30), reg);
  const std::string cabeza =
      "                <track>\n"
      "                  <clipitem id=\"music-3\">\n"
      "                    <name>Canción &amp; &lt;baile&gt;</name>\n"
      "                    <enabled>TRUE</enabled>\n"
      "                    <duration>6000</duration>\n"
      "                    <rate><timebase>30</timebase><ntsc>FALSE</ntsc></rate>\n"
      "                    <in>150</in><out>1950</out>\n"
      "                    <start>300</start><end>2100</end>\n"
      "                    <file id=\"audio-2\"/>\n"
      "                    <filter>\n"
      "                      <effect>\n"
      "                        <name>Audio Levels</name>\n";
  EXPECT_EQ(t.substr(0, cabeza.size()), cabeza);
  EXPECT_NE(t.find("                          <value>1</value>\n                          <keyframe>"), std::string::npos);
  EXPECT_TRUE(t.ends_with("</keyframe>\n"
                          "                        </parameter>\n"
                          "                      </effect>\n"
                          "                    </filter>\n"
                          "                  </clipitem>\n"
                          "                </track>"));
  Json sin = s;
  sin.erase("song_out");
  EXPECT_THROW(_music_track_xml(sin, 1, {{"songs", {sin}}}, 30, rate_block(30), reg), std::invalid_argument);
  // Music without a songs list is refused, even though the song itself is passed separately.
  EXPECT_THROW(_music_track_xml(s, 1, Json::object(), 30, rate_block(30), reg), std::invalid_argument);
}

}  // namespace
