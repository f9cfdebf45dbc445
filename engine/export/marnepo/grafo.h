// A saved host project read as a stream: gzip inflated under a cap, decoded as UTF-8 with
// replacement, and parsed by libxml2 (no network, no DTD, no entity substitution) into the few
// facts the readers need of its object graph: the objects by `ObjectID`, the track items of each
// `VideoClipTrack` and the subclip each clip track item names. The text is never held whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace marnepo {

// Most bytes a project may inflate to.
inline constexpr std::uint64_t TOPE = std::uint64_t{1} << 30;
// Most inflated bytes per compressed byte, checked once past PISO_RAZON inflated bytes: saved
// projects inflate some 10 to 30 times, a gzip bomb about a thousand.
inline constexpr double RAZON = 150.0;
inline constexpr std::uint64_t PISO_RAZON = std::uint64_t{16} << 20;
// Most seconds one inflation may take.
inline constexpr double SEGUNDOS = 30.0;

// The bounds of one inflation; 0 turns a bound off. Built from a byte count alone, the other
// bounds keep their defaults.
struct Limites {
  std::uint64_t bytes = TOPE;
  double razon = RAZON;
  double segundos = SEGUNDOS;
  Limites() = default;
  Limites(std::uint64_t b) : bytes(b) {}  // NOLINT: a byte cap is a bound
  Limites(std::uint64_t b, double r, double s) : bytes(b), razon(r), segundos(s) {}
};

// A project that inflates past a bound: its bytes, its ratio or its time. Which file it was does
// not change while the file does not.
class ErrorTope : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Calls `trozo` with the project's text, in pieces, as valid UTF-8; an exception thrown by `trozo`
// ends the inflation at once. Throws when the file cannot be read, is not gzip, ends early
// (std::runtime_error) or inflates past a bound of `limites` (ErrorTope).
void leer_texto(const std::filesystem::path& prproj, const Limites& limites, const std::function<void(std::string_view)>& trozo);

// Inflations begun in this process, counted as the files are opened.
std::uint64_t inflaciones();

inline constexpr std::int32_t NINGUNO = -1;

// What one object (an element with a non-empty `ObjectID`) holds, as indices into the texts of
// `Grafo`; NINGUNO where it has none.
struct Objeto {
  std::int32_t nombre = NINGUNO;    // the text of its first direct child `Name`
  std::int32_t clip = NINGUNO;      // the `ObjectRef` of its first direct child `Clip`, when not empty
  std::int32_t subclip = NINGUNO;   // the last non-empty `SubClip` reference of its clip track items
  std::int32_t in = NINGUNO;        // the first `InPoint` inside it
  std::int32_t out = NINGUNO;       // the first `OutPoint` inside it
  std::int32_t etiqueta = NINGUNO;  // the first `asl.clip.label.name` inside it
};

struct Grafo {
  std::vector<std::string> textos;
  std::vector<Objeto> objetos;
  // The object index: `ObjectID` -> object, the later element winning.
  std::unordered_map<std::string, std::int32_t> byid;
  // Per `VideoClipTrack`, in document order: the `ObjectRef` texts of the `TrackItem`s inside it.
  std::vector<std::vector<std::int32_t>> pistas;
  // Per `VideoClipTrackItem`, in document order: its deciding subclip reference (NINGUNO: none).
  std::vector<std::int32_t> items_video;

  // The object a reference names; null for an empty or unknown one.
  const Objeto* resolver(std::int32_t texto) const;
  const std::string& texto(std::int32_t i) const { return textos[static_cast<std::size_t>(i)]; }
};

// Reads and parses the project; a byte-order mark before the text is not part of it. Throws as
// `leer_texto` does, and std::runtime_error for text that is not well-formed XML (the inflation
// stops at the first error).
Grafo leer_grafo(const std::filesystem::path& prproj, const Limites& limites = {});

// The text as a finite number, surrounding blanks allowed; throws std::runtime_error when it is
// not one (infinities and NaN included).
double numero_de(const std::string& texto);

}  // namespace marnepo
