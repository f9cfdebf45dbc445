// The fast cut decision against the plain rule, on the engine's recorded table, on a generated
// 20,000-fragment table and on the engine's case file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { validarMesa, migrar, migrarAjustes } from '../mesa/datos.js';
import { decidirCorte, ordenarArchivos, PRESETS } from '../mesa/controles.js';
import { decidirCorteRapido } from '../mesa/decision.js';
import { ModeloMesa } from '../mesa/modelo.js';
import { tablaSintetica } from '../bench/tabla.mjs';

const leer = (r) => JSON.parse(readFileSync(fileURLToPath(new URL(r, import.meta.url)), 'utf8'));
const armada = () => validarMesa(leer('registros/mesa_armada.json'));
const CAMPOS = ['el', 'trozos', 'rango', 'selX', 'recX', 'camX'];

function igual(rapido, llano, nombre) {
  for (const c of CAMPOS) {
    assert.deepEqual(Object.keys(rapido[c]), Object.keys(llano[c]), `${nombre}: claves de ${c}`);
    assert.deepEqual({ ...rapido[c] }, llano[c], `${nombre}: ${c}`);
  }
  for (const c of ['corteTotal', 'recTotal', 'camTotal', 'conteo', 'nFuera']) assert.equal(rapido[c], llano[c], `${nombre}: ${c}`);
}

// The generated table gets every kind of fragment the rule treats apart, from the recorded rows.
function variada() {
  const d = validarMesa(tablaSintetica(500, 20000));
  d.planos = d.planos.map((p, k) => {
    const q = { ...p };
    if (k % 7 === 0) q.corto = true;
    if (k % 11 === 0) q.exento = true;
    if (k % 13 === 0) q.g = 'quitado';
    if (k % 17 === 0) q.e = !q.e;
    if (k % 19 === 0) q.prot = true;
    if (k % 23 === 0) q.r = null;
    if (k % 29 === 0) q.r = q.r && { ...q.r, exi: 9.5 };
    if (k % 5 === 0) q.rs = [[0.4, 0.3, 0.2], [2, 0.1, 0.1], [0.9, 0.9], [0.2, 0.2, 0.2], [0.1, 0.1, 0.1], [0.3, 0.3, 0.3]];
    if (k % 31 === 0) q.sc = p.sc - (p.sc % 10);
    if (k % 4 === 0) q.r = q.r && { ...q.r, mov: q.r.mov * 3, foc: q.r.foc * 2.5 };
    // A take's last-chance shot, and a hand-marked speech that gives its take no shot.
    if (k % 37 === 0) Object.assign(q, { uo: true, e: true });
    if (k % 41 === 0) q.dm = `d${k}`;
    // A long discard the grid cuts into pieces.
    if (k % 3 === 0 && p.f - p.i > 3) {
      const m = (p.i + p.f) / 2;
      q.pz = [{ id: `${p.id}.0`, i: p.i, f: m - 0.5 }, { id: `${p.id}.1`, i: m, f: p.f }];
    }
    return q;
  });
  return d;
}

const controles = [
  ['recomendado', PRESETS.recomendado],
  ['estricto', PRESETS.estricto],
  ['permisivo', PRESETS.permisivo],
  ['todo abierto, uno por video', { mov: 1, foc: 1, luz: 1, exi: 1, dur: -0.5, frag: 0, cont: 1 }],
  ['todo cerrado', { mov: 0, foc: 0, luz: 0, exi: 0, dur: 0.5, frag: 3, cont: 2 }],
  ['mínimo bajado', { mov: 0.7, foc: 0.6, luz: 0.55, exi: 0.8, dur: 0.9, frag: 1, cont: -12 }],
  ['mínimo subido', { mov: 0.5, foc: 0.5, luz: 0.5, exi: 0.5, dur: 0, frag: 2, cont: 1 }],
];

