// Benchmark: recalculating the cut of a 20,000-fragment table in 500 files, and taking a new
// revision with 1,000 touched pins, each as a ratio of sorting the fragments by score once in the
// same run. The table is the engine's recorded one with its rows repeated. node bench/mesa.mjs [veces]
import { readFileSync } from 'node:fs';
import { validarMesa } from '../mesa/datos.js';
import { ModeloMesa } from '../mesa/modelo.js';
import { medir as medirVeces } from './medir.mjs';

const real = JSON.parse(readFileSync(new URL('../tests/registros/mesa_armada.json', import.meta.url), 'utf8'));
const ARCHIVOS = 500;
const PLANOS = 20000;
const porArchivo = PLANOS / ARCHIVOS;
const archivos = Array.from({ length: ARCHIVOS }, (_, a) => ({
  ...real.archivos[a % real.archivos.length], c: a % 4, t: real.archivos[0].t + a * 300, d: porArchivo * 5, n: `c${a}.mp4`, ruta: `/v/c${a}.mp4`,
}));
const planos = Array.from({ length: PLANOS }, (_, k) => {
  const p = real.planos[k % real.planos.length];
  const i = (k % porArchivo) * 5;
  return { ...p, id: k.toString(16).padStart(16, '0'), a: Math.floor(k / porArchivo), i, f: i + 4.5, sc: ((k * 7919) % 1000) / 10,
    o: p.o === null ? null : k };
});
const datos = validarMesa({ ...real, archivos, planos, camaras: [0, 1, 2, 3].map(() => real.camaras[0]) });
const veces = Number(process.argv[2] || 20);

const medir = (f) => medirVeces(f, veces);
const orden = medir(() => [...planos].sort((x, y) => y.sc - x.sc));
const m = new ModeloMesa(datos);
const recalc = medir((i) => {
  m.aj = { ...m.aj, mov: 0.3 + (i % 5) / 10 };
  m.recalcular();
});
const tocados = planos.slice(0, 1000).map((p) => p.id);
const reemplazo = medir((i) => {
  for (const id of tocados) {
    m.manual.set(id, true);
    m.tocados.add(id);
  }
  m.reemplazarDatos({ ...datos, rev: datos.rev + i + 1 });
});
console.log(`${PLANOS} planos en ${ARCHIVOS} archivos; ordenar por puntaje: ${orden.toFixed(2)} ms`);
console.log(`recalcular: ${recalc.toFixed(2)} ms, razón ${(recalc / orden).toFixed(1)} (presupuesto 8 ms)`);
console.log(`reemplazarDatos con 1000 tocados: ${reemplazo.toFixed(2)} ms, razón ${(reemplazo / orden).toFixed(1)}`);
