#include "nucleo/pagina_json.h"

#include "herramientas/json.h"

namespace quelmora {

namespace {

// The same value in the other of nlohmann's two object kinds (the engine's keeps key order).
template <typename Destino, typename Origen>
Destino copiar(const Origen& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::object: {
      Destino o = Destino::object();
      for (auto it = v.begin(); it != v.end(); ++it) o[it.key()] = copiar<Destino>(it.value());
      return o;
    }
    case nlohmann::json::value_t::array: {
      Destino a = Destino::array();
      for (const auto& e : v) a.push_back(copiar<Destino>(e));
      return a;
    }
    case nlohmann::json::value_t::string: return v.template get<std::string>();
    case nlohmann::json::value_t::boolean: return v.template get<bool>();
    case nlohmann::json::value_t::number_integer: {
      // As nlohmann's own reader gives them: a whole number that is not negative is unsigned.
      const auto n = v.template get<std::int64_t>();
      if (n >= 0) return static_cast<std::uint64_t>(n);
      return n;
    }
    case nlohmann::json::value_t::number_unsigned: return v.template get<std::uint64_t>();
    case nlohmann::json::value_t::number_float: return v.template get<double>();
    default: return nullptr;
  }
}

// nlohmann's own dump form: one line, no blanks, UTF-8 as it is.
const herramientas::FormaJson kFormaPagina{std::nullopt, std::make_pair(std::string(","), std::string(":")), false};

}  // namespace

nlohmann::json json_de_pagina(std::string_view texto) {
  try {
    return copiar<nlohmann::json>(herramientas::cargar(texto));
  } catch (const herramientas::ErrorJson&) {
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
}

std::string json_para_pagina(const nlohmann::json& valor) {
  return herramientas::volcar(copiar<herramientas::Json>(valor), kFormaPagina);
}

}  // namespace quelmora
