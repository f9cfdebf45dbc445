// Benchmark: the transcript search on 20,000 phrases, once per keystroke of a query typed letter by
// letter, as a ratio of one indexOf scan of the same normalised text in the same run.
// node bench/dicho.mjs [veces]
import { indiceDicho, buscarDicho } from '../mesa/dicho.js';
import { medir as medirVeces } from './medir.mjs';

const FRASES = 20000;
const PALABRAS = ['que', 'vivan', 'los', 'novios', 'brindis', 'señor', 'corazón', 'mamá', 'familia', 'gracias', 'noche', 'baile', 'amigos', 'año'];
const archivos = Array.from({ length: 40 }, (_, a) => ({ n: `c${a}.mp4`, ruta: `/v/c${a}.mp4`, c: a % 4, t: 1.7e9 + a * 600, d: 600, estado: 'listo' }));
const fuentes = [...archivos.map((x) => ({ k: 'cam', ruta: x.ruta, n: x.n })), { k: 'mic', ruta: '/m/solapa.wav', n: 'solapa.wav', ubicado: true, epoch: 1.7e9, clips: [] }];
const frases = Array.from({ length: FRASES }, (_, k) => {
  const n = 6 + (k % 9);
  const texto = Array.from({ length: n }, (_, j) => PALABRAS[(k * 31 + j * 7) % PALABRAS.length]).join(' ');
  return [k % fuentes.length, (k * 1.3) % 600, (k * 1.3) % 600 + 2, texto.charAt(0).toUpperCase() + texto.slice(1) + '.', k % 17 === 0];
});
const veces = Number(process.argv[2] || 20);
const indice = indiceDicho({ camaras: 'si', fuentes, frases }, archivos);
const todo = indice.fuentes.map((f) => f.texto).join(' ');

const medir = (f) => medirVeces(f, veces);
const consulta = 'los novios';
let n = 0;
const escaneo = medir(() => {
  for (let k = todo.indexOf('zzzz'); k >= 0; k = todo.indexOf('zzzz', k + 1)) n++;
});
const teclas = [];
for (let i = 2; i <= consulta.length; i++) teclas.push(consulta.slice(0, i));
const porTecla = teclas.map((q) => ({ q, ms: medir(() => { n += buscarDicho(indice, q).total; }) }));
const peor = porTecla.reduce((a, b) => (b.ms > a.ms ? b : a));
console.log(`${FRASES} frases, ${todo.length} caracteres; un indexOf: ${escaneo.toFixed(3)} ms`);
for (const { q, ms } of porTecla) console.log(`  «${q}»: ${ms.toFixed(2)} ms, razón ${(ms / escaneo).toFixed(1)}`);
console.log(`buscarDicho peor tecla «${peor.q}»: ${peor.ms.toFixed(2)} ms, razón ${(peor.ms / escaneo).toFixed(1)}${n < 0 ? '' : ''}`);
