// The viewer's player on the table the engine built (registros/mesa_armada.json), with stand-in
// media elements: sources and reasons, the playhead/clip/microphone mapping, frame steps, the
// timecode, playback driven by the video, cuts, stalls, the ends, thumbnails and the microphone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { validarMesa } from '../mesa/datos.js';
import { ModeloMesa } from '../mesa/modelo.js';
import { prepararLinea, ajustar, lugarEn, totalVista, despacharAtajo, cabezalS } from '../mesa/linea.js';
import { Visor, fuentes, motivo, tiempos, pasoCuadro, textoTc, tramoMic, oidoDe } from '../mesa/reproductor.js';

const armada = () => JSON.parse(readFileSync(fileURLToPath(new URL('registros/mesa_armada.json', import.meta.url)), 'utf8'));
const url = (r) => `/m/${r}`;

function modelo(cambiar = () => {}) {
  const d = armada();
  cambiar(d);
  const m = new ModeloMesa(validarMesa(d));
  m.avisos = [];
  m.toast = (k) => m.avisos.push(k);
  prepararLinea(m);
  ajustar(m, false);
  m.ui.url = url;
  return m;
}

// A media element as far as the player uses it; `listo()` stands for the browser reading the file.
class Medio {
  constructor() {
    this.dataset = {};
    this.muted = true;
    this.paused = true;
    this.currentTime = 0;
    this.readyState = 0;
    this.seeking = false;
    this.videoWidth = 320;
    this.error = null;
    this.fuente = '';
    this.cargadas = [];
    this.oyentes = {};
    this.clases = new Set();
    this.classList = { toggle: (c, on) => (on ? this.clases.add(c) : this.clases.delete(c)), remove: (c) => this.clases.delete(c) };
  }
  set src(v) { this.fuente = v; this.cargadas.push(v); this.readyState = 0; this.currentTime = 0; }
  get src() { return this.fuente; }
  addEventListener(ev, f) { (this.oyentes[ev] ??= []).push(f); }
  removeEventListener(ev, f) { this.oyentes[ev] = (this.oyentes[ev] ?? []).filter((g) => g !== f); }
  emitir(ev) { for (const f of this.oyentes[ev] ?? []) f(); }
  play() { this.paused = false; return Promise.resolve(); }
  pause() { this.paused = true; }
  removeAttribute(k) { if (k === 'src') this.fuente = ''; }
  load() {}
  listo() { this.readyState = 4; this.emitir('loadedmetadata'); }
  fallar(code) { this.error = { code }; this.emitir('error'); }
}

function armar(m) {
  const [v1, v2, img, mic] = [new Medio(), new Medio(), { hidden: true, src: '' }, new Medio()];
  let reloj = 0;
  const visor = new Visor(m, v1, v2, img, mic, { reloj: () => reloj });
  m.ui.visor = visor;
  // One frame: the playing videos advance by dt, then the player steps.
  const paso = (dt = 0.04) => {
    reloj += dt;
    for (const v of [v1, v2, mic]) if (!v.paused && v.readyState >= 3) v.currentTime += dt;
    visor.paso(dt);
  };
  return { visor, v1, v2, img, mic, paso };
}

test('fuentes de un archivo y el motivo cuando no hay video', () => {
  const base = { ruta: '/c/a.mp4', estado: 'listo', proxy: 'proxies/a.mp4', tec: { codec: 'H.264' } };
  const casos = [
    ['copia y cámara H.264', base, [], ['/m/proxies/a.mp4', '/m//c/a.mp4'], 'sinVideo'],
    ['sin copia, cámara H.265', { ...base, proxy: null, tec: { codec: 'H.265' } }, [], ['/m//c/a.mp4'], 'sinVideo'],
    ['sin copia, cámara ProRes', { ...base, proxy: null, tec: { codec: 'ProRes' } }, [], [], 'sinVideo'],
    ['disco desconectado: sólo la copia', { ...base, estado: 'falta' }, [], ['/m/proxies/a.mp4'], 'falta'],
    ['copia rota: queda la cámara', base, ['/m/proxies/a.mp4'], ['/m//c/a.mp4'], 'sinVideo'],
    ['sin copia y la cámara H.264 rota', { ...base, proxy: null }, ['/m//c/a.mp4'], [], 'copia'],
  ];
  for (const [nombre, x, malos, lista, razon] of casos) {
    assert.deepEqual(fuentes(x, url, new Set(malos)), lista, nombre);
    assert.equal(motivo(x, url, new Set(malos)), razon, nombre);
  }
});

