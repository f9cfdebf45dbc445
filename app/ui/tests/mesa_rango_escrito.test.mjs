// Typed values of the shot-length range and the "more" menu of a saved profile.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rangoEscrito, limitesRango } from '../mesa/rango.js';
import { PRESETS, segundosACont } from '../mesa/controles.js';
import { menuPerfil, agregarPerfil } from '../mesa/perfiles.js';
import es from '../src/textos/mesa_es.js';
import en from '../src/textos/mesa_en.js';

const durMin = 2;
const aj = (cambios = {}) => ({ ...PRESETS.recomendado, cont: segundosACont(10), ...cambios });
const limites = (a) => { const { min, max } = limitesRango(a, durMin); return [Math.round(min * 100) / 100, max]; };

test('los valores escritos del rango: el mínimo sube el tope, el máximo baja el mínimo, uno solo fija ambos', () => {
  const desde8 = rangoEscrito('min', '8', aj(), durMin);
  assert.deepEqual(limites(desde8), [8, 10]);
  for (const [base, cual, texto, esperado] of [
    [aj(), 'min', '20', [20, 20]],
    [aj(), 'min', '4,5', [4.5, 10]],
    [desde8, 'max', '3', [3, 3]],
    [desde8, 'max', '5000', [8, Infinity]],
    [aj(), 'ambos', '90', [60, 60]],
    [aj(), 'ambos', '1', [2, 2]],
  ]) assert.deepEqual(limites(rangoEscrito(cual, texto, base, durMin)), esperado, `${cual} ${texto}`);
});

test('lo que no es un número positivo, o no cambia nada, no toca los controles', () => {
  for (const [cual, texto] of [['min', '0'], ['max', '-3'], ['ambos', 'abc'], ['min', ''], ['max', '10']])
    assert.equal(rangoEscrito(cual, texto, aj(), durMin), null, `${cual} «${texto}»`);
});

test('menú «más» de un perfil: predeterminar, dejar de usar, y eliminar sólo si se confirma', () => {
  let store = agregarPerfil(agregarPerfil({ lista: [], pred: null }, 'Bodas', aj()), 'Misas', aj({ mov: 0.3 }));
  let preguntado = null, renombrado = 0;
  const opciones = () => ({ cambiar: (s) => { store = s; }, renombrar: () => { renombrado += 1; }, preguntar: (listo) => { preguntado = listo; } });
  let items = menuPerfil(store, 'Bodas', es.perfilesMesa, opciones());
  assert.deepEqual(items.map((i) => i.texto ?? '—'), ['Usar en proyectos nuevos', 'Cambiar nombre', '—', 'Eliminar perfil…']);
  items[0].accion();
  assert.equal(store.pred, 'Bodas');
  items = menuPerfil(store, 'Bodas', en.perfilesMesa, opciones());
  assert.equal(items[0].texto, 'Stop using in new projects');
  items[1].accion();
  assert.equal(renombrado, 1);
  items[3].accion();
  assert.equal(store.lista.length, 2);
  preguntado(false);
  assert.equal(store.lista.length, 2);
  items[3].accion();
  preguntado(true);
  assert.deepEqual([store.lista.map((p) => p.nombre), store.pred], [['Misas'], null]);
  assert.equal(es.perfilesMesa.eliminarTitulo('Bodas'), '¿Eliminar el perfil «Bodas»?');
});
