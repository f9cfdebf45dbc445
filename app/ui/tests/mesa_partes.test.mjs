// A long discard the controls let in as some of its grid pieces, on a table the engine built: the
// timeline draws the pieces that are in as the cut's fragments and the rest of the discard as out,
// the cut's sequence lays the pieces one after another and plays them, and the counts and lengths
// count the pieces.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { result_of_events } from '../src/motor.js';
import { validarMesa, migrar } from '../mesa/datos.js';
import { ModeloMesa } from '../mesa/modelo.js';
import { PRESETS, fragmentosDelCorte } from '../mesa/controles.js';
import { ajustar, cambiarVista, cabezalS, golpe, lugarEn, xDe, COL } from '../mesa/linea.js';
import { enRectangulo } from '../mesa/gestos.js';
import { LienzoMesa, colorCam, textoTip, GRIS, GRIS_CLARO } from '../mesa/lienzo.js';
import { segundosConDecimal } from '../mesa/horas.js';
import { resumenDelCorte, cuentaPartes } from '../mesa/partes.js';

const config = fs.existsSync('prueba.json') ? JSON.parse(fs.readFileSync('prueba.json', 'utf8')) : null;
const omitir = config ? false : 'sin prueba.json: corre desde la carpeta de la interfaz de la compilación';
const ruvo = () => path.join(config.recursos, 'motor', 'ruvo');
const TOL = 1e-6;
let tmp = null;
let mesa = null;

const correr = (args) =>
  result_of_events(execFileSync(ruvo(), args, { encoding: 'utf8', maxBuffer: 1 << 28 }).split('\n').filter(Boolean).map((l) => JSON.parse(l)));

// Two cameras on a fixed clock (the grid lies on the day clock): a 40 s take a little out of focus
// and dull, which the cut leaves out but for its start in one discard cut into five grid pieces, and
// a sharp take later.
before(() => {
  if (!config) return;
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'quelmora-partes-'));
  const ahora = 1800000000;
  for (const [carpeta, n, fuente, despues, largo, filtro] of [
    ['cam2', 'c.mp4', 'smptebars', 1, 40, 'gblur=sigma=0.6'], ['cam', 'a.mp4', 'testsrc', 51, 20, null]]) {
    fs.mkdirSync(path.join(tmp, carpeta), { recursive: true });
    const archivo = path.join(tmp, carpeta, n);
    execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-f', 'lavfi', '-i', `${fuente}=size=320x180:rate=25:duration=${largo}`,
      ...(filtro ? ['-vf', filtro] : []), '-c:v', 'libx264', '-pix_fmt', 'yuv420p', archivo]);
    fs.utimesSync(archivo, ahora + despues, ahora + despues);
  }
  const p = path.join(tmp, 'p');
  execFileSync(ruvo(), ['crear', '--proyecto', p, '--nombre', 'Piezas', '--camara', `A=${path.join(tmp, 'cam')}`,
    '--camara', `B=${path.join(tmp, 'cam2')}`, '--sin-discursos', '--sin-transcribir'], { stdio: 'ignore' });
  execFileSync(ruvo(), ['analizar', '--proyecto', p], { stdio: 'ignore' });
  execFileSync(ruvo(), ['armar', '--proyecto', p], { stdio: 'ignore' });
  mesa = correr(['mesa', '--proyecto', p]);
});

after(() => {
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
});

// Looser focus and interest let the discard in; two shots a video lets in two of its pieces.
const FLOJO = { ...PRESETS.recomendado, foc: 0.65, exi: 0.65, frag: 1 };

// A canvas that keeps every filled box: { x, y, w, h, color }, and the texts written.
function lienzoQueGuarda() {
  const cajas = [];
  const textos = [];
  let camino = [];
  const g = {
    fillStyle: '', strokeStyle: '', globalAlpha: 1, font: '', lineWidth: 1, textAlign: 'left',
    setTransform() {}, save() {}, restore() {}, clip() {}, stroke() {}, moveTo() {}, lineTo() {}, arc() {}, ellipse() {},
    setLineDash() {}, strokeRect() {}, closePath() {}, drawImage() {},
    measureText: (t) => ({ width: String(t).length * 6 }),
    fillText(t) { textos.push(String(t)); },
    beginPath() { camino = []; },
    rect(x, y, w, h) { camino.push([x, y, w, h]); },
    roundRect(x, y, w, h) { camino.push([x, y, w, h]); },
    fill() { for (const [x, y, w, h] of camino) cajas.push({ x, y, w, h, color: g.fillStyle }); },
    fillRect(x, y, w, h) { cajas.push({ x, y, w, h, color: g.fillStyle }); },
  };
  const canvas = { width: 0, height: 0, getContext: () => g, getBoundingClientRect: () => ({ width: 1400, height: 410 }) };
  return { canvas, cajas, textos };
}

