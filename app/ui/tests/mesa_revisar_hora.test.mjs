// The review list's clock notice, read from a table as the engine writes it: a camera whose clips
// carry no recording time of their own says so, in both languages; any other doubtful clock keeps
// its own text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { validarMesa } from '../mesa/datos.js';
import es from '../src/textos/mesa_es.js';
import en from '../src/textos/mesa_en.js';

const mesa = (revisar) => {
  const m = JSON.parse(readFileSync(fileURLToPath(new URL('registros/mesa_armada.json', import.meta.url)), 'utf8'));
  return validarMesa({ ...m, revisar });
};
const textos = (tx, av) => {
  const [titulo, texto] = tx.revisar.codigos[av.c];
  return [titulo(av.n, av), typeof texto === 'function' ? texto(av) : texto];
};

test('una cámara sin hora de grabación propia: la lista de revisión dice por qué, otra hora dudosa sigue como era', () => {
  const d = mesa([{ c: 'hora_dudosa', n: 'A', cam: 0, motivo: 'sin_hora_propia' }, { c: 'hora_dudosa', n: 'B', cam: 1 }]);
  assert.equal(d.revisar.length, 2);
  const [sin, otra] = d.revisar;
  assert.deepEqual(textos(es, sin), ['A no tiene hora de grabación propia',
    'Sus clips solo tienen la fecha del archivo: en el corte van después de los clips con hora de grabación del mismo día, por su número de archivo, sin situarlos por el sonido junto a las otras cámaras. Correr su reloj a mano cambia su hora en Hora real y qué tomas suyas filman el mismo momento que otra cámara, no su orden en el corte.']);
  assert.deepEqual(textos(en, sin), ['A has no recording time of its own',
    'Its clips only carry their file dates: in the cut they come after the clips with recording times of the same day, by their file numbers, without placing them by sound beside the other cameras. Shifting its clock by hand changes its clips\' time in Real time and which of them film the same moment as another camera, not their order in the cut.']);
  assert.deepEqual(textos(es, otra), ['La hora de B no es segura', 'Sus clips pueden estar corridos respecto de las otras cámaras. Mira su pista en la línea de tiempo.']);
  assert.deepEqual(textos(en, otra), ["The time of B isn't certain", 'Its clips may be shifted against the other cameras. Look at its track on the timeline.']);
});
