// Typed control values: comma or point, clamped, mapped back to the control; what changes nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { valorExacto, valorEscrito, unidadDe } from '../mesa/valor.js';
import { PRESETS, minimoMostrado } from '../mesa/controles.js';

const aj = { ...PRESETS.recomendado, frag: 1 };

test('lo escrito vuelve al control; lo que no es número o no cambia nada se ignora', () => {
  for (const [k, texto, esperado] of [
    ['mov', '75', 0.75], ['mov', '12,5', 0.125], ['mov', '12.5', 0.125], ['foc', '140', 1], ['luz', '-3', 0],
    ['exi', '50', null], ['exi', '50,05', null], ['exi', '50,2', 0.502], ['mov', 'mucho', null], ['mov', '', null], ['mov', '  ', null],
    ['frag', '1', 0], ['frag', '9', 3], ['frag', '3,4', 2], ['frag', '2', null], ['cont', '0', null], ['dur', '-2', null], ['dur', '0', null],
  ]) assert.equal(valorEscrito(k, texto, aj, 2), esperado, `${k} ${texto}`);
  const cont = valorEscrito('cont', '12', { ...aj, cont: 1 }, 2);
  assert.equal(cont, -12);
  assert.equal(valorEscrito('cont', '5000', { ...aj, cont: -12 }, 2), 1, 'an hour or more is no cap');
});

test('el valor con que abre el campo y su unidad', () => {
  assert.equal(valorExacto('mov', { ...aj, mov: 0.1234 }, 2), 12.3);
  assert.equal(valorExacto('frag', { ...aj, frag: 2 }, 2), 3);
  assert.equal(valorExacto('cont', { ...aj, cont: -8 }, 2), 8);
  assert.equal(valorExacto('dur', aj, 2), minimoMostrado(2, aj.dur));
  // A typed length comes back as the same length.
  const dur = valorEscrito('dur', '6', aj, 2);
  assert.equal(minimoMostrado(2, dur), 6);
  assert.deepEqual(['dur', 'cont', 'frag', 'mov'].map(unidadDe), ['s', 's', '', '%']);
});
