// What the module's files share: a video's start and length from its analysis row, and the
// update lock the writers hold from reading the records to saving them.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "firolento/firolento.h"

namespace firolento {

// `recording_start_time` of the row of `v`, when it is a number.
std::optional<double> inicio(const Json& fa, const std::string& v);
// `metadata.duration_seconds` of the row of `v`; 0 when missing, null or not a number.
double largo(const Json& fa, const std::string& v);

// Runs `obra` under the update lock of `firolento.json` in `d`: two engine processes never
// interleave their read and write. A file that cannot even be opened to lock it is Ilegible.
void bajo_cerrojo(const fs::path& d, const std::function<void()>& obra);

}  // namespace firolento
