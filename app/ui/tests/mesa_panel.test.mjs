// The adjust panel's pure rules: time saved, saved profiles and the shot-length range.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ahorroEstimado, ahorroTotal, textoAhorro } from '../mesa/ahorro.js';
import {
  leerPerfiles, guardarPerfiles, validarNombre, agregarPerfil, renombrarPerfil, eliminarPerfil, predeterminar, perfilQueCoincide,
} from '../mesa/perfiles.js';
import { presetVigente, PRESETS, contASegundos, minimoMostrado } from '../mesa/controles.js';
import { ponerMinimo, ponerMaximo, ponerAmbos, posicionDuracion, paradaBajo, asaQueSeMueve, histograma, limitesRango } from '../mesa/rango.js';

class Almacen {
  constructor(d = {}) { this.d = { ...d }; }
  getItem(k) { return k in this.d ? this.d[k] : null; }
  setItem(k, v) { this.d[k] = String(v); }
}

test('tiempo ahorrado: estimación, suma y texto', () => {
  const casos = [
    [{ s: 0, mat: 3600 }, 0], [{ s: 59, mat: 7200 }, 0], [{ s: 60, mat: 0 }, 0], [{ s: 60, mat: 100 }, 0],
    [{ s: 60, mat: 2400 }, 3300], [{ s: 60, mat: 3600 }, 3600], [{ s: 6000, mat: 100 }, 0],
  ];
  for (const [e, s] of casos) assert.equal(ahorroEstimado(e), s, JSON.stringify(e));
  assert.equal(ahorroEstimado(undefined), 0);
  assert.equal(textoAhorro(ahorroEstimado({ s: 60, mat: (59 * 60 + 60) / 1.5 })), '55 min');
  assert.equal(textoAhorro(ahorroEstimado({ s: 60, mat: (89 * 60 + 60) / 1.5 })), '1 h');
  for (const [s, t] of [[300, '5 min'], [3600, '1 h'], [5400, '1 h 30 min'], [9000, '2 h 30 min']]) assert.equal(textoAhorro(s), t);
  // Each project saves 4 min (rounds to 0 alone); two of them sum 8 min and round to 5.
  const e = { a: { s: 60, mat: 200 }, b: { s: 60, mat: 200 }, c: { s: 60, mat: 200 } };
  assert.equal(ahorroEstimado(e.a), 0);
  assert.equal(ahorroTotal(e, ['a', 'b']), 300);
  assert.equal(ahorroTotal(e, ['a', 'nueva']), 0);
});

const aj = (x = {}) => ({ ...PRESETS.recomendado, ...x });

test('perfiles guardados: lectura, la clave vieja y lo ilegible', () => {
  const buenos = { lista: [{ nombre: 'Bodas', aj: aj({ mov: 0.3 }) }, { nombre: '  ', aj: aj() }, { nombre: 'Viejo', aj: { ...aj(), nit: 0.2, foc: undefined, luz: undefined } },
    { nombre: 'Roto', aj: { mov: 'x' } }], pred: 'Nadie' };
  const s = leerPerfiles(new Almacen({ 'ruvo.perfiles': JSON.stringify(buenos) }));
  assert.deepEqual(s.lista.map((p) => p.nombre), ['Bodas', 'Viejo']);
  assert.equal(s.pred, null);
  assert.deepEqual([s.lista[1].aj.foc, s.lista[1].aj.luz], [0.2, 0.2]);
  const viejo = leerPerfiles(new Almacen({ 'ruvo.misAjustes': JSON.stringify({ aj: { ...aj(), cont: undefined, dur: 0.9 } }) }));
  assert.deepEqual(viejo.lista.map((p) => [p.nombre, p.aj.cont, p.aj.dur]), [['Míos', 1, 0.5]]);
  assert.deepEqual(leerPerfiles(new Almacen({ 'ruvo.perfiles': '{roto' })), { lista: [], pred: null });
  const falla = { getItem() { throw new Error('no'); }, setItem() { throw new Error('no'); } };
  assert.deepEqual(leerPerfiles(falla), { lista: [], pred: null });
  guardarPerfiles(falla, s);
  const a = new Almacen();
  guardarPerfiles(a, { lista: s.lista, pred: 'Bodas' });
  assert.equal(leerPerfiles(a).pred, 'Bodas');
});

