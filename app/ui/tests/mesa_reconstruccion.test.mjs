// The table's instant decision against the engine's quick rebuild: on a table the engine built
// with the recommended controls, the fragments the table lets in for other controls are the ones
// the rebuild with those controls chooses.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { result_of_events } from '../src/motor.js';
import { decidirCorteRapido } from '../mesa/decision.js';
import { migrar } from '../mesa/datos.js';
import { PRESETS } from '../mesa/controles.js';

const config = fs.existsSync('prueba.json') ? JSON.parse(fs.readFileSync('prueba.json', 'utf8')) : null;
const omitir = config ? false : 'sin prueba.json: corre desde la carpeta de la interfaz de la compilación';
const ruvo = () => path.join(config.recursos, 'motor', 'ruvo');
let tmp = null;
let dir = null;

const correr = (args) =>
  result_of_events(execFileSync(ruvo(), args, { encoding: 'utf8', maxBuffer: 1 << 28 }).split('\n').filter(Boolean).map((l) => JSON.parse(l)));

// Writes the controls and builds again as the table's write queue does.
function reconstruir(k) {
  const args = ['ajustes', '--proyecto', dir];
  for (const x of ['mov', 'foc', 'luz', 'exi', 'dur', 'frag', 'cont']) args.push(`--${x}`, String(k[x]));
  correr(args);
  execFileSync(ruvo(), ['armar', '--proyecto', dir, '--rapido'], { stdio: 'ignore' });
  return correr(['mesa', '--proyecto', dir]);
}

const nombre = (mesa, id) => {
  const p = mesa.planos.find((q) => q.id === id);
  const a = mesa.archivos[p.a];
  return `${path.basename(String(a?.nombre ?? a?.ruta ?? p.a))} ${p.i}-${p.f}`;
};

before(() => {
  if (!config) return;
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'quelmora-reconstruccion-'));
  for (const [carpeta, n, fuente] of [['cam', 'a.mp4', 'testsrc'], ['cam', 'b.mp4', 'smptebars'], ['cam2', 'c.mp4', 'testsrc2']]) {
    fs.mkdirSync(path.join(tmp, carpeta), { recursive: true });
    execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-f', 'lavfi', '-i', `${fuente}=size=320x180:rate=25:duration=20`,
      '-c:v', 'libx264', '-pix_fmt', 'yuv420p', path.join(tmp, carpeta, n)]);
  }
  dir = path.join(tmp, 'p');
  execFileSync(ruvo(), ['crear', '--proyecto', dir, '--nombre', 'Rehecha', '--camara', `A=${path.join(tmp, 'cam')}`,
    '--camara', `B=${path.join(tmp, 'cam2')}`, '--sin-discursos', '--sin-transcribir'], { stdio: 'ignore' });
  execFileSync(ruvo(), ['analizar', '--proyecto', dir], { stdio: 'ignore' });
  execFileSync(ruvo(), ['armar', '--proyecto', dir], { stdio: 'ignore' });
});

after(() => {
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
});

test('lo que la mesa decide al mover un control es lo que elige el armado rápido', { skip: omitir, timeout: 300000 }, () => {
  const base = reconstruir(PRESETS.recomendado);
  const elegidos = (m) => m.planos.filter((p) => p.e).map((p) => p.id).sort();
  assert.ok(elegidos(base).length >= 2, 'la mesa de partida tiene un corte');
  // A video the recommended cut takes two shots of, so the per-video limit has something to drop.
  const porVideo = new Map();
  for (const p of base.planos) if (p.e) porVideo.set(p.a, (porVideo.get(p.a) || 0) + 1);
  assert.ok([...porVideo.values()].some((n) => n >= 2), 'un video da dos planos al corte recomendado');
  const fallas = [];
  for (const frag of [0, 1, 2, 3])
    for (const exi of [0.5, 0.65])
      for (const mov of [0.35, 0.5]) {
        const k = { ...PRESETS.recomendado, mov, exi, frag };
        const { el } = decidirCorteRapido(base, migrar(k), new Map());
        const mesa = Object.keys(el).filter((id) => el[id]).sort();
        const rehecha = reconstruir(k);
        const motor = elegidos(rehecha);
        if (JSON.stringify(mesa) !== JSON.stringify(motor))
          fallas.push(`${JSON.stringify({ mov, exi, frag })}: mesa [${mesa.map((id) => nombre(base, id))}] motor [${motor.map((id) => nombre(rehecha, id))}]`);
      }
  assert.deepEqual(fallas, []);
});
