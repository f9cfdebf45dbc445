// The timeline renderer's rules without a canvas: ruler steps, camera names, seen fragments,
// fade-in schedule, glow, the frame loop converging and an idle table not redrawing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { validarMesa } from '../mesa/datos.js';
import { ModeloMesa } from '../mesa/modelo.js';
import { posicion, cambiarVista, ajustar, anchoUtil } from '../mesa/linea.js';
import {
  LienzoMesa, pasoRegla, nombreCamara, sumarVisto, programarAparicion, pasoBrillo, restaurarVistos, guardarVistos,
  codigoTiempo, textoSobreCam, vistosDelCorte, textoTip, textoPincel, bandaSonido, discursoPendiente, pulso,
} from '../mesa/lienzo.js';

const armada = () => JSON.parse(readFileSync(fileURLToPath(new URL('registros/mesa_armada.json', import.meta.url)), 'utf8'));
const modelo = () => {
  const m = new ModeloMesa(validarMesa(armada()));
  m.toast = () => {};
  return m;
};

test('paso de la regla', () => {
  for (const [pxs, paso] of [[20, 5], [1, 120], [80, 1], [0.01, 3600], [0.0001, 3600], [16, 5], [15.9, 10]])
    assert.equal(pasoRegla(pxs), paso, `${pxs} px/s`);
});

test('nombre de cámara con y sin modelo', () => {
  const casos = [
    [{ nombre: 'Camera B', modelo: 'FX3' }, 1, 'FX3'],
    [{ nombre: 'Novia', modelo: 'FX3' }, 0, 'FX3 · Novia'],
    [{ nombre: 'B', modelo: null }, 1, 'Cámara B'],
    [{ nombre: 'videos', modelo: 'GH5' }, 2, 'GH5'],
    [{ nombre: 'FX3 novia', modelo: 'FX3' }, 0, 'FX3 novia'],
    [{ nombre: 'Novia' }, 0, 'Novia'],
  ];
  for (const [cam, c, nombre] of casos) assert.equal(nombreCamara(cam, c), nombre, JSON.stringify(cam));
  assert.equal(nombreCamara({ nombre: 'Cámara A' }, 0, 'en'), 'Camera A');
  assert.deepEqual([0, 1, 7, 11, 17].map(textoSobreCam), ['#141006', '#fff', '#fff', '#fff', '#fff']);
});

test('visto: la mitad del fragmento, como mucho 1 s', () => {
  const m = modelo();
  const corto = { id: 'x', i: 0, f: 1 };
  const largo = { id: 'y', i: 0, f: 10 };
  assert.equal(sumarVisto(m, corto, 0.3), false);
  assert.equal(sumarVisto(m, corto, 0.2), true);
  assert.equal(sumarVisto(m, corto, 1), false, 'counted once');
  assert.equal(sumarVisto(m, largo, 0.9), false);
  assert.equal(sumarVisto(m, largo, 0.1), true);
  const [vistos, enCorte] = vistosDelCorte(m);
  assert.equal(vistos, 0);
  assert.equal(enCorte, m.dec.conteo);
});

test('vistos guardados por carpeta, y un almacén que falla no rompe', () => {
  const datos = new Map();
  const almacen = { getItem: (k) => datos.get(k) ?? null, setItem: (k, v) => datos.set(k, v) };
  guardarVistos('/p1', ['a', 'b'], almacen);
  guardarVistos('/p2', ['c'], almacen);
  const m = modelo();
  restaurarVistos(m, '/p1', almacen);
  assert.deepEqual([...m.vistos.ids], ['a', 'b']);
  const roto = { getItem: () => { throw new Error('no'); }, setItem: () => { throw new Error('no'); } };
  assert.doesNotThrow(() => guardarVistos('/p1', ['a'], roto));
  assert.doesNotThrow(() => restaurarVistos(m, '/p1', roto));
});