test('cabezal, clip y micrófono: la misma cuenta en las dos direcciones', () => {
  const m = modelo((d) => { d.microfonos = [{ a: 1, i: 2, f: 12, ruta: '/mic/z.wav', o: 3.5 }]; });
  const x1 = m.orden.xp[1];
  assert.deepEqual(tiempos(m, x1 + 5), { a: 1, t: 5, d0: x1, mic: { ruta: '/mic/z.wav', t: 8.5 } });
  assert.equal(tiempos(m, x1 + 13).mic, null, 'past the stretch the camera sound is heard');
  assert.equal(tiempos(m, m.orden.xp[0] + 5).mic, null, 'another file has no stretch');
  // The hand alignment's stretch covers its whole file at its position.
  m.alinear = { a: 0, ruta: '/mic/y.wav', pos: -1.25 };
  assert.deepEqual(tiempos(m, m.orden.xp[0] + 5).mic, { ruta: '/mic/y.wav', t: 3.75 });
  assert.equal(tramoMic(m, 1, 5).ruta, '/mic/z.wav');
  // In a sequence the playhead maps through the fragment's place.
  m.vista = 'seleccionados';
  const l = lugarEn(m, 1);
  const p = m.plano(l.clave);
  assert.ok(Math.abs(tiempos(m, 1).t - (p.i + 1)) < 1e-9);
});

test('un paso de cuadro al ritmo del clip, pegado a la grilla de cuadros', () => {
  const casos = [
    // [fps, offset, frames, expected offset]
    [25, 3, 1, 3.04],
    [25, 3.013, 1, 3.04],
    [25, 3.04, -1, 3],
    [29.97, 0, 1, 1 / 29.97],
    [50, 10, 10, 10.2],
    [undefined, 2, 1, 2.04],
  ];
  for (const [fps, off, n, esperado] of casos) {
    const m = modelo((d) => { d.archivos[1].tec.fps = fps; });
    const d0 = m.orden.xp[1];
    const s = pasoCuadro(m, d0 + off, n);
    assert.ok(Math.abs(s - d0 - esperado) < 1e-9, `${fps} fps from ${off} by ${n}: ${s - d0}`);
  }
  const m = modelo();
  assert.equal(pasoCuadro(m, 0, -1), 0, 'never before the start');
  assert.equal(pasoCuadro(m, totalVista(m), 1), totalVista(m), 'never past the end');
});

test('el código de tiempo redondea al cuadro del ritmo del archivo', () => {
  for (const [off, fps, texto] of [[3.04, 25, '00:00:03:01'], [3.059, 25, '00:00:03:01'], [65.5, 30, '00:01:05:15'],
    [3599.99, 25, '01:00:00:00'], [20, 29.97, '00:00:19:29']]) assert.equal(textoTc(off, fps), texto, `${off} @ ${fps}`);
});

test('Espacio reproduce: el video manda el cabezal; L duplica la velocidad; K para', () => {
  const m = modelo();
  const { visor, v1, paso } = armar(m);
  m.cabezal = 2;
  paso();
  despacharAtajo(m, { code: 'Space', key: ' ' });
  assert.equal(m.ui.vel, 1);
  paso();
  assert.deepEqual(v1.cargadas, ['/m/proxies/33aef5cba4c0447c.mp4'], 'the viewer copy is loaded');
  assert.equal(cabezalS(m), 2, 'the playhead waits for the video');
  v1.listo();
  assert.equal(v1.currentTime, 2);
  assert.equal(v1.paused, false);
  for (let k = 0; k < 25; k++) paso();
  assert.ok(Math.abs(cabezalS(m) - 3) < 1e-6, `after 1 s of video: ${cabezalS(m)}`);
  assert.ok(v1.clases.has('ver'));
  // L from 1 doubles: the videos pause and the playhead moves twice as fast.
  despacharAtajo(m, { code: 'KeyL', key: 'l' });
  assert.equal(m.ui.vel, 2);
  const antes = cabezalS(m);
  for (let k = 0; k < 10; k++) paso();
  assert.ok(Math.abs(cabezalS(m) - antes - 0.8) < 1e-6, `${cabezalS(m) - antes}`);
  assert.equal(v1.paused, true);
  despacharAtajo(m, { code: 'KeyK', key: 'k' });
  assert.equal(m.ui.vel, 0);
  assert.equal(visor.reproduciendo, false);
});

