// Linking audio to clips on the table model (registros/mesa_discursos.json) and the notice, the
// dialog's filter and the alignment shift without a page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { validarMesa } from '../mesa/datos.js';
import { ModeloMesa } from '../mesa/modelo.js';
import { opcionesAudio, enlazable, textoAviso, siguienteFallo, textoCorrido, fpsDe } from '../mesa/enlace.js';
import es from '../src/textos/mesa_es.js';
import en from '../src/textos/mesa_en.js';

const leida = () => validarMesa(JSON.parse(readFileSync(fileURLToPath(new URL('registros/mesa_discursos.json', import.meta.url)), 'utf8')));

// A model whose engine answers `enlazar-audio` with `responder(args)`.
function modelo(responder) {
  const m = new ModeloMesa(leida());
  m.pedidos = [];
  m.avisos = [];
  m.toast = (...a) => m.avisos.push(a);
  m.alEnlace = async (args) => { m.pedidos.push(args); return responder(args); };
  return m;
}

test('una búsqueda de tres clips sin encontrar ninguno: el aviso los recorre con «Cerrar»', async () => {
  const m = modelo((args) => ({
    resultados: args.filter((_, i) => args[i - 1] === '--clip').map((clip, i) => ({ clip, ok: false, motivo: i === 1 ? 'varios_lugares' : 'no_esta', sugerida: i === 0 ? 2.5 : null })),
    antes: [], enlaces: [],
  }));
  await m.enlazarAudio([0, 1, 2], '/grabadora/C:\\\\Voz.wav');
  const rutas = m.datos.archivos.map((x) => x.ruta);
  assert.deepEqual(m.pedidos[0], ['--archivo', '/grabadora/C:\\\\Voz.wav', '--clip', rutas[0], '--clip', rutas[1], '--clip', rutas[2]]);
  assert.equal(m.enlazando.size, 0);
  assert.equal(m.hist.length, 0);
  let f = m.enlaceFallido;
  assert.equal(textoAviso(f, m.datos.archivos, es.visor),
    'No se encontró «a.mp4» en «Voz.wav»: la voz no lo confirma en ningún lugar del archivo. No se cambió nada. Quedan 2 más.');
  f = siguienteFallo(f);
  assert.equal(textoAviso(f, m.datos.archivos, es.visor), '«b.mp4» se parece a más de un lugar de «Voz.wav», como una música que se repite. No se cambió nada. Quedan 1 más.');
  f = siguienteFallo(siguienteFallo(f));
  assert.equal(f, null);
});

test('alinear a mano desde la posición sugerida, correr cuadros, usar el punto y deshacerlo', async () => {
  const m = modelo((args) => (args[0] === '--archivo'
    ? { resultados: [{ clip: args[3], ok: false, motivo: 'no_esta', sugerida: 2.5 }], antes: [], enlaces: [] }
    : args[0] === '--ondas' ? { sr: 100, desde_s: 0, cam: [1, 2], audio: [3] } : { antes: [], enlaces: [] }));
  await m.enlazarAudio([1], '/v/voz.wav');
  let abierto = null;
  m.alinearAMano((a) => { abierto = a; });
  assert.equal(abierto, 1);
  assert.deepEqual([m.alinear.pos, m.alinear.inicial], [2.5, 2.5]);
  await new Promise((r) => setTimeout(r, 5));
  assert.deepEqual(m.alinear.ondas.cam, [1, 2]);
  m.correrAlineado(10);
  m.correrAlineado(-1);
  assert.equal(m.alinear.pos, 2.86);
  m.usarAlineado();
  const clip = m.datos.archivos[1].ruta;
  assert.deepEqual(m.pedidos.at(-1), ['--poner', JSON.stringify([{ clip, audio: '/v/voz.wav', pos_s: 2.86, modo: 'a mano' }])]);
  assert.equal(m.enlaceDe(1), 'a mano');
  assert.deepEqual([m.alinear, m.enlaceFallido], [null, null]);
  assert.deepEqual(m.avisos.at(-1), ['alineadoAMano', 'b.mp4']);
  m.deshacer();
  assert.deepEqual(m.pedidos.at(-1), ['--poner', '[]', '--quitar', clip]);
  assert.equal(m.enlaceDe(1), null);
});

test('un pedido que falla: el aviso ofrece otro archivo para los mismos clips', async () => {
  const m = modelo(() => { throw new Error('enlace_invalido'); });
  await m.enlazarAudio([2], '/v/x.mp3');
  assert.deepEqual(m.enlaceFallido, { ruta: '/v/x.mp3', clips: [], error: true, archivos: [2] });
  assert.equal(textoAviso(m.enlaceFallido, m.datos.archivos, es.visor), 'No se pudo enlazar «x.mp3». No se cambió nada.');
  assert.equal(siguienteFallo(m.enlaceFallido), null);
});

test('qué clip se puede enlazar y el filtro del diálogo', () => {
  const m = new ModeloMesa(leida());
  assert.deepEqual([0, 1, 2].map((a) => enlazable(m, a)), [true, true, true]);
  m.datos.discursos[0].mics = { [m.datos.archivos[0].ruta]: 'verde' };
  m.datos.archivos[1].estado = 'provisorio';
  m.enlTocados.set(m.datos.archivos[2].ruta, 'auto');
  assert.deepEqual([0, 1, 2].map((a) => enlazable(m, a)), [false, false, false]);
  const o = opcionesAudio({ mic: { carpeta: '/mics' } }, 'Elige', 'Audio');
  assert.deepEqual([o.multiple, o.directory, o.defaultPath, o.filters.length, o.filters[0].name], [false, false, '/mics', 1, 'Audio']);
  assert.equal(o.filters[0].extensions.length, 20);
  assert.ok(o.filters[0].extensions.includes('BWF') && o.filters[0].extensions.includes('ogg'));
  assert.equal('defaultPath' in opcionesAudio({}, 'Elige', 'Audio'), false);
});

test('el corrimiento de una alineación en cuadros, 30 por segundo sin dato', () => {
  for (const [pos, fps, idioma, esperado] of [
    [10, 25, 'es', 'En el punto de partida'], [10.01, 25, 'es', 'En el punto de partida'],
    [10.04, 25, 'es', 'Corrido +1 cuadro (+0,040 s)'], [9.6, 25, 'es', 'Corrido −10 cuadros (−0,400 s)'],
    [11.5, fpsDe({}), 'en', 'Shifted +45 frames (+1.500 s)'], [10 + 1 / 30, fpsDe({ tec: { fps: 0 } }), 'es', 'Corrido +1 cuadro (+0,033 s)'],
  ]) assert.equal(textoCorrido({ pos, inicial: 10 }, fps, idioma, (idioma === 'es' ? es : en).alinear), esperado);
});