test('veinte archivos listos en un cuadro aparecen cada 75 ms, uno después del otro', () => {
  const listoEn = new Map();
  const ult = programarAparicion(listoEn, Array.from({ length: 20 }, (_, a) => a), 1000);
  assert.deepEqual([...listoEn.values()].slice(0, 3), [1000, 1075, 1150]);
  assert.equal(ult, 1000 + 19 * 75);
  programarAparicion(listoEn, [20, 21], 1010, ult);
  assert.equal(listoEn.get(20), ult + 120, 'after the last scheduled start');
  programarAparicion(listoEn, [22], 99999, ult);
  assert.equal(listoEn.get(22), 99999);
});

test('brillo: sube y baja por dt / 0.1, y al instante con movimiento reducido', () => {
  const b = new Map();
  pasoBrillo(b, ['a', 'b'], 'a', 0.05);
  assert.deepEqual([b.get('a'), b.get('b')], [0.5, 0]);
  pasoBrillo(b, ['a', 'b'], 'b', 0.02);
  assert.ok(Math.abs(b.get('a') - 0.3) < 1e-9);
  const r = new Map([['a', 1]]);
  pasoBrillo(r, ['a', 'b'], 'b', 0.001, true);
  assert.deepEqual([r.get('a'), r.get('b')], [0, 1]);
});

test('código de tiempo a 25 cuadros', () => {
  for (const [s, tc] of [[0, '00:00:00:00'], [1.04, '00:00:01:01'], [3661.5, '01:01:01:12']]) assert.equal(codigoTiempo(s), tc);
});

test('el bucle converge y una mesa quieta no vuelve a dibujar', () => {
  const m = modelo();
  const l = new LienzoMesa(m, null, null);
  ajustar(m, false);
  let t = 0;
  for (let n = 0; n < 200; n++) l.paso((t += 16));
  const dibujados = l.dibujados;
  for (let n = 0; n < 20; n++) l.paso((t += 16));
  assert.equal(l.dibujados, dibujados, 'idle: no redraw');
  for (const p of m.datos.planos) assert.equal(m.pos.get(p.id).x, posicion(m, p));
  cambiarVista(m, 'seleccionados');
  l.paso((t += 16));
  assert.ok(l.dibujados > dibujados);
  for (let n = 0; n < 300; n++) l.paso((t += 16));
  assert.equal(m.cam, null, 'the camera target snaps and clears');
  for (const p of m.datos.planos) {
    const q = m.pos.get(p.id);
    assert.equal(q.aa, m.dec.el[p.id] ? 1 : 0);
    if (m.dec.el[p.id]) assert.equal(q.x, m.dec.selX[p.id]);
  }
});

test('un archivo que pasa a listo se desvanece y sus fragmentos no se tocan antes de empezar', () => {
  const m = modelo();
  m.datos.archivos[2].estado = 'cola';
  const l = new LienzoMesa(m, null, null);
  l.paso(0);
  m.datos.archivos[2].estado = 'listo';
  m.avisar();
  l.paso(16);
  assert.equal(m.listoEn.get(2), 16);
  assert.equal(l.aparicion(2, 16), 0);
  assert.equal(l.aparicion(2, 16 + 130), 0.5);
  assert.equal(l.aparicion(0, 16), 1, 'a file already there at the start does not fade in');
});

test('el cabezal en Hora real muestra la hora del tramo, "--:--:--" en un hueco', () => {
  const m = modelo();
  const l = new LienzoMesa(m, null, null);
  m.vista = 'hora';
  m.recalcular();
  m.cabezal = 0.5;
  assert.match(l.textoCabezal(), /^\d\d:\d\d:\d\d$/);
  m.cabezal = -3;
  assert.equal(l.textoCabezal(), '--:--:--');
});