test('un corte precargado pasa al otro video sin cargar de nuevo; un video trabado 2 s deja correr el reloj', () => {
  const m = modelo();
  m.vista = 'seleccionados';
  const { visor, v1, v2, paso } = armar(m);
  // The first cut between fragments of two different files.
  let corte = null;
  for (let s = 0.05; s < totalVista(m) && corte === null; s += 0.05) {
    const a = lugarEn(m, s - 0.05);
    const b = lugarEn(m, s);
    if (a && b && a.clave !== b.clave && a.a !== b.a) corte = a.fin;
  }
  assert.ok(corte !== null);
  m.cabezal = corte - 1;
  visor.play();
  paso();
  v1.listo();
  paso();
  assert.equal(v2.cargadas.length, 1, 'the next stretch is preloaded within 1.5 s of the cut');
  v2.listo();
  const siguiente = lugarEn(m, corte + 0.02);
  assert.equal(v2.dataset.clave, siguiente.clave);
  assert.equal(v2.paused, true);
  for (let k = 0; k < 30 && visor.act === 0; k++) paso();
  assert.equal(visor.act, 1, 'the preloaded video takes over');
  assert.equal(v2.paused, false);
  assert.equal(v1.paused, true, 'the first file is not heard past the cut');
  assert.ok(v2.clases.has('ver') && !v1.clases.has('ver'));
  assert.equal(v2.cargadas.length, 1, 'nothing loaded again at the cut');
  assert.ok(cabezalS(m) > corte);

  // A video that never gets ready: the playhead waits, then after 2 s follows the clock.
  const m2 = modelo();
  const j = armar(m2);
  m2.cabezal = 5;
  j.visor.play();
  for (let k = 0; k < 40; k++) j.paso(0.04);
  assert.equal(cabezalS(m2), 5);
  for (let k = 0; k < 20; k++) j.paso(0.04);
  assert.ok(cabezalS(m2) > 5.3, `${cabezalS(m2)}`);
});

test('al pasar el final de la vista el cabezal queda en el total y se detiene', () => {
  const m = modelo();
  const { visor, paso } = armar(m);
  m.cabezal = totalVista(m) - 0.1;
  despacharAtajo(m, { code: 'KeyL', key: 'l' });
  despacharAtajo(m, { code: 'KeyL', key: 'l' });
  for (let k = 0; k < 5; k++) paso();
  assert.equal(cabezalS(m), totalVista(m));
  assert.equal(visor.reproduciendo, false);
  // J backwards from near the start stops at 0.
  m.cabezal = 0.05;
  despacharAtajo(m, { code: 'KeyJ', key: 'j' });
  for (let k = 0; k < 5; k++) paso();
  assert.equal(cabezalS(m), 0);
  assert.equal(m.ui.vel, 0);
});

test('← y → mueven un cuadro del clip y muestran ese cuadro', () => {
  const m = modelo();
  const { v1, paso } = armar(m);
  const d0 = m.orden.xp[1];
  m.cabezal = d0 + 4;
  paso();
  v1.listo();
  despacharAtajo(m, { code: 'ArrowRight', key: 'ArrowRight' });
  assert.ok(Math.abs(cabezalS(m) - d0 - 4.04) < 1e-9);
  assert.ok(Math.abs(v1.currentTime - 4.04) < 1e-9, `the video seeks to the frame: ${v1.currentTime}`);
  despacharAtajo(m, { code: 'ArrowLeft', key: 'ArrowLeft' });
  despacharAtajo(m, { code: 'ArrowLeft', key: 'ArrowLeft' });
  assert.ok(Math.abs(cabezalS(m) - d0 - 3.96) < 1e-9);
  assert.ok(Math.abs(v1.currentTime - 3.96) < 1e-9);
});

test('sin video que se pueda ver: miniatura con "sinVideo"; la cámara H.264 rota sin copia: "copia"', () => {
  const m = modelo((d) => {
    d.archivos[1].proxy = null;
    d.archivos[1].tec.codec = 'ProRes';
    d.archivos[2].proxy = null;
    d.planos.filter((p) => p.a === 1 || p.a === 2).forEach((p) => { p.m = `miniaturas/${p.id}.jpg`; });
  });
  const { v1, img, paso } = armar(m);
  m.cabezal = m.orden.xp[1] + 7;
  paso();
  assert.equal(m.ui.aviso, 'sinVideo');
  assert.equal(img.hidden, false);
  const p = m.datos.planos.find((q) => q.a === 1 && q.i <= 7 && 7 <= q.f) ?? m.datos.planos.find((q) => q.a === 1);
  assert.equal(img.src, `/m/miniaturas/${p.id}.jpg`);
  assert.equal(v1.dataset.sin, '1');
  assert.ok(!v1.clases.has('ver'));
  // File 2 plays its H.264 camera file until it fails to decode.
  m.cabezal = m.orden.xp[2] + 3;
  paso();
  assert.equal(m.ui.aviso, null);
  assert.deepEqual(v1.cargadas, [`/m/${m.datos.archivos[2].ruta}`]);
  v1.fallar(4);
  assert.equal(m.ui.aviso, 'copia');
  m.cabezal = m.orden.xp[2] + 4;
  paso();
  assert.equal(v1.cargadas.length, 1, 'a failed source is not tried again');
});