async function mesaDibujada(k) {
  const { default: es } = await import('../src/textos/es.js');
  const m = new ModeloMesa(validarMesa(structuredClone(mesa)));
  m.toast = () => {};
  m.aj = migrar(k);
  m.recalcular();
  const hoja = lienzoQueGuarda();
  const l = new LienzoMesa(m, hoja.canvas, null, { t: es });
  l.tam();
  ajustar(m, false);
  let t = 0;
  // Draws until everything stands still, then once more into a clean record.
  const cuadro = () => {
    for (let n = 0; n < 400; n++) l.paso((t += 16));
    hoja.cajas.length = 0;
    hoja.textos.length = 0;
    l.marcar();
    l.paso((t += 16));
  };
  cuadro();
  return { m, hoja, cuadro, l, es };
}

// The fragment boxes drawn for file a, as spans in seconds of the file: in the cut (camera colour)
// and out (grey), by start.
function tramosDe(m, cajas, a, inicio) {
  const c = m.datos.archivos[a].c;
  const cajasDe = (colores) => cajas.filter((b) => colores.includes(b.color) && b.h > 10 && b.x >= COL - 1)
    .map((b) => [(b.x - COL) / m.pxs + m.t0 - inicio, (b.x + b.w - COL) / m.pxs + m.t0 - inicio])
    .filter(([i, f]) => f > -TOL && i < m.datos.archivos[a].d + TOL)
    .sort((x, y) => x[0] - y[0]);
  return { dentro: cajasDe([colorCam(c)]), fuera: cajasDe([GRIS, GRIS_CLARO]) };
}

const redondear = (tramos) => tramos.map(([i, f]) => [Math.round(i * 100) / 100, Math.round(f * 100) / 100]);

// The long discard, its pieces the loose controls let in, and the table's decision.
function descarte(m) {
  const largo = m.datos.planos.find((p) => Array.isArray(p.pz) && p.pz.length >= 3);
  assert.ok(largo, 'la mesa tiene un descarte largo cortado en la rejilla');
  assert.equal(largo.e, false);
  const dentro = largo.pz.filter((z) => m.dec.trozos[z.id] === true);
  return { largo, dentro };
}

test('en la secuencia completa un descarte largo muestra dentro solo sus piezas que entran', { skip: omitir, timeout: 300000 }, async () => {
  const { m, hoja } = await mesaDibujada(FLOJO);
  const { largo, dentro } = descarte(m);
  assert.ok(dentro.length >= 1 && dentro.length < largo.pz.length, `entran ${dentro.length} de ${largo.pz.length} piezas`);
  assert.ok(m.dec.el[largo.id], 'el descarte entra por sus piezas');
  const a = largo.a;
  const { dentro: vistos, fuera } = tramosDe(m, hoja.cajas, a, m.orden.xp[a]);
  // The other rows of its file drawn as before; the discard's span holds its pieces in and the rest out.
  const enSpan = ([i, f]) => i >= largo.i - 0.01 && f <= largo.f + 0.01;
  assert.deepEqual(redondear(vistos.filter(enSpan)), redondear(dentro.map((z) => [z.i, z.f])));
  const huecos = [];
  let t = largo.i;
  for (const z of dentro) {
    if (z.i > t) huecos.push([t, z.i]);
    t = z.f;
  }
  if (largo.f > t) huecos.push([t, largo.f]);
  assert.deepEqual(redondear(fuera.filter(enSpan)), redondear(huecos));
  // Nothing in the cut's colour wider than a piece over the discard.
  assert.ok(!vistos.some(([i, f]) => i < largo.i + 0.01 && f > largo.f - 0.01), 'el descarte no se ve entero dentro');
  // The track titles count the cut's fragments and the ones out as drawn.
  const { n } = resumenDelCorte(m.datos.planos, m.dec);
  assert.equal(n, fragmentosDelCorte(m.datos, m.dec).length);
  assert.ok(hoja.textos.includes(`${n} fragmentos`), hoja.textos.join(' | '));
  const { fuera: nFuera } = cuentaPartes(m.datos.planos, m.dec);
  assert.ok(hoja.textos.includes(`${nFuera} fragmentos`), hoja.textos.join(' | '));
});