test('tooltip de un fragmento: cámara, duración con coma, y la última línea por decisión', async () => {
  const { default: es } = await import('../src/textos/es.js');
  const m = modelo();
  const dentro = m.datos.planos.find((p) => m.dec.el[p.id]);
  const tip = textoTip(m, dentro, es, 'es');
  assert.equal(tip.nombre, m.datos.archivos[dentro.a].n);
  assert.deepEqual(tip.filas.map(([k]) => k), ['Cámara', 'Hora', 'Duración']);
  assert.equal(tip.filas[2][1], `${(dentro.f - dentro.i).toFixed(1).replace('.', ',')} s`);
  assert.equal(tip.ultima, 'Elegido por Quelmora.');
  m.aplicar([dentro.id], false);
  assert.equal(textoTip(m, dentro, es, 'es').ultima, 'Quitado a mano');
  const corto = m.datos.planos.find((p) => p.corto === true && !m.dec.el[p.id]) ?? m.datos.planos.find((p) => p.g === 'muy_corto');
  assert.equal(textoTip(m, corto, es, 'es').ultima, 'Muy corto');
  const tramo = m.datos.planos.find((p) => p.g === 'fuera_de_tramo' && !m.manual.has(p.id));
  assert.equal(textoTip(m, tramo, es, 'es').ultima, 'No era el mejor fragmento');
  m.datos.archivos[dentro.a].estado = 'provisorio';
  assert.match(textoTip(m, dentro, es, 'es').filas[2][1], / \(provisorio\)$/);
});

test('texto del chip del pincel por herramienta y valor del trazo', async () => {
  const { default: es } = await import('../src/textos/es.js');
  const { default: en } = await import('../src/textos/en.js');
  const casos = [
    ['quitar', null, 'Pincel: quita', 'Brush: removes'],
    ['sumar', false, 'Pincel: suma', 'Brush: adds'],
    ['maestro', null, 'Pincel maestro', 'Master brush'],
    ['maestro', true, 'Pincel maestro: suma', 'Master brush: adds'],
    ['maestro', false, 'Pincel maestro: quita', 'Master brush: removes'],
  ];
  for (const [h, v, tes, ten] of casos) {
    assert.equal(textoPincel(h, v, es.mesa.lienzo), tes);
    assert.equal(textoPincel(h, v, en.mesa.lienzo), ten);
  }
});

test('seguir al análisis: el frente pasado el 85 % lleva la cámara a ponerlo al 60 %', () => {
  const m = modelo();
  const l = new LienzoMesa(m, null, null);
  ajustar(m, false);
  l.paso(0);
  const a = m.orden.ordenT.at(-1);
  Object.assign(m.datos.archivos[a], { estado: 'analizando', pct: 50 });
  const frente = m.orden.xp[a] + m.datos.archivos[a].d * 0.5;
  m.pxs = 60;
  const w = anchoUtil(m);
  m.t0 = frente - 0.9 * w / m.pxs;
  m.ui.seguir = true;
  m.ui.vistaTocada = true;
  m.ui.ultimoPaneo = Date.now() - 3000;
  l.paso(16);
  assert.ok(m.cam, 'the camera follows');
  assert.ok(Math.abs(m.cam.t0 - (frente - 0.6 * w / 60)) < 1e-9);
  m.cam = null;
  m.t0 = frente - 0.9 * w / m.pxs;
  m.ui.ultimoPaneo = Date.now();
  l.paso(32);
  assert.equal(m.cam, null, 'not within 2.5 s of a manual pan');
  m.ui.ultimoPaneo = Date.now() - 3000;
  m.ui.seguir = false;
  l.paso(48);
  assert.equal(m.cam, null, 'not when following is off');
});

// The engine's recorded table with speeches (registros/mesa_discursos.json, from grabar_mesa_discursos.sh).
const conDiscursos = () => {
  const m = new ModeloMesa(validarMesa(JSON.parse(readFileSync(fileURLToPath(new URL('registros/mesa_discursos.json', import.meta.url)), 'utf8'))));
  m.toast = () => {};
  m.alDiscurso = () => {};
  return m;
};

