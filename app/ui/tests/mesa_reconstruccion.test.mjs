// The table's instant decision against the engine's quick rebuild: on a table the engine built
// with the recommended controls, the fragments the table lets in for other controls are the ones
// the rebuild with those controls chooses.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { decidirCorteRapido } from '../mesa/decision.js';
import { migrar } from '../mesa/datos.js';
import { PRESETS, fragmentosDelCorte, umbral } from '../mesa/controles.js';
import { AJUSTES, config, desacuerdos, elegidos, nombre, omitir, reconstruir as rehacer, ruvo } from './reconstruccion_comun.mjs';

let tmp = null;
let dir = null;
let sobrante = null;

// A rebuild of the momento project unless another is named.
const reconstruir = (k, proyecto = dir, desde_cero = false) => rehacer(k, proyecto, desde_cero);

// A project of generated takes ([folder, file, source, seconds after `ahora`, length, filter]) on
// two cameras, analysed and built.
function proyecto(nombre, tomas, ahora = Date.now() / 1000) {
  const raiz = path.join(tmp, nombre);
  for (const [carpeta, n, fuente, despues, largo, filtro] of tomas) {
    fs.mkdirSync(path.join(raiz, carpeta), { recursive: true });
    const archivo = path.join(raiz, carpeta, n);
    execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-f', 'lavfi', '-i', `${fuente}=size=320x180:rate=25:duration=${largo}`,
      ...(filtro ? ['-vf', filtro] : []), '-c:v', 'libx264', '-pix_fmt', 'yuv420p', archivo]);
    if (despues) fs.utimesSync(archivo, ahora + despues, ahora + despues);
  }
  const p = path.join(raiz, 'p');
  execFileSync(ruvo(), ['crear', '--proyecto', p, '--nombre', 'Rehecha', '--camara', `A=${path.join(raiz, 'cam')}`,
    '--camara', `B=${path.join(raiz, 'cam2')}`, '--sin-discursos', '--sin-transcribir'], { stdio: 'ignore' });
  execFileSync(ruvo(), ['analizar', '--proyecto', p], { stdio: 'ignore' });
  execFileSync(ruvo(), ['armar', '--proyecto', p], { stdio: 'ignore' });
  return p;
}

const UN_MOMENTO = [['cam', 'a.mp4', 'testsrc', 0, 20], ['cam', 'b.mp4', 'smptebars', 0, 20], ['cam2', 'c.mp4', 'testsrc2', 0, 20]];

before(() => {
  if (!config) return;
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'quelmora-reconstruccion-'));
  dir = proyecto('momento', UN_MOMENTO);
  // The same takes, four short ones a minute apart and three long ones later: more material than
  // the section's target.
  sobrante = proyecto('sobrante', [...UN_MOMENTO,
    ...['testsrc', 'smptebars', 'testsrc2', 'smptehdbars'].map((f, k) => ['cam2', `c${k}.mp4`, f, 60 * (k + 1), 6]),
    ...['testsrc', 'smptebars', 'testsrc2'].map((f, k) => ['cam', `l${k}.mp4`, f, 300 + 60 * k, 20])]);
});

after(() => {
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
});

test('lo que la mesa decide al mover un control es lo que elige el armado rápido', { skip: omitir, timeout: 300000 }, () => {
  const base = reconstruir(PRESETS.recomendado, dir, true);
  assert.ok(elegidos(base).length >= 2, 'la mesa de partida tiene un corte');
  // A video the recommended cut takes two shots of, so the per-video limit has something to drop.
  const porVideo = new Map();
  for (const p of base.planos) if (p.e) porVideo.set(p.a, (porVideo.get(p.a) || 0) + 1);
  assert.ok([...porVideo.values()].some((n) => n >= 2), 'un video da dos planos al corte recomendado');
  // And shots left out because another camera shows that moment, which no control brings back.
  assert.ok(base.planos.some((p) => !p.e && p.mot === 'mismo_momento'), 'el corte deja planos por mostrar un momento ya visto');
  assert.deepEqual(desacuerdos(dir, base), []);
});

// A section with more material than its target: the shots the recommended cut left over come back
// by no control, and none of the others leaves for room when stricter controls drop some.
test('los planos de más en su sección quedan fuera al mover un control', { skip: omitir, timeout: 300000 }, () => {
  const base = reconstruir(PRESETS.recomendado, sobrante, true);
  assert.ok(base.planos.some((p) => !p.e && p.mot === 'sobra_en_seccion'), 'el corte deja planos de más en su sección');
  assert.deepEqual(desacuerdos(sobrante, base), []);
});

// A take a little out of focus over its whole length: the cut leaves most of it out in one discard
// longer than the shot length. A looser focus lets it in, and the rebuild cuts it into shots on the
// grid of the cut it replaces: the table lets in those shots, not the discard whole.
// On a fixed clock: the grid lies on the day clock, so the same shots come out every run.
let borrosaHecha = null;
const borrosa = () => (borrosaHecha ??= proyecto('borrosa',
  [['cam2', 'c.mp4', 'testsrc2', 1, 20, 'gblur=sigma=1.1'], ['cam', 'a.mp4', 'testsrc', 31, 20]], 1800000000));