test('en la hora real las piezas quedan en su lugar y los tramos entre ellas en la pista de su cámara fuera', { skip: omitir, timeout: 300000 }, async () => {
  const { m, hoja, cuadro, l } = await mesaDibujada(FLOJO);
  const { largo, dentro } = descarte(m);
  cambiarVista(m, 'hora');
  ajustar(m, false);
  cuadro();
  const enSpan = ([i, f]) => i >= largo.i - 0.01 && f <= largo.f + 0.01;
  const { dentro: vistos, fuera } = tramosDe(m, hoja.cajas, largo.a, m.orden.xr[largo.a]);
  assert.deepEqual(redondear(vistos.filter(enSpan)), redondear(dentro.map((z) => [z.i, z.f])));
  assert.ok(fuera.filter(enSpan).length >= 1);
  // The pieces on the camera's track of the cut, the stretches just under them, on its track out.
  const pieza = l.cajaDe(dentro[0].id);
  const otro = m.datos.planos.find((p) => m.datos.archivos[p.a].c === m.datos.archivos[largo.a].c && !m.dec.el[p.id] && l.cajaDe(p.id));
  const bajo = hoja.cajas.filter((b) => (b.color === GRIS || b.color === GRIS_CLARO) && b.h > 10 && b.x >= COL - 1 &&
    enSpan([(b.x - COL) / m.pxs + m.t0 - m.orden.xr[largo.a], (b.x + b.w - COL) / m.pxs + m.t0 - m.orden.xr[largo.a]]));
  for (const b of bajo) {
    assert.ok(b.y > pieza.y, `tramo en ${b.y}, pieza en ${pieza.y}`);
    if (otro) assert.ok(Math.abs(b.y + b.h - (l.cajaDe(otro.id).y + l.cajaDe(otro.id).h)) < 0.5);
  }
});

test('en la secuencia de seleccionados las piezas van una tras otra y se reproducen ellas', { skip: omitir, timeout: 300000 }, async () => {
  const { m, hoja, cuadro } = await mesaDibujada(FLOJO);
  const { largo, dentro } = descarte(m);
  cambiarVista(m, 'seleccionados');
  ajustar(m, false);
  cuadro();
  const x0 = m.dec.selX[largo.id];
  const { dentro: vistos } = tramosDe(m, hoja.cajas, largo.a, 0);
  // In this view boxes lie on the cut's clock: the pieces back to back from the discard's place.
  let s = x0;
  const esperados = dentro.map((z) => [s, (s += z.f - z.i)]);
  assert.deepEqual(redondear(vistos.filter(([i]) => i >= x0 - 0.01 && i < s - 0.01)), redondear(esperados));
  // No box of the cut overlaps another one: what the sequence shows is what the cut lasts.
  const todas = hoja.cajas.filter((b) => b.h > 10 && b.x >= COL - 1 && m.datos.camaras.some((_, c) => b.color === colorCam(c)))
    .sort((x, y) => x.x - y.x);
  for (let n = 1; n < todas.length; n++) assert.ok(todas[n - 1].x + todas[n - 1].w <= todas[n].x + 0.5, `cajas ${n - 1} y ${n} se pisan`);
  const ultima = todas[todas.length - 1];
  assert.ok(Math.abs(ultima.x + ultima.w - xDe(m, m.dec.corteTotal)) < 0.5, 'la secuencia termina con el corte');
  // The player plays each piece at its own time in the file, not the discard straight on.
  for (const [j, z] of dentro.entries()) {
    const l = lugarEn(m, esperados[j][0] + 1);
    assert.equal(l.a, largo.a);
    assert.ok(Math.abs(l.off - (z.i + 1)) < 1e-6, `pieza ${j}: ${l.off} en lugar de ${z.i + 1}`);
  }
  // The cut's length and count, as the header gives them.
  const { n, largo: segundos } = resumenDelCorte(m.datos.planos, m.dec);
  assert.equal(n, fragmentosDelCorte(m.datos, m.dec).length);
  assert.ok(Math.abs(segundos - m.dec.corteTotal) < 1e-6, `${segundos} s contra ${m.dec.corteTotal} s`);
});

