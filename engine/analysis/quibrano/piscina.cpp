/*
 * Gives measuring pools their shared groundwork: a byte format that carries the rotation table to
 * the workers, the settings each worker applies before its first task, and the order and waiting
 * limits for spans.
 */
#include "quibrano/piscina.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "medios/rotaciones.h"
#include "quibrano/curvas_modo.h"
#include "quibrano/lectores.h"

namespace quibrano {

namespace {
// Least significant byte first whatever the machine: 258 travels as 02 01 00 00.
void poner_u32(std::string& s, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((x >> (8 * i)) & 0xFF));
}
std::uint32_t tomar_u32(const std::string& s, std::size_t& pos) {
  if (s.size() - pos < 4) throw std::invalid_argument("tabla de rotaciones cortada");
  std::uint32_t x = 0;
  // Going through unsigned char keeps bytes above 127 from being sign-extended over the higher
  // ones.
  for (int i = 0; i < 4; ++i) x |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[pos + i])) << (8 * i);
  pos += 4;
  return x;
}
}  // namespace

// Each entry is path length, path bytes, degrees. Negative degrees travel as two's complement, -90
// as 0xFFFFFFA6, and the int32 cast in decodificar_rotaciones restores them.
std::string codificar_rotaciones(const medios::Rotaciones& tabla) {
  std::string s;
  for (const auto& [ruta, grados] : tabla) {
    poner_u32(s, static_cast<std::uint32_t>(ruta.size()));
    s += ruta;
    poner_u32(s, static_cast<std::uint32_t>(grados));
  }
  return s;
}

medios::Rotaciones decodificar_rotaciones(const std::string& bytes) {
  medios::Rotaciones tabla;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::uint32_t largo = tomar_u32(bytes, pos);
    // Compared with the bytes left, so a huge length cannot overflow the sum or yield a shortened
    // path.
    if (bytes.size() - pos < largo) throw std::invalid_argument("tabla de rotaciones cortada");
    std::string ruta = bytes.substr(pos, largo);
    pos += largo;
    tabla[std::move(ruta)] = static_cast<int>(static_cast<std::int32_t>(tomar_u32(bytes, pos)));
  }
  return tabla;
}

void wp_worker_init(const medios::Rotaciones& rotaciones) {
  fijar_lectores_max(2);
  medios::set_rotations(rotaciones);
  // Workers measure from the video: no fast mode, no edit folder.
  usar_curvas(std::nullopt);
  armado_desde_curvas(std::nullopt);
}

double limite_lote(long long items, int workers, double costo_s, double piso_s) {
  // 40 items on 4 workers with the default cost and floor: 180 + 40 * 5 / 4 = 230 s.
  return std::max(piso_s, piso_s + static_cast<double>(items) * costo_s / std::max(1, workers));
}

std::vector<PedidoTramo> _orden_por_largo(const std::vector<PedidoTramo>& tramos) {
  std::vector<PedidoTramo> r = tramos;
  std::stable_sort(r.begin(), r.end(), [](const PedidoTramo& a, const PedidoTramo& b) {
    return -(std::get<2>(a) - std::get<1>(a)) < -(std::get<2>(b) - std::get<1>(b));
  });
  return r;
}

double _limite_inactividad(const std::vector<PedidoTramo>& pendientes, double piso_s) {
  double mayor = 0.0;
  bool primero = true;
  for (const auto& [v, a, b] : pendientes) {
    // Half the span's length: pending spans of 8 s and 20 s give 180 + 10 = 190 s. An empty list
    // returns just the floor.
    const double x = (b - a) / 4.0 * 2.0;
    if (primero || x > mayor) mayor = x;
    primero = false;
  }
  return piso_s + mayor;
}

}  // namespace quibrano
