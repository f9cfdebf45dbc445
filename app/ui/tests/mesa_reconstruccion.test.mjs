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
import { PRESETS, fragmentosDelCorte, umbral } from '../mesa/controles.js';

const config = fs.existsSync('prueba.json') ? JSON.parse(fs.readFileSync('prueba.json', 'utf8')) : null;
const omitir = config ? false : 'sin prueba.json: corre desde la carpeta de la interfaz de la compilación';
const ruvo = () => path.join(config.recursos, 'motor', 'ruvo');
let tmp = null;
let dir = null;
let sobrante = null;

const correr = (args) =>
  result_of_events(execFileSync(ruvo(), args, { encoding: 'utf8', maxBuffer: 1 << 28 }).split('\n').filter(Boolean).map((l) => JSON.parse(l)));

// Writes the controls and builds again as the table's write queue does; `desde_cero`: a whole build
// first, so that the quick one replaces a cut of these controls alone.
function reconstruir(k, proyecto = dir, desde_cero = false) {
  const args = ['ajustes', '--proyecto', proyecto];
  for (const x of ['mov', 'foc', 'luz', 'exi', 'dur', 'frag', 'cont']) args.push(`--${x}`, String(k[x]));
  correr(args);
  if (desde_cero) execFileSync(ruvo(), ['armar', '--proyecto', proyecto], { stdio: 'ignore' });
  execFileSync(ruvo(), ['armar', '--proyecto', proyecto, '--rapido'], { stdio: 'ignore' });
  return correr(['mesa', '--proyecto', proyecto]);
}

// A fragment by file and span: a row, or a grid piece of one.
const nombre = (mesa, id) => {
  const p = mesa.planos.find((q) => q.id === id || q.pz?.some((z) => z.id === id));
  const z = p.id === id ? p : p.pz.find((x) => x.id === id);
  const a = mesa.archivos[p.a];
  return `${path.basename(String(a?.nombre ?? a?.ruta ?? p.a))} ${z.i}-${z.f}${z === p ? '' : ' (pieza)'}`;
};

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

// Every control of the table's header, each at more than one value, alone and with the per-video
// limit, and the presets. The looser movement values reach the shots the cut left out because
// another camera already shows their moment.
const AJUSTES = [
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

const elegidos = (m) => m.planos.filter((p) => p.e).map((p) => p.id).sort();

// The fragments only one side has, by name: a cut of thirty shots reads at a glance.
function diferencia(mesa, motor, nMesa, nMotor) {
  const soloMesa = mesa.filter((id) => !motor.includes(id));
  const soloMotor = motor.filter((id) => !mesa.includes(id));
  return soloMesa.length || soloMotor.length ? `solo la mesa [${soloMesa.map(nMesa)}] solo el motor [${soloMotor.map(nMotor)}]` : null;
}

// Per setting of `ajustes`, on `proyecto`: `fallas`, where the table decided on `base` and the
// rebuild with that setting choose other fragments; `propias`, where the rebuilt table decided on
// with the setting it was built with differs from the fragments the engine marks in it.
function comparar(proyecto, base, ajustes = AJUSTES) {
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
const desacuerdos = (proyecto, base, ajustes = AJUSTES) => comparar(proyecto, base, ajustes).fallas;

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

// The sample event of the demo, made by the project's own generator: thirteen minutes of a day on
// two cameras and a recorder, analysed once and rebuilt with every setting of the grid.
const generador = () => config.generador;
const sinGenerador = omitir || (fs.existsSync(generador() ?? '') ? false : 'sin generar_medios: compílalo con el motor');
let muestraHecha = null;
function muestra() {
  if (muestraHecha) return muestraHecha;
  const ev = path.join(tmp, 'muestra');
  execFileSync(generador(), ['--dia', '780', '--fps', '5', ev], { stdio: 'ignore' });
  const p = path.join(tmp, 'muestra-p');
  execFileSync(ruvo(), ['crear', '--proyecto', p, '--nombre', 'Evento de muestra', '--camara', `Cámara A=${path.join(ev, 'Camara1')}`,
    '--camara', `Cámara B=${path.join(ev, 'Camara2')}`, '--audio', path.join(ev, 'Audio'), '--sin-transcribir'], { stdio: 'ignore' });
  execFileSync(ruvo(), ['analizar', '--proyecto', p], { stdio: 'ignore' });
  const base = reconstruir(PRESETS.recomendado, p, true);
  assert.ok(elegidos(base).length >= 10, 'el corte recomendado del evento de muestra tiene planos');
  return (muestraHecha = comparar(p, base));
}

// What the user sees once a rebuild arrives: the table it publishes, decided on with the controls
// it was built with, gives the engine's own cut, on every setting of the grid.
test('en el evento de muestra cada mesa rehecha decide el corte que marca el armado', { skip: sinGenerador, timeout: 600000 }, () => {
  assert.deepEqual(muestra().propias, []);
});

// Before it arrives: the looser focus and the permissive preset let in windows the cut left out; the
// rebuild then chooses its take's stretch again around them (B0002 178.4-189 comes back as
// 178.4-190.4, a window inside a row the table holds for hand only) and lays the grid over it; a
// stricter interest drops a scene whose shot covered another scene's stretch, and that scene's own
// shot takes the span. The table does not see those windows, so this stays a to-do until it does.
// (No take of the event gets a last chance: that rule takes no part here.)
test('en el evento de muestra la mesa decide lo que el armado rápido al mover un control', {
  skip: sinGenerador, timeout: 600000,
  todo: 'la mesa aún no vuelve a elegir el tramo de una toma alrededor de una ventana que entra',
}, () => {
  assert.deepEqual(muestra().fallas, []);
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
