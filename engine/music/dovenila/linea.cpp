// The program `dovenila`: search + download of music candidates, the list as JSON.
#include <iostream>

#include "dovenila/dovenila.h"

namespace dovenila {

namespace {

const char* kUso = "usage: dovenila [-h] --out OUT [--per PER] [--offset OFFSET] [--avoid [AVOID ...]] queries [queries ...]";

int mal(const std::string& error) {
  std::cerr << kUso << "\ndovenila: error: " << error << "\n";
  return 2;
}

// An argument that names an option: "-" and more, except a negative number (a value).
bool es_opcion(const std::string& a) {
  // A lone "-" is too short to be an option, so it counts as a value.
  if (a.size() < 2 || a[0] != '-') return false;
  // Finds the first character that is neither digit nor dot: "-5" and "-1.5" have none and hold a
  // digit, so they are values; "-5a", "--" and "-." are options.
  const std::size_t cifras = a.find_first_not_of("0123456789.", 1);
  return cifras != std::string::npos || a.find_first_of("0123456789", 1) == std::string::npos;
}

// Text that is empty, not a number or out of int range makes stoi throw, which becomes false. "3x"
// is refused too, but v already holds 3 by then, so use v only on true.
bool entero(const std::string& t, int& v) {
  try {
    std::size_t fin = 0;
    v = std::stoi(t, &fin);
    return fin == t.size();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// Returns 0 after the help or a finished search and 2 on bad arguments; an exception from the
// search passes to the caller.
int programa(const std::vector<std::string>& args) {
  std::vector<std::string> queries;
  std::optional<std::string> out;
  int per = 2, offset = 0;
  std::optional<std::vector<std::string>> avoid;
  bool en_avoid = false;
  bool solo_posicionales = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool opcion = !solo_posicionales && es_opcion(a);
    if (!opcion) {
      // After --avoid, plain words go to its list until the next option: "q1 --avoid live --out d
      // q2" gives queries q1 and q2, avoid live.
      if (en_avoid) {
        avoid->push_back(a);
      } else {
        queries.push_back(a);
      }
      continue;
    }
    en_avoid = false;
    if (a == "--") {
      solo_posicionales = true;
    } else if (a == "-h" || a == "--help") {
      std::cout << kUso << "\n\nSearch + download music candidates\n\npositional arguments:\n  queries\n\noptions:\n"
                << "  -h, --help            show this help message and exit\n  --out OUT\n  --per PER\n"
                << "  --offset OFFSET\n  --avoid [AVOID ...]\n";
      return 0;
    } else if (a == "--avoid") {
      // A repeated --avoid adds to the same list, and one without words leaves an empty list, not
      // nullopt.
      if (!avoid) avoid.emplace();
      en_avoid = true;
    } else if (a == "--out" || a == "--per" || a == "--offset") {
      if (i + 1 >= args.size() || es_opcion(args[i + 1]))
        return mal("argument " + a + ": expected one argument");
      // The increment consumes the value, so the loop does not read it again as a query.
      const std::string& v = args[++i];
      if (a == "--out") {
        out = v;
      } else if (!entero(v, a == "--per" ? per : offset)) {
        return mal("argument " + a + ": invalid int value: '" + v + "'");
      }
    } else {
      return mal("unrecognized arguments: " + a);
    }
  }
  if (!out && queries.empty()) return mal("the following arguments are required: queries, --out");
  if (!out) return mal("the following arguments are required: --out");
  if (queries.empty()) return mal("the following arguments are required: queries");
  YouTubeSource fuente;
  const Json r = fuente.search_and_download(queries, *out, per, offset, avoid);
  std::cout << herramientas::volcar(r, herramientas::kFormaIndent2Utf8) << std::endl;
  return 0;
}

}  // namespace dovenila
