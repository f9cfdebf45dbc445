// What the tests of the table against the engine's quick rebuild share: the engine's commands, the
// grid of control settings, and the comparison of the two sides' fragments.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { result_of_events } from '../src/motor.js';
import { decidirCorteRapido } from '../mesa/decision.js';
import { migrar } from '../mesa/datos.js';
import { PRESETS, fragmentosDelCorte } from '../mesa/controles.js';

export const config = fs.existsSync('prueba.json') ? JSON.parse(fs.readFileSync('prueba.json', 'utf8')) : null;
export const omitir = config ? false : 'sin prueba.json: corre desde la carpeta de la interfaz de la compilación';
export const ruvo = () => path.join(config.recursos, 'motor', 'ruvo');

export const correr = (args) =>
  result_of_events(execFileSync(ruvo(), args, { encoding: 'utf8', maxBuffer: 1 << 28 }).split('\n').filter(Boolean).map((l) => JSON.parse(l)));

// Writes the controls and builds again as the table's write queue does; `desde_cero`: a whole build
// first, so that the quick one replaces a cut of these controls alone.
export function reconstruir(k, proyecto, desde_cero = false) {
  const args = ['ajustes', '--proyecto', proyecto];
  for (const x of ['mov', 'foc', 'luz', 'exi', 'dur', 'frag', 'cont']) args.push(`--${x}`, String(k[x]));
  correr(args);
  if (desde_cero) execFileSync(ruvo(), ['armar', '--proyecto', proyecto], { stdio: 'ignore' });
  execFileSync(ruvo(), ['armar', '--proyecto', proyecto, '--rapido'], { stdio: 'ignore' });
  return correr(['mesa', '--proyecto', proyecto]);
}

// A fragment by file and span: a row, or a grid piece of one.
export const nombre = (mesa, id) => {
  const p = mesa.planos.find((q) => q.id === id || q.pz?.some((z) => z.id === id));
  const z = p.id === id ? p : p.pz.find((x) => x.id === id);
  const a = mesa.archivos[p.a];
  return `${path.basename(String(a?.nombre ?? a?.ruta ?? p.a))} ${z.i}-${z.f}${z === p ? '' : ' (pieza)'}`;
};

// Every control of the table's header, each at more than one value, alone and with the per-video
// limit, and the presets. The looser movement values reach the shots the cut left out because
// another camera already shows their moment.
export const AJUSTES = [
  ...[0.35, 0.65].flatMap((v) => ['mov', 'foc', 'luz'].map((g) => ({ [g]: v }))),
  { exi: 0.65 },
  { frag: 0 }, { frag: 1 }, { frag: 2 },
  { dur: 0.25 }, { dur: 0 },
  ...[0, 1].flatMap((frag) => [{ mov: 0.35, exi: 0.65, frag }, { mov: 0.65, frag }, { mov: 0.8, foc: 0.8, luz: 0.8, frag }]),
  PRESETS.permisivo,
  { ...PRESETS.permisivo, frag: 0 },
  // Stricter interest and a raised minimum: files whose chosen shots all fail, sections that regain
  // room; and a looser focus that lets in a discard longer than the shot length.
  { exi: 0.35 }, { exi: 0.2 }, { exi: 0.35, frag: 0 },
  { dur: 0.75 }, { dur: 1 },
  PRESETS.estricto,
  { foc: 0.65, frag: 0 },
  PRESETS.recomendado,
];

export const elegidos = (m) => m.planos.filter((p) => p.e).map((p) => p.id).sort();

// The fragments only one side has, by name: a cut of thirty shots reads at a glance.
function diferencia(mesa, motor, nMesa, nMotor) {
  const soloMesa = mesa.filter((id) => !motor.includes(id));
  const soloMotor = motor.filter((id) => !mesa.includes(id));
  return soloMesa.length || soloMotor.length ? `solo la mesa [${soloMesa.map(nMesa)}] solo el motor [${soloMotor.map(nMotor)}]` : null;
}

// Per setting of `ajustes`, on `proyecto`: `fallas`, where the table decided on `base` and the
// rebuild with that setting choose other fragments; `propias`, where the rebuilt table decided on
// with the setting it was built with differs from the fragments the engine marks in it.
export function comparar(proyecto, base, ajustes = AJUSTES) {
  const fallas = [];
  const propias = [];
  const decide = (m, k) => [...fragmentosDelCorte(m, decidirCorteRapido(m, migrar(k), new Map()))].sort();
  for (const extra of ajustes) {
    const k = { ...PRESETS.recomendado, ...extra };
    const mesa = decide(base, k);
    // Each move starts from the table decided on: the rebuild replaces the recommended cut. (A quick
    // rebuild keeps what the cut it replaces left over, so the way back is a whole build.)
    assert.deepEqual(elegidos(reconstruir(PRESETS.recomendado, proyecto, true)), elegidos(base), 'la mesa de partida vuelve igual');
    const rehecha = reconstruir(k, proyecto);
    const motor = elegidos(rehecha);
    const falla = diferencia(mesa, motor, (id) => nombre(base, id), (id) => nombre(rehecha, id));
    if (falla) fallas.push(`${JSON.stringify(extra)}: ${falla}`);
    const propia = diferencia(decide(rehecha, k), motor, (id) => nombre(rehecha, id), (id) => nombre(rehecha, id));
    if (propia) propias.push(`${JSON.stringify(extra)}: ${propia}`);
  }
  return { fallas, propias };
}

// The settings of `ajustes` where the table and the rebuild of `proyecto` choose other fragments.
export const desacuerdos = (proyecto, base, ajustes = AJUSTES) => comparar(proyecto, base, ajustes).fallas;
