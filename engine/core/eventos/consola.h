// The run's console lines: what a person reads in the terminal or in the job's log, beside the
// event lines the channel writes for the shell. A line goes out whole with its line feed and is
// flushed at once, so lines of several threads never mix and each one is out before the next
// step starts.
#pragma once

#include <string_view>

namespace eventos {

// Writes `linea` and a line feed on standard output (a text with line feeds of its own is
// written as it is, in one piece).
void consola(std::string_view linea);

}  // namespace eventos
