// A reading of the C++ and JavaScript sources that is just deep enough for the house rules: where
// each function begins and ends, and which module's names each C++ file calls.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace casa {

namespace fs = std::filesystem;

// The text with comments, the insides of string and character literals and preprocessor lines
// blanked out; every line break stays where it was, so line numbers still hold.
std::string limpiar(std::string_view fuente);

struct Funcion {
  std::string nombre;  // as written before its parameters ("Clase::metodo", "TEST")
  int linea = 0;       // first line of its declaration, from 1
  int lineas = 0;      // from that line to its closing brace, both counted
};

// The functions of a source file (namespace and class scope; a lambda or a local class counts as
// part of the function it stands in).
std::vector<Funcion> funciones(std::string_view fuente);

struct Llamada {
  std::string modulo;  // the namespace named
  std::string nombre;  // the `_` name reached in it
  int linea = 0;
};

// Every `<module>::_name` of a source file, for the modules in `modulos`.
std::vector<Llamada> nombres_privados(std::string_view fuente, const std::set<std::string>& modulos);

// The lines of a source file where an argument vector begins with the bare name "ffmpeg" or
// "ffprobe" (a brace list opened after `(`, `=`, `,` or a name, its first element that literal),
// which the system's search path would find instead of the engine's one program lookup.
std::vector<int> programas_sueltos(std::string_view fuente);

// The text of a JavaScript source (JSX too) with comments, the insides of strings, template texts
// and regular expressions, and the text between JSX tags blanked out; the braces of code, of a
// template's `${...}` and of JSX's `{...}` stay, and so does every line break.
std::string limpiar_js(std::string_view fuente);

// The functions of a JavaScript source: declarations, arrow functions and methods at module scope,
// in its classes and object literals and in the calls made there (a test's body); a function
// within another counts as part of it. `nombre` is the declared name, the method's or key's, or
// the called function's for a function handed to a call.
std::vector<Funcion> funciones_js(std::string_view fuente);

// The module a file of the tree belongs to ("" when none): the folder under its area for the
// engine (`engine/<area>/<module>/...`), the namespace it declares where that differs (`sync`
// is `sincro`).
std::string modulo_de(const fs::path& relativa);

// The engine's module namespaces, from the folders of the tree at `raiz`.
std::set<std::string> modulos_del_arbol(const fs::path& raiz);

}  // namespace casa