test('nombres de perfil, renombrar y eliminar el predeterminado', () => {
  let s = agregarPerfil({ lista: [], pred: null }, ' Bodas ', aj({ mov: 0.3 }));
  for (const [n, e] of [[' bodas ', 'repetido'], ['BODAS', 'repetido'], ['   ', 'vacio'], ['x'.repeat(41), 'largo'], ['x'.repeat(40), null], ['Bautismos', null]])
    assert.equal(validarNombre(n, s), e, n);
  assert.equal(validarNombre('bodas', s, 'Bodas'), null);
  s = predeterminar(s, 'Bodas');
  s = renombrarPerfil(s, 'Bodas', ' Casamientos ');
  assert.deepEqual([s.lista[0].nombre, s.pred], ['Casamientos', 'Casamientos']);
  assert.equal(perfilQueCoincide(s, aj({ mov: 0.3004 })).nombre, 'Casamientos');
  assert.equal(perfilQueCoincide(s, aj({ mov: 0.302 })), null);
  assert.equal(eliminarPerfil(s, 'Casamientos').pred, null);
  assert.equal(presetVigente(aj({ mov: 0.5009 })), 'recomendado');
  assert.equal(presetVigente(aj({ mov: 0.502 })), null);
});

test('rango de duración: el mínimo empuja el tope y el tope baja el mínimo', () => {
  const durMin = 2;
  const base = aj({ cont: segundosCont(10) });
  const subido = ponerMinimo(base, 20, durMin);
  assert.equal(minimoMostrado(durMin, subido.dur), 20);
  assert.equal(contASegundos(subido.cont), 20);
  const bajado = ponerMaximo(aj({ dur: ponerMinimo(aj(), 8, durMin).dur }), 4, durMin);
  assert.equal(contASegundos(bajado.cont), 4);
  assert.equal(minimoMostrado(durMin, bajado.dur), 4);
  assert.equal(ponerMaximo(aj(), 5000, durMin), null);
  assert.equal(contASegundos(ponerMaximo(aj(), 1, durMin).cont), 2);
  const ambos = ponerAmbos(aj(), 90, durMin);
  assert.deepEqual(limitesRango(ambos, durMin), { min: 60, max: 60 });
  assert.equal(ponerMinimo(aj(), 2, durMin), null);
});

const segundosCont = (s) => -s;

test('posiciones, asas e histograma', () => {
  for (const [s, p] of [[2, 0], [1, 0], [2.5, 0.5], [7, 4.5], [60, 11], [Infinity, 12]]) assert.equal(posicionDuracion(s), p, String(s));
  for (const [x, ancho, p] of [[8, 216, 0], [0, 216, 0], [112, 216, 6], [208, 216, 12], [400, 216, 12]]) assert.equal(paradaBajo(x, ancho), p);
  assert.equal(asaQueSeMueve(3, 2, 6, 1), 'min');
  assert.equal(asaQueSeMueve(4, 2, 6, -1), 'min');
  assert.equal(asaQueSeMueve(4, 2, 6, 1), 'max');
  const h = histograma([1.99, 1.5, 2.98, 3, 5, 5.5, 61, 120], 3, 10);
  assert.deepEqual(h.slice(0, 4).map((b) => [b.desde, b.cuenta, b.clase]), [[2, 1, 'corto'], [3, 2, 'dentro'], [4, 0, 'dentro'], [5, 2, 'dentro']]);
  assert.deepEqual([h[6].clase, h[11].cuenta, h[11].alto, h[11].hasta], ['recortado', 2, 1, Infinity]);
  assert.equal(histograma([2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 4], 2, Infinity)[2].alto, 0.12);
});