test('la decisión rápida da lo mismo que la regla llana', () => {
  for (const [tabla, datos] of [['grabada', armada()], ['generada', variada()]]) {
    const ids = datos.planos.map((p) => p.id);
    const pins = new Map([[ids[1], true], [ids[2], false], [ids[ids.length - 1], false], ['no-existe', true]]);
    const orden = ordenarArchivos(datos.archivos, (c) => (c === 1 ? 40 : 0));
    const tiempo = (p) => orden.t[p.a] + p.i;
    const visible = (p) => p.a % 3 !== 2 || p.i > 10;
    const camVisible = (c) => c !== 0;
    for (const [nombre, k] of controles) {
      const casos = [
        [nombre, [datos, k, new Map()]],
        [`${nombre}, con pins, tiempos, ocultas`, [datos, k, pins, tiempo, camVisible, visible]],
        [`${nombre}, pins como objeto`, [datos, k, Object.fromEntries(pins), (p) => p.i * 2]],
      ];
      for (const [caso, args] of casos) igual(decidirCorteRapido(...args), decidirCorte(...args), `${tabla}, ${caso}`);
    }
  }
});

test('la decisión rápida pasa los casos del motor, errores incluidos', () => {
  const { casos } = leer('../../../engine/table/mesa/tests/datos/decidir_casos.json');
  for (const c of casos) {
    const mesa = { ...c.mesa, archivos: [], ajustes: c.mesa.ajustes && migrarAjustes(c.mesa.ajustes) };
    const fijados = new Map(c.fijados.filter((f) => f.estado !== 'libre').map((f) => [f.id, f.estado === 'dentro']));
    const args = [mesa, migrar(c.controles), fijados];
    if (c.error) {
      assert.throws(() => decidirCorteRapido(...args), undefined, c.nombre);
      continue;
    }
    igual(decidirCorteRapido(...args), decidirCorte(...args), c.nombre);
  }
});

test('el modelo corre un reloj y oculta una cámara con la decisión rápida igual a la llana', () => {
  const d = armada();
  const m = new ModeloMesa(d);
  const llano = () => decidirCorte(m.datos, m.aj, m.manual, (p) => m.orden.t[p.a] + p.i,
    (c) => m.camVisible(c), (p) => m.visible(p));
  igual(m.dec, llano(), 'al abrir');
  m.correrReloj(1, 25);
  igual(m.dec, llano(), 'reloj corrido');
  m.ocultas.add(0);
  m.aj = { ...m.aj, mov: 0.9 };
  m.recalcular();
  igual(m.dec, llano(), 'cámara oculta');
  assert.throws(() => { 'use strict'; m.dec.el[d.planos[0].id] = false; }, TypeError);
});

test('largosUtiles: lo que dejan entrar los controles de calidad, sin chinchetas, mínimo ni tope', () => {
  const d = variada();
  const m = new ModeloMesa(d);
  const esperados = () => {
    const { el, trozos } = decidirCorte(m.datos, { ...m.aj, dur: 0.5, cont: 1 }, new Map(), undefined, undefined, (p) => m.visible(p));
    // A row in as its grid pieces gives their lengths.
    return m.datos.planos.filter((p) => el[p.id] && p.exento !== true).flatMap((p) => {
      const suyos = (p.pz ?? []).filter((z) => trozos[z.id] === true);
      return suyos.length ? suyos.map((z) => z.f - z.i) : [p.f - p.i];
    });
  };
  const antes = m.largosUtiles();
  assert.deepEqual(antes, esperados());
  assert.ok(antes.length > 0 && antes.length < d.planos.filter((p) => p.exento !== true).length);
  const dentro = d.planos.find((p) => m.dec.el[p.id] && p.exento !== true);
  m.aplicar([dentro.id], false);
  m.aj = { ...m.aj, dur: -0.5, cont: -4 };
  m.recalcular();
  assert.equal(m.largosUtiles(), antes, 'ni las chinchetas ni la duración lo rehacen');
  m.aj = { ...m.aj, mov: 0.05, frag: 0 };
  const cerrado = m.largosUtiles();
  assert.deepEqual(cerrado, esperados());
  assert.ok(cerrado.length < antes.length);
  m.reemplazarDatos({ ...d, rev: d.rev + 1, planos: d.planos.slice(0, 100) });
  assert.deepEqual(m.largosUtiles(), esperados());
  assert.ok(m.largosUtiles().length < cerrado.length);
});