// The discard's pieces on both sides under controls `extra`.
function piezasDelDescarte(extra) {
  const p = borrosa();
  const base = reconstruir(PRESETS.recomendado, p, true);
  const largo = base.planos.find((q) => !q.e && Array.isArray(q.pz) && q.pz.length);
  assert.ok(largo, 'la mesa tiene un descarte largo con sus planos de la rejilla');
  const k = { ...PRESETS.recomendado, ...extra };
  const mesa = fragmentosDelCorte(base, decidirCorteRapido(base, migrar(k), new Map()));
  reconstruir(PRESETS.recomendado, p, true);
  const motor = elegidos(reconstruir(k, p));
  const piezas = largo.pz.map((z) => z.id).filter((id) => motor.includes(id));
  assert.ok(piezas.length, `${JSON.stringify(extra)}: el armado toma planos de la rejilla del descarte`);
  assert.deepEqual(largo.pz.map((z) => z.id).filter((id) => mesa.includes(id)), piezas, JSON.stringify(extra));
  assert.ok(!mesa.includes(largo.id) && !motor.includes(largo.id), `${JSON.stringify(extra)}: el descarte no entra entero`);
  return largo;
}

test('un descarte largo entra como los planos de la rejilla que corta el armado rápido', { skip: omitir, timeout: 300000 }, () => {
  piezasDelDescarte({ foc: 0.65 });
});

// The permissive focus limit (1.149) falls between the discard's focus ratio on the table (over the
// discard alone) and the one the quick rebuild measures again over the stretch the cut measured
// whole (the take's span the discard was cut from); the grid shots of that stretch share its
// ratios. Ratios of each grid shot on its own would not do: 13-18 alone measures above the
// limit. The table judges the grid shots by the stretch's ratios (`rt`), and both take two.
test('un descarte largo entra en sus planos de la rejilla con el ajuste permisivo', { skip: omitir, timeout: 300000 }, () => {
  const largo = piezasDelDescarte(PRESETS.permisivo);
  const limite = umbral(PRESETS.permisivo.foc);
  assert.ok(largo.r.foc > limite && largo.rt?.[1] <= limite, `el enfoque del descarte ${largo.r.foc}, el de su tramo ${largo.rt?.[1]}`);
});

// The same take gives no shot at the recommended controls: the cut places its last chance. A looser
// focus lets its own discards in, and the rebuild rescues it no more: the table lets the last
// chance go too, and keeps the other camera's shots.
test('la última oportunidad de una toma sale cuando entra otro plano suyo', { skip: omitir, timeout: 300000 }, () => {
  const p = borrosa();
  const base = reconstruir(PRESETS.recomendado, p, true);
  const ultima = base.planos.find((q) => q.uo === true);
  assert.ok(ultima?.e, 'el corte recomendado da a la toma borrosa su última oportunidad');
  const k = { ...PRESETS.recomendado, foc: 0.65 };
  const mesa = fragmentosDelCorte(base, decidirCorteRapido(base, migrar(k), new Map()));
  const rehecha = reconstruir(k, p);
  const suyos = (m, ids) => ids.filter((id) => m.planos.some((q) => q.a === ultima.a && (q.id === id || q.pz?.some((z) => z.id === id))));
  assert.ok(!rehecha.planos.some((q) => q.e && q.uo === true), 'el armado no rescata una toma que da planos');
  assert.ok(suyos(rehecha, elegidos(rehecha)).length, 'el armado toma planos de la toma');
  assert.ok(!mesa.includes(ultima.id), 'la mesa suelta la última oportunidad');
  assert.ok(suyos(base, mesa).length, 'la mesa deja entrar planos de la toma');
  const otros = (m, ids) => ids.filter((id) => m.planos.some((q) => q.a !== ultima.a && q.id === id)).sort();
  assert.deepEqual(otros(base, mesa), otros(rehecha, elegidos(rehecha)));
});

// While no other row of the take gets in, the quick rebuild rescues it again with the span the cut
// it replaces rescued it with (0.339-5.339), not with the take's best row (the discard
// 5.339-19.939, of a higher score): the table keeps the last chance it has, and gives it back as
// the take's floor once stricter controls let it go too.
test('la última oportunidad de una toma se queda mientras no entra otro plano suyo', { skip: omitir, timeout: 300000 }, () => {
  const p = borrosa();
  assert.deepEqual(desacuerdos(p, reconstruir(PRESETS.recomendado, p, true), [{ mov: 0.65 }, PRESETS.estricto]), []);
});

// The maximum length takes no part in the table's decision: the engine trims longer shots to their
// best part when it builds again, and the table takes that revision as any other.
test('la duración máxima no mueve la decisión de la mesa', { skip: omitir, timeout: 300000 }, () => {
  const base = reconstruir(PRESETS.recomendado);
  const elegidos = base.planos.filter((p) => p.e).map((p) => p.id).sort();
  for (const cont of [0, 2, -3, -12]) {
    const { el } = decidirCorteRapido(base, migrar({ ...PRESETS.recomendado, cont }), new Map());
    assert.deepEqual(Object.keys(el).filter((id) => el[id]).sort(), elegidos, `cont ${cont}`);
  }
});