test('con los controles del armado el descarte se dibuja entero fuera, como siempre', { skip: omitir, timeout: 300000 }, async () => {
  const { m, hoja } = await mesaDibujada(PRESETS.recomendado);
  const largo = m.datos.planos.find((p) => Array.isArray(p.pz) && p.pz.length >= 3);
  assert.ok(!m.dec.el[largo.id]);
  const { dentro: vistos, fuera } = tramosDe(m, hoja.cajas, largo.a, m.orden.xp[largo.a]);
  assert.deepEqual(redondear(fuera.filter(([i, f]) => i >= largo.i - 0.01 && f <= largo.f + 0.01)), redondear([[largo.i, largo.f]]));
  assert.ok(!vistos.some(([i, f]) => f > largo.i + 0.01 && i < largo.f - 0.01));
  assert.equal(resumenDelCorte(m.datos.planos, m.dec).n, m.dec.conteo);
});

test('los golpes, el rectángulo y el aviso van por las piezas que entran', { skip: omitir, timeout: 300000 }, async () => {
  const { m, hoja, l, es } = await mesaDibujada(FLOJO);
  const { largo, dentro } = descarte(m);
  const inicio = m.orden.xp[largo.a];
  const enSpan = ([i, f]) => i >= largo.i - 0.01 && f <= largo.f + 0.01;
  const { fuera } = tramosDe(m, hoja.cajas, largo.a, inicio);
  const hueco = fuera.filter(enSpan).sort((x, y) => (y[1] - y[0]) - (x[1] - x[0]))[0];
  assert.ok(hueco, 'un tramo fuera entre las piezas');
  const pieza = l.cajaDe(dentro[0].id);
  const medio = (b) => [b.x + b.w / 2, b.y + b.h / 2];
  const xHueco = xDe(m, inicio + (hueco[0] + hueco[1]) / 2);
  const caja = (x, y) => ({ x0: x - 2, x1: x + 2, y0: y - 2, y1: y + 2 });
  // A piece selects the discard; over a stretch the track of the cut is empty, the track out holds it.
  assert.equal(golpe(m, ...medio(pieza))?.id, largo.id);
  assert.notEqual(golpe(m, xHueco, pieza.y + pieza.h / 2)?.id, largo.id);
  const bajo = hoja.cajas.find((b) => b.color === GRIS && b.x <= xHueco && xHueco <= b.x + b.w && b.h > 10);
  assert.equal(golpe(m, xHueco, bajo.y + bajo.h / 2)?.id, largo.id);
  assert.ok(enRectangulo(m, caja(...medio(pieza))).includes(largo.id));
  assert.ok(!enRectangulo(m, caja(xHueco, pieza.y + pieza.h / 2)).includes(largo.id));
  // The tip gives the seconds of the pieces in, not the discard's.
  const suma = dentro.reduce((s, z) => s + z.f - z.i, 0);
  assert.ok(Math.abs(suma - (largo.f - largo.i)) > 0.1);
  const { filas } = textoTip(m, largo, es);
  assert.deepEqual(filas[2], [es.mesa.lienzo.tip.duracion, segundosConDecimal(suma, 'es')]);
});

test('al pasar a la secuencia de seleccionados el cabezal sigue en la pieza que tenía debajo', { skip: omitir, timeout: 300000 }, async () => {
  const { m } = await mesaDibujada(FLOJO);
  const { largo, dentro } = descarte(m);
  assert.ok(dentro.length >= 2);
  const inicio = m.orden.xp[largo.a];
  const primera = dentro[0].f - dentro[0].i;
  // [time in the file, seconds of the cut from the discard's place]
  const casos = [
    [dentro[1].i + 0.5, primera + 0.5],
    [dentro[0].i + 0.25, 0.25],
    // between two pieces: the start of the next one
    ...(dentro[1].i - dentro[0].f > 0.5 ? [[(dentro[0].f + dentro[1].i) / 2, primera]] : []),
  ];
  for (const [off, esperado] of casos) {
    cambiarVista(m, 'completa');
    m.cabezal = inicio + off;
    cambiarVista(m, 'seleccionados');
    const s = cabezalS(m);
    assert.ok(Math.abs(s - (m.dec.selX[largo.id] + esperado)) < 1e-6, `${off}: ${s} en lugar de ${m.dec.selX[largo.id] + esperado}`);
  }
});
