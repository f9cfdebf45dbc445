// The table's cut decision against the engine's shared case file, and the control scales.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import {
  decidirCorte, umbral, durMinima, minimoMostrado, segundosADur, contASegundos, segundosACont,
  PRESETS, presetVigente, ordenarArchivos, queNecesita, pasaControles, fragmentosDelCorte, razonDe,
} from '../mesa/controles.js';
import { migrar, migrarAjustes } from '../mesa/datos.js';

const casos = JSON.parse(readFileSync(fileURLToPath(
  new URL('../../../engine/table/mesa/tests/datos/decidir_casos.json', import.meta.url)), 'utf8')).casos;

// The engine's pins are a list where the last word on an id wins; the model holds them as a map.
const comoMapa = (fijados) => {
  const m = new Map();
  for (const f of fijados) if (f.estado === 'dentro' || f.estado === 'fuera') m.set(f.id, f.estado === 'dentro');
  return m;
};

test('decidirCorte da los ids de cada caso del motor, errores incluidos', () => {
  assert.ok(casos.length > 10);
  for (const c of casos) {
    const mesa = { ...c.mesa, archivos: [], ajustes: c.mesa.ajustes && migrarAjustes(c.mesa.ajustes) };
    const correr = () => decidirCorte(mesa, migrar(c.controles), comoMapa(c.fijados));
    if (c.error) {
      assert.throws(correr, undefined, c.nombre);
      continue;
    }
    const ids = fragmentosDelCorte(mesa, correr()).sort();
    assert.deepEqual(ids, c.ids, c.nombre);
  }
});

test('escalas de los controles', () => {
  assert.equal(umbral(0.5), 1);
  assert.ok(Math.abs(umbral(PRESETS.estricto.mov) - 0.812) < 0.001);
  assert.ok(Math.abs(umbral(PRESETS.permisivo.mov) - 1.149) < 0.001);
  for (const [dur, s] of [[0.5, 3], [0, 6], [-0.5, 12]]) assert.ok(Math.abs(durMinima(3, dur) - s) < 1e-9, `dur ${dur}`);
  assert.equal(segundosADur(6, 3), 0);
  assert.equal(segundosADur(100, 3), -1.661);
  assert.equal(minimoMostrado(2.5, 0.25), 3.5);
  for (const [c, s] of [[0, 25], [1, Infinity], [2, 10], [3, 60], [-12, 12]]) assert.equal(contASegundos(c), s, `cont ${c}`);
  for (const [s, c] of [[7.4, -7], [1, -2], [Infinity, 1], [3600, 1]]) assert.equal(segundosACont(s), c, `${s} s`);
  assert.equal(presetVigente({ ...PRESETS.estricto, mov: 0.3505 }), 'estricto');
  assert.equal(presetVigente({ ...PRESETS.estricto, mov: 0.36 }), null);
});

test('un durMin ausente, cero o negativo se lee como 2 s', () => {
  for (const durMin of [undefined, 0, -1, NaN]) {
    assert.equal(durMinima(durMin, 0.5), 2);
    assert.equal(segundosADur(4, durMin), 0);
  }
});

test('parte útil, cortos y lo que necesita un plano', () => {
  const k = { ...PRESETS.recomendado };
  const movido = (rs) => ({ id: 'x', a: 0, i: 0, f: 5, e: false, r: { mov: 1.2, foc: 0.5, luz: 0.5, exi: 0.5 }, rs });
  const bueno = [0.5, 0.5, 0.5];
  assert.equal(pasaControles(movido([bueno, bueno, [2, 0.5, 0.5]]), 5, k, 3, 3), false);
  assert.equal(pasaControles(movido([bueno, bueno, bueno]), 5, k, 3, 3), true);
  const [n] = queNecesita(movido(undefined), 5, k, 3, 0);
  assert.equal(n.clave, 'mov');
  assert.ok(Math.abs(n.valor - 0.636) < 0.001);
  // Built with dur 0 at durMin 3 (6 s): a 4.5 s short fragment gets in once the minimum is 4.5 s.
  const corto = { id: 'c', a: 0, i: 0, f: 4.5, e: false, corto: true, r: { mov: 0.5, foc: 0.5, luz: 0.5, exi: 0.5 } };
  assert.equal(pasaControles(corto, 4.5, { ...k, dur: 0 }, 3, 6), false);
  assert.equal(pasaControles(corto, 4.5, { ...k, dur: segundosADur(4.5, 3) }, 3, 6), true);
  assert.equal(pasaControles({ ...corto, f: 2.5 }, 2.5, { ...k, dur: 0.5 }, 3, 6), false);
  assert.equal(queNecesita({ ...corto, r: undefined }, 4.5, k, 3, 0).length, 1);
});

// A long discard cut from a stretch the cut measured whole: what it needs and why it is out read
// the stretch's ratios while it has grid shots; without them, its own.
test('queNecesita y razonDe leen las razones del tramo de un descarte con planos de la rejilla', () => {
  const k = PRESETS.recomendado;
  const largo = { id: 'L', a: 0, i: 0, f: 20, e: false, r: { mov: 0.5, foc: 1.5, luz: 0.5, exi: 0.5 }, rt: [0.5, 1.2, 0.5],
    pz: [{ id: 'L0', i: 1, f: 6 }] };
  const valorDe = (r) => Math.log(r / 0.5) / Math.log(4) + 0.004;
  for (const [caso, p, foc] of [['con rejilla', largo, 1.2], ['sin rejilla', { ...largo, pz: undefined }, 1.5],
    ['rejilla vacía', { ...largo, pz: [] }, 1.5], ['tramo de otra forma', { ...largo, rt: [1.2] }, 1.5]]) {
    const n = queNecesita(p, 20, k, 2, 0);
    assert.deepEqual(n.map((x) => x.clave), ['foc'], caso);
    assert.ok(Math.abs(n[0].valor - valorDe(foc)) < 1e-9, caso);
    assert.equal(razonDe(p, k), 'desenfocado', caso);
  }
  // A stretch that passes: no reason, though the row's own focus would not.
  assert.equal(razonDe({ ...largo, rt: [0.5, 0.9, 0.5] }, k), null);
  assert.equal(razonDe({ ...largo, rt: [1.3, 0.9, 0.5] }, k), 'movido');
});

test('ordenarArchivos une tramos a 100 s y abre otro a 130 s', () => {
  const archivos = [{ t: 0, d: 10, c: 0 }, { t: 110, d: 10, c: 0 }, { t: 250, d: 10, c: 0 }];
  const o = ordenarArchivos(archivos);
  assert.equal(o.segs.length, 2);
  assert.deepEqual(o.segs.map((s) => [s.r0, s.r1, s.d0]), [[0, 120, 0], [250, 260, 136]]);
  assert.deepEqual(o.xr, [0, 110, 136]);
  assert.deepEqual(o.xp, [0, 10, 20]);
});
