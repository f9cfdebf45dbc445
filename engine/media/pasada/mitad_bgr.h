// The halving of an 8-bit 4:2:0 picture (yuv420p, yuvj420p) into a bgr24 one of half its size
// ("scale=W/2:H/2:flags=area,format=bgr24" on a W x H picture), made here in the scaler's own
// integer steps: each luma value from its 2x2 block, each chroma value from its pair across, the
// colour from 16-bit products of the source's matrix and range. The scaler makes its last two rows
// by another path: those are its own, from the picture's last eight rows. It is only made where it
// gives the scaler's bytes on pictures of noise and of hard edges of the same size and tags.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "pasada/grafo.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace pasada {

// Each of `n` values the rounded mean of its 2x2 block of rows `a` and `b` (2n values each): the
// scaler's area halving of a plane.
void media_2x2(const std::uint8_t* a, const std::uint8_t* b, int n, std::uint8_t* fuera);

class MitadBgr {
 public:
  // For pictures like `crudo` through the graph `texto` (source "[in]", sink "[s]"); nullptr where
  // the text is not such a halving, the picture is not yuv420p or yuvj420p with both sides multiples of 4 and
  // 16 rows at least, this CPU has no AVX2, or the bytes differ from the scaler's.
  static std::unique_ptr<MitadBgr> para(const std::string& texto, const AVFrame& crudo);

  // Whether `crudo` has the size, format and tags this halving was checked for.
  bool toma(const AVFrame& crudo) const noexcept;
  // The halved picture, as the graph gives it; with `media`, also the halving of the picture in
  // its own 4:2:0, with its tags (each value the rounded mean of its 2x2 block, as the scaler's
  // area halving gives it). Throws ErrorGrafo for a picture it does not take, without memory, or
  // where the last rows' graph fails.
  std::shared_ptr<AVFrame> hacer(const AVFrame& crudo, std::shared_ptr<AVFrame>* media = nullptr);
  // Whether a picture's 4:2:0 halving stands for its bgr24 halving made 4:2:0 by the scaler's
  // defaults: limited range, BT.601 or untagged.
  static bool media_fiel(const AVFrame& crudo) noexcept;

  // The coefficients the colour is made with, as the scaler keeps them (at 13 bits, offsets at 3).
  struct Color {
    std::int16_t y = 0, desvio_y = 0, vr = 0, ub = 0, vg = 0, ug = 0;
  };

 private:
  // Those of the matrix `espacio` and range `rango` (full where JPEG).
  static Color color_de(AVColorSpace espacio, AVColorRange rango);
  MitadBgr(int ancho, int alto, AVPixelFormat formato, AVColorRange rango, AVColorSpace espacio,
           AVColorRange rango_hecho, AVColorSpace espacio_hecho);
  // Every row but the last two into `destino`; with `media`, every row of the 4:2:0 halving too.
  void filas(const AVFrame& crudo, AVFrame& destino, AVFrame* media) const;

  int ancho_, alto_;
  AVPixelFormat formato_;
  AVColorRange rango_;
  AVColorSpace espacio_;
  Color color_;
  AVColorRange rango_hecho_;
  AVColorSpace espacio_hecho_;
  PoolCrudos pool_;
  Grafo ultimas_;  // the last eight rows' halving
  std::optional<PoolCrudos> pool_media_;
};

}  // namespace pasada
