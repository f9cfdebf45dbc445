// Jumps of the timeline: to an instant of a clip from a sequence that does not show it, and to a clip.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { saltarA, irAClip } from '../mesa/saltar.js';
import { validarMesa } from '../mesa/datos.js';
import { ModeloMesa } from '../mesa/modelo.js';

const armada = () => JSON.parse(readFileSync(fileURLToPath(new URL('registros/mesa_armada.json', import.meta.url)), 'utf8'));
function modelo(datos = armada()) {
  const m = new ModeloMesa(validarMesa(datos));
  m.ui = {};
  m.avisos = [];
  m.toast = (k, a) => m.avisos.push([k, a]);
  return m;
}

test('un salto desde Rechazados a un instante elegido pasa a Hora real', () => {
  const m = modelo();
  const p = m.datos.planos.find((q) => m.dec.el[q.id]);
  m.vista = 'rechazados';
  assert.equal(saltarA(m, p.a, p.i + 0.5, 800, true), true);
  assert.equal(m.vista, 'hora');
  assert.deepEqual(m.avisos, [['horaReal', undefined]]);
  assert.deepEqual([...m.sel], [p.id]);
  assert.equal(m.foco, p.id);
  assert.equal(m.cabezal.off, Math.max(0, p.i - 0.5));
  // From Completa nothing changes but the place.
  const n = modelo();
  n.vista = 'completa';
  saltarA(n, p.a, p.i + 2);
  assert.deepEqual([n.vista, n.avisos], ['completa', []]);
});

test('con una sola cámara el salto va a Completa; un clip que falta no salta', () => {
  const d = armada();
  d.camaras = [d.camaras[0]];
  d.camara_hora = 0;
  d.archivos = d.archivos.map((x) => ({ ...x, c: 0 }));
  const m = modelo(d);
  const p = m.datos.planos.find((q) => m.dec.el[q.id]);
  m.vista = 'rechazados';
  saltarA(m, p.a, p.i + 0.5);
  assert.equal(m.vista, 'completa');
  assert.equal(m.avisos[0][0], 'aCompleta');
  m.datos.archivos[p.a].estado = 'falta';
  assert.equal(saltarA(m, p.a, 1), false);
  assert.equal(saltarA(m, 99, 1), false);
});

test('ir a un clip de una cámara oculta la muestra y selecciona sus fragmentos', () => {
  const m = modelo();
  const a = m.datos.planos[0].a;
  const c = m.datos.archivos[a].c;
  m.ocultas.add(c);
  m.recalcular();
  m.vista = 'completa';
  irAClip(m, a, 800);
  assert.equal(m.camVisible(c), true);
  assert.equal(m.avisos[0][0], 'camaraVisible');
  const suyos = m.datos.planos.filter((p) => p.a === a).map((p) => p.id);
  assert.deepEqual([...m.sel].sort(), suyos.sort());
  // A sequence without fragments of the clip goes to Completa.
  const n = modelo();
  const sinElegidos = n.datos.archivos.findIndex((_, k) => !n.datos.planos.some((p) => p.a === k && n.dec.el[p.id]));
  n.vista = 'seleccionados';
  irAClip(n, sinElegidos);
  assert.deepEqual([n.vista, n.avisos[0][0], n.sel.size], ['completa', 'aCompleta', 0]);
});