test('banda de sonido de un discurso: estado del micrófono, chip e íconos', async () => {
  const { default: es } = await import('../src/textos/mesa_es.js');
  const tl = es.lienzo;
  const casos = [
    ['no es discurso', () => {}, 200, 60, true, false, null],
    ['caja baja: sólo la línea', () => {}, 200, 20, true, true, { linea: true, estado: 'verde' }],
    ['sin micrófono', () => {}, 200, 60, true, true, { estado: 'gris', chip: 'DISCURSO · 0:04', candado: true, mano: false }],
    ['micrófono en su video', (m, d, ruta) => { d.mics[ruta] = 'verde'; }, 200, 60, true, true, { estado: 'verde' }],
    ['parcial', (m, d, ruta) => { d.mics[ruta] = 'ambar'; }, 200, 60, true, true, { estado: 'ambar' }],
    ['a mano con micrófono en otra pieza', (m, d) => { Object.assign(d, { manual: true, mic: 'verde', mics: {} }); }, 200, 60, true, true,
      { estado: 'ambar' }],
    ['a mano con micrófono en esta pieza', (m, d, ruta) => { Object.assign(d, { manual: true, mics: {}, piezas: [{ v: ruta, mic: true }] }); },
      200, 60, true, true, { estado: 'verde' }],
    ['enlace alineado a mano que el motor todavía no publica', (m, d, ruta) => { m.enlTocados.set(ruta, 'a mano'); }, 200, 60, true, true,
      { estado: 'verde', mano: true }],
    ['sin discurso, fuera del corte', (m) => { m.datos.discursos = []; }, 200, 60, false, true, { estado: 'gris' }],
    ['sin discurso, en el corte', (m) => { m.datos.discursos = []; }, 200, 60, true, true, { estado: 'verde' }],
    ['angosto: sin chip', () => {}, 100, 60, true, true, { chip: null, candado: false }],
    ['banda de menos de 13: sin chip', () => {}, 200, 30, true, true, { chip: null, alto: 11.4 }],
  ];
  for (const [nombre, preparar, w, h, dentro, habla, esperado] of casos) {
    const m = conDiscursos();
    const p = { ...m.datos.planos[0], h: habla };
    const ruta = m.datos.archivos[p.a].ruta;
    const d = m.datos.discursos.find((x) => x.id === p.dc);
    preparar(m, d, ruta);
    const banda = bandaSonido(m, p, w, h, dentro, tl);
    if (esperado === null) assert.equal(banda, null, nombre);
    else for (const [k, v] of Object.entries(esperado)) assert.ok(Math.abs(banda[k] - v) < 1e-9 || banda[k] === v, `${nombre}: ${k} ${banda[k]}`);
  }
});

test('discurso sin decidir: hasta que el usuario dice sí o no; el velo late cada 1,6 s', () => {
  const m = conDiscursos();
  const p = m.datos.planos.find((q) => m.datos.discursos.some((d) => d.id === q.dc && d.estado === 'dudoso'));
  assert.ok(discursoPendiente(m, p));
  assert.ok(!discursoPendiente(m, { ...p, dc: null }));
  m.decidirDiscurso(p.dc, true);
  assert.ok(!discursoPendiente(m, p));
  assert.deepEqual([pulso(0), pulso(800), pulso(1600), pulso(2400, true)].map((x) => Math.round(x * 1000) / 1000), [0, 1, 0, 1]);
});

test('miniaturas: una carga por referencia, por el resolvedor; sólo cargada se dibuja, y al soltar se olvida', () => {
  const creadas = [];
  const antes = globalThis.Image;
  globalThis.Image = class { constructor() { creadas.push(this); } };
  try {
    const m = modelo();
    const l = new LienzoMesa(m, null, null, { resolver: (ref) => `http://medios/${ref}` });
    const ref = 'miniaturas/hoja-1.mjpeg#10-20';
    assert.equal(l.miniatura(ref), null);
    assert.equal(l.miniatura(ref), null);
    assert.equal(creadas.length, 1);
    assert.equal(creadas[0].src, `http://medios/${ref}`);
    l.sucio = false;
    creadas[0].onload();
    assert.ok(l.sucio, 'a load asks for a redraw');
    assert.equal(l.miniatura(ref), creadas[0]);
    assert.equal(l.miniatura(null), null);
    l.soltar();
    assert.equal(creadas[0].onload, null);
    assert.equal(l.miniatura(ref), null);
    assert.equal(creadas.length, 2);
  } finally {
    globalThis.Image = antes;
  }
});
