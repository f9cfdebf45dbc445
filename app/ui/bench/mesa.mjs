// Benchmark: recalculating the cut of a 20,000-fragment table in 500 files, and taking a new
// revision with 1,000 touched pins, each as a ratio of sorting the fragments by score once in the
// same run. The table is the engine's recorded one with its rows repeated. node bench/mesa.mjs [veces]
import { validarMesa } from '../mesa/datos.js';
import { ModeloMesa } from '../mesa/modelo.js';
import { medir as medirVeces } from './medir.mjs';
import { tablaSintetica } from './tabla.mjs';

const ARCHIVOS = 500;
const PLANOS = 20000;
const datos = validarMesa(tablaSintetica(ARCHIVOS, PLANOS));
const planos = datos.planos;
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
// A revision with its own rows: the per-table work of the decision is done again.
const nueva = medir((i) => m.reemplazarDatos({ ...datos, planos: datos.planos.map((p) => ({ ...p })), rev: datos.rev + 100 + i }));
console.log(`${PLANOS} planos en ${ARCHIVOS} archivos; ordenar por puntaje: ${orden.toFixed(2)} ms`);
console.log(`recalcular: ${recalc.toFixed(2)} ms, razón ${(recalc / orden).toFixed(1)} (presupuesto 8 ms)`);
console.log(`reemplazarDatos con 1000 tocados: ${reemplazo.toFixed(2)} ms, razón ${(reemplazo / orden).toFixed(1)}`);
console.log(`revisión con filas nuevas: ${nueva.toFixed(2)} ms, razón ${(nueva / orden).toFixed(1)}`);
