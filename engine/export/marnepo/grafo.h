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

// A project that inflates past the cap.
class ErrorTope : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Calls `trozo` with the project's text, in pieces, as valid UTF-8. Throws when the file cannot be
// read, is not gzip, ends early (std::runtime_error) or inflates past `tope` (ErrorTope).
void leer_texto(const std::filesystem::path& prproj, std::uint64_t tope, const std::function<void(std::string_view)>& trozo);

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

// Reads and parses the project. Throws as `leer_texto` does, and std::runtime_error for text that
// is not well-formed XML.
Grafo leer_grafo(const std::filesystem::path& prproj, std::uint64_t tope = TOPE);

// The text as a number, surrounding blanks allowed; throws std::runtime_error when it is not one.
double numero_de(const std::string& texto);

}  // namespace marnepo
