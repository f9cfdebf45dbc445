// The key phrases as the user types them on the command line (`crear --frases`, `audio --frases`);
// the phrase file, the recorder-folder listing and its tables live in velandra.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ruvo {

// The typed phrase text split at commas, semicolons and line ends, pieces trimmed, empty ones
// dropped; order, repeats and letter case kept.
std::vector<std::string> _partir_frases(std::string_view texto);

}  // namespace ruvo
