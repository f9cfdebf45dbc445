// A recorded stand-in of the yt-dlp program for the music tests. It answers from
// `$YTDLP_GRABADO_DIR/respuestas.json`, an object keyed by the text after "--" (the search text or
// the address), each value one recorded answer:
//   "json": the document printed for -J;  "error": an error line, exit status "codigo" (1);
//   "colgar": true never answers;  "retraso_s": seconds before answering;
//   "archivo": for a download, the file copied to the -o template (id from "v=", ext "ext" or m4a),
//   whose path is printed as --print after_move:filepath does.
// Every call appends its arguments (argv[0] left out) as one JSON line to `llamadas.jsonl`.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "herramientas/json.h"
#include "plataforma/archivos.h"

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

void reemplazar_todo(std::string& s, const std::string& de, const std::string& a) {
  for (std::size_t i = s.find(de); i != std::string::npos; i = s.find(de, i + a.size())) s.replace(i, de.size(), a);
}

}  // namespace

int main(int argc, char** argv) {
  const char* d = std::getenv("YTDLP_GRABADO_DIR");
  if (!d) {
    std::cerr << "ERROR: YTDLP_GRABADO_DIR sin fijar\n";
    return 2;
  }
  const fs::path dir(d);
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::string linea = herramientas::volcar(Json(args)) + "\n";
  const int fd = ::open((dir / "llamadas.jsonl").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd >= 0) {
    plataforma::escribir_entero(fd, linea);
    ::close(fd);
  }
  const std::string objetivo = args.empty() ? "" : args.back();
  const Json respuestas = herramientas::leer_json(dir / "respuestas.json");
  if (!respuestas.contains(objetivo)) {
    std::cerr << "ERROR: sin grabación para " << objetivo << "\n";
    return 1;
  }
  const Json& r = respuestas[objetivo];
  if (r.value("colgar", false))
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
  if (r.contains("retraso_s")) std::this_thread::sleep_for(std::chrono::duration<double>(r["retraso_s"].get<double>()));
  if (r.contains("error")) {
    std::cerr << "ERROR: " << r["error"].get<std::string>() << "\n";
    return r.value("codigo", 1);
  }
  if (r.contains("archivo")) {
    std::string plantilla;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "-o") plantilla = args[i + 1];
    const std::size_t v = objetivo.find("v=");
    std::string id = v == std::string::npos ? "" : objetivo.substr(v + 2);
    id = id.substr(0, id.find('&'));
    reemplazar_todo(plantilla, "%(id)s", id);
    reemplazar_todo(plantilla, "%(ext)s", r.value("ext", std::string("m4a")));
    fs::copy_file(r["archivo"].get<std::string>(), plantilla, fs::copy_options::overwrite_existing);
    std::cout << plantilla << "\n";
    return 0;
  }
  std::cout << herramientas::volcar(r.value("json", Json::object())) << "\n";
  return 0;
}