test('el micrófono suena en lugar de la cámara y sigue al video; si falla vuelve la cámara', () => {
  const m = modelo((d) => { d.microfonos = [{ a: 0, i: 0, f: 20, ruta: '/mic/z.wav', o: 3 }]; });
  const { visor, v1, mic, paso } = armar(m);
  visor.mudo = false;
  m.cabezal = 2;
  visor.play();
  paso();
  v1.listo();
  paso();
  assert.equal(m.ui.oido, 'mic');
  assert.equal(v1.muted, true, 'the camera sound is replaced');
  assert.equal(mic.muted, false);
  assert.equal(mic.src, '/m//mic/z.wav');
  assert.ok(Math.abs(mic.currentTime - (v1.currentTime + 3 + 0.8)) < 1e-6, `loaded with the lead: ${mic.currentTime}`);
  assert.equal(mic.paused, false);
  mic.fallar(4);
  paso();
  assert.equal(m.ui.oido, 'camara');
  assert.equal(v1.muted, false, 'the camera is heard again');
  assert.equal(mic.paused, true);
});

test('al mouse: el cuadro bajo el puntero, y tras 0,12 s quieto suena hasta el fin de su tramo', () => {
  const m = modelo();
  const { visor, v1, paso } = armar(m);
  paso();
  visor.mudo = false;
  visor.skimming(true);
  assert.deepEqual(m.avisos, ['skimOn']);
  m.vista = 'seleccionados';
  const l = lugarEn(m, 1);
  visor.skimEn(l.fin - 0.3, undefined, m.plano(l.clave));
  v1.listo();
  assert.ok(Math.abs(v1.currentTime - (l.fin - 0.3 - l.d0)) < 1e-9);
  assert.equal(m.ui.info.id, l.clave);
  paso(0.1);
  assert.equal(v1.paused, true);
  paso(0.04);
  assert.equal(v1.paused, false, 'resting 0.12 s plays the sound');
  for (let k = 0; k < 10; k++) paso(0.04);
  assert.equal(v1.paused, true, 'it stops at the end of the stretch');
  visor.skimming(false);
  assert.deepEqual(m.avisos, ['skimOn', 'skimOff']);
});

test('lo que se escucha según el micrófono, el enlace a mano y el discurso', () => {
  const m = modelo();
  const p = m.datos.planos[0];
  const casos = [
    // [ui.oido, link mode of the clip, open alignment's clip, speech fragment, expected]
    ['mic', null, null, false, 'mic'],
    ['mic', 'a mano', null, false, 'mano'],
    ['mic', 'a mano', p.a, false, 'mic'],
    ['mic', 'auto', null, false, 'mic'],
    ['camara', 'a mano', null, true, 'camara'],
    [null, null, null, true, 'propia'],
    [null, null, null, false, null],
  ];
  for (const [oido, modo, alineado, h, esperado] of casos) {
    m.ui.oido = oido;
    m.enlaceDe = (a) => (a === p.a ? modo : null);
    m.alinear = alineado === null ? null : { a: alineado, ruta: '/a.wav', pos: 0 };
    assert.equal(oidoDe(m, { ...p, h }), esperado, JSON.stringify({ oido, modo, alineado, h }));
  }
  assert.equal(oidoDe(m, null), null);
});

test('al mouse en Hora real, la pista de otra cámara muestra el archivo de esa cámara', () => {
  const m = modelo();
  m.vista = 'hora';
  const { visor, v1, paso } = armar(m);
  paso();
  visor.skimming(true);
  const s = 12;
  const propios = (c) => m.datos.archivos.map((x, a) => ({ x, a })).filter(({ x, a }) => x.c === c && m.orden.xr[a] <= s && s < m.orden.xr[a] + x.d);
  const [[deA], [deB]] = [propios(0), propios(1)];
  assert.ok(deA && deB, 'both cameras film second 12');
  visor.skimEn(s, 0);
  assert.equal(Number(v1.dataset.a), deA.a);
  visor.skimEn(s, 1);
  assert.equal(Number(v1.dataset.a), deB.a);
  assert.equal(v1.dataset.off, String(s - m.orden.xr[deB.a]));
  // A fragment under the pointer decides the camera.
  const p = m.datos.planos.find((q) => q.a === deA.a && m.orden.xr[q.a] + q.i <= s && s < m.orden.xr[q.a] + q.f);
  assert.ok(p);
  visor.skimEn(s, 1, p);
  assert.equal(Number(v1.dataset.a), deA.a);
});
