// A synthetic table for the benchmarks: the engine's recorded table with its rows repeated over
// `nArchivos` files of four cameras and `nPlanos` fragments.
import { readFileSync } from 'node:fs';

export function tablaSintetica(nArchivos, nPlanos) {
  const real = JSON.parse(readFileSync(new URL('../tests/registros/mesa_armada.json', import.meta.url), 'utf8'));
  const porArchivo = nPlanos / nArchivos;
  const archivos = Array.from({ length: nArchivos }, (_, a) => ({
    ...real.archivos[a % real.archivos.length], c: a % 4, t: real.archivos[0].t + a * 300, d: porArchivo * 5, n: `c${a}.mp4`, ruta: `/v/c${a}.mp4`,
  }));
  const planos = Array.from({ length: nPlanos }, (_, k) => {
    const p = real.planos[k % real.planos.length];
    const i = (k % porArchivo) * 5;
    return { ...p, id: k.toString(16).padStart(16, '0'), a: Math.floor(k / porArchivo), i, f: i + 4.5, sc: ((k * 7919) % 1000) / 10,
      o: p.o === null ? null : k };
  });
  return { ...real, archivos, planos, camaras: [0, 1, 2, 3].map(() => real.camaras[0]) };
}
