// Hand-marked speeches on the table model, from the engine's own records (registros/
// grabar_mesa_discursos.sh): the table before marking, the answer of `decidir-discursos --marcar`
// and the table after; the right-click menu's speech entries and the queue's writes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { validarMesa } from '../mesa/datos.js';
import { ModeloMesa, piezaMotor } from '../mesa/modelo.js';
import { cambioADiscurso, entradasDiscurso } from '../mesa/menu_linea.js';
import { crearColaMesa } from '../mesa/cola.js';
import es from '../src/textos/mesa_es.js';
import en from '../src/textos/mesa_en.js';

const registro = (n) => JSON.parse(readFileSync(fileURLToPath(new URL(`registros/${n}`, import.meta.url)), 'utf8'));
const leida = (n) => validarMesa(registro(n));
const MARCADO = registro('manual_marcar.json');
const esperarVuelta = () => new Promise((r) => setTimeout(r, 0));

// A model whose engine hook answers a "marcar" with `respuesta` and a "poner" with the records set.
function modelo(n, respuesta = MARCADO) {
  const m = new ModeloMesa(leida(n));
  m.pedidos = [];
  m.avisos = [];
  m.decisiones = [];
  m.toast = (...a) => m.avisos.push(a);
  m.alDiscurso = (dec) => m.decisiones.push(dec);
  m.alManual = async (op) => {
    m.pedidos.push(op);
    if (op.marcar) return typeof respuesta === 'function' ? respuesta(op) : respuesta;
    return { manuales: op.poner.filter((r) => r.piezas.length), cambiados: op.poner.map((r) => r.id), sumados: [] };
  };
  return m;
}
const rutas = (m) => m.datos.archivos.map((x) => x.ruta);
// The fields the rebuilt speech shares with the engine's own row.
const forma = (d) => ({
  id: d.id, manual: d.manual, estado: d.estado, archivos: d.archivos, vfs: d.vfs, inicio: d.inicio, dur: d.dur, mic: d.mic,
  piezas: d.piezas.map(({ a, v, n, por, regla, hueco_s, antes, falta, mic }) => ({ a, v, n, por, regla, hueco_s, antes, falta, mic })),
});

test('cambiar a discurso: la respuesta del motor es una entrada, el discurso como lo publica el motor, el panel abierto', async () => {
  const m = modelo('mesa_sin_manual.json');
  const [a] = rutas(m);
  const enVuelo = m.cambiarADiscurso([0]);
  assert.deepEqual([...m.marcando], [0]);
  m.cambiarADiscurso([2]); // ignored: a change is in flight
  await enVuelo;
  assert.deepEqual(m.pedidos, [{ marcar: [a] }]);
  assert.equal(m.marcando.size, 0);
  assert.equal(m.hist.length, 1);
  const id = MARCADO.cambiados[0];
  const despues = leida('mesa_manual.json').discursos.find((d) => d.id === id);
  assert.deepEqual(forma(m.datos.discursos[0]), forma(despues));
  assert.equal(m.discursosAbierto, true);
  assert.equal(m.discursoElegido, id);
  assert.ok(m.piezasAbiertas.has(id));
  assert.deepEqual(m.avisos.at(-1), ['discursoManual', 1, ['a.mp4']]);
  assert.equal(es.toast.discursoManual(1, ['a.mp4']),
    '«a.mp4» ahora es un discurso. Quelmora sumó 1 pedazo que lo continúa: míralos en Discursos. ⌘Z deshace');

  // Undo empties the record, redo writes the engine's pieces back exactly.
  m.deshacer();
  assert.deepEqual(m.pedidos.at(-1), { poner: [{ id, piezas: [] }] });
  assert.deepEqual(m.datos.discursos, []);
  m.rehacer();
  assert.deepEqual(m.pedidos.at(-1), { poner: [{ id, piezas: MARCADO.manuales[0].piezas }] });
  await esperarVuelta();
  assert.deepEqual(forma(m.datos.discursos[0]), forma(despues));

  // The engine's next revision shows the pieces the same way: they are no longer the user's own.
  const nueva = leida('mesa_manual.json');
  m.reemplazarDatos({ ...nueva, rev: nueva.rev + 5 });
  assert.equal(m.manTocados.size, 0);
  assert.deepEqual(m.datos.discursos.map((d) => d.id), [id]);
});

test('piezas del motor: la forma de la mesa vuelve a ser la del registro del motor', () => {
  const mesa = leida('mesa_manual.json').discursos[0];
  assert.deepEqual(mesa.piezas.map(piezaMotor), MARCADO.manuales[0].piezas);
});

test('marcar falla o no cambia nada: el aviso de error, ninguna entrada', async () => {
  const m = modelo('mesa_sin_manual.json', () => { throw new Error('se cayó'); });
  await m.cambiarADiscurso([1]);
  assert.deepEqual(m.avisos, [['discursoNoMarcado']]);
  assert.equal(m.marcando.size, 0);
  assert.equal(m.hist.length, 0);
  const nada = modelo('mesa_sin_manual.json', { manuales: [], cambiados: [], sumados: [] });
  await nada.cambiarADiscurso([1]);
  assert.deepEqual([nada.hist.length, nada.avisos.length, nada.discursosAbierto], [0, 0, false]);
  // A refusal answers null.
  const rechazo = modelo('mesa_sin_manual.json', null);
  await rechazo.cambiarADiscurso([1]);
  assert.equal(rechazo.hist.length, 0);
});

test('textos de cambiar a discurso: nombres, pedazos sumados y sus plurales', () => {
  const casos = [
    [0, ['a.mp4'], '«a.mp4» ahora es un discurso. ⌘Z deshace', '“a.mp4” is now a speech. ⌘Z undoes'],
    [3, ['a.mp4', 'b.mp4'], '«a.mp4», «b.mp4» ahora son discursos. Quelmora sumó 3 pedazos que los continúan: míralos en Discursos. ⌘Z deshace',
      '“a.mp4”, “b.mp4” are now speeches. Quelmora added 3 pieces that continue them: see them in Speeches. ⌘Z undoes'],
    [2, ['a.mp4'], '«a.mp4» ahora es un discurso. Quelmora sumó 2 pedazos que lo continúan: míralos en Discursos. ⌘Z deshace',
      '“a.mp4” is now a speech. Quelmora added 2 pieces that continue it: see them in Speeches. ⌘Z undoes'],
    [1, ['a.mp4', 'b.mp4'], '«a.mp4», «b.mp4» ahora son discursos. Quelmora sumó 1 pedazo que los continúa: míralos en Discursos. ⌘Z deshace',
      '“a.mp4”, “b.mp4” are now speeches. Quelmora added 1 piece that continues them: see them in Speeches. ⌘Z undoes'],
  ];
  for (const [n, nombres, tes, ten] of casos) {
    assert.equal(es.toast.discursoManual(n, nombres), tes);
    assert.equal(en.toast.discursoManual(n, nombres), ten);
  }
  assert.equal(es.toast.discursoQuitado(0), 'Ya no es un discurso: vuelve a decidir Quelmora. ⌘Z deshace');
  assert.equal(en.toast.discursoQuitado(2), 'No longer speeches: Quelmora decides again. ⌘Z undoes');
});

test('quitar un pedazo y quitar de discursos: una entrada cada uno, nada cuando ya está vacío', async () => {
  const m = modelo('mesa_manual.json');
  const [a, b] = rutas(m);
  const id = m.datos.discursos[0].id;
  m.quitarPieza(id, '/no/esta.mp4');
  assert.equal(m.hist.length, 0);
  m.quitarPieza(id, b);
  assert.deepEqual(m.pedidos, [{ poner: [{ id, piezas: [{ video_file: a, por: 'usuario' }] }] }]);
  assert.deepEqual([m.datos.discursos[0].archivos, m.datos.discursos[0].dur], [[0], 4]);
  m.deshacer();
  assert.deepEqual(m.pedidos.at(-1), { poner: [{ id, piezas: MARCADO.manuales[0].piezas }] });
  assert.deepEqual(m.datos.discursos[0].archivos, [0, 1]);
  await esperarVuelta();

  m.quitarDeDiscursos([id]);
  assert.deepEqual(m.pedidos.at(-1), { poner: [{ id, piezas: [] }] });
  assert.deepEqual(m.datos.discursos, []);
  assert.deepEqual(m.avisos.at(-1), ['discursoQuitado', 0]);
  const hechos = m.hist.length;
  m.quitarDeDiscursos([id]);
  assert.equal(m.hist.length, hechos, 'already empty: nothing recorded');
});

test('un discurso marcado a mano oculta al candidato del motor sobre su archivo', () => {
  const m = modelo('mesa_discursos.json');
  const [a, b] = rutas(m);
  const piezas = MARCADO.manuales[0].piezas.map((p, k) => ({ ...p, video_file: [a, b][k] }));
  m.anotarManual([['manual', 'm1', [], piezas]]);
  const lista = m.datos.discursos.map((d) => [d.id, Boolean(d.manual)]);
  assert.deepEqual(lista, [['m1', true], [rutas(m)[2], false]]);
});

test('quitar de discursos por clips: los marcados a mano pierden sus pedazos, los del motor pasan a no', async () => {
  const m = modelo('mesa_discursos.json');
  const [a, , c] = rutas(m);
  m.quitarDiscursosDe([1]); // the doubtful speech does not count as in: nothing
  assert.equal(m.hist.length, 0);
  m.quitarDiscursosDe([0, 2]);
  assert.deepEqual(m.decisiones, [{ [a]: false, [c]: false }]);
  assert.deepEqual(m.avisos.at(-1), ['discursoQuitado', 2]);
  assert.deepEqual([...m.quitando], [0, 2]);
  await esperarVuelta();
  assert.equal(m.quitando.size, 0);
  m.deshacer();
  assert.deepEqual(m.decisiones.at(-1), { [a]: null, [c]: null });

  const h = modelo('mesa_manual.json');
  const id = h.datos.discursos[0].id;
  h.quitarDiscursosDe([1]);
  assert.deepEqual(h.pedidos, [{ poner: [{ id, piezas: [] }] }]);
  assert.deepEqual([...h.quitando], [0, 1]);
  await esperarVuelta();
  assert.equal(h.quitando.size, 0);
});

test('menú: cambiar a discurso y quitar de discursos según los clips elegidos', () => {
  const sin = modelo('mesa_sin_manual.json');
  const con = modelo('mesa_manual.json');
  const textos = (m, clips) => entradasDiscurso(m, clips, [], es.visor).map((i) => [i.texto, i.activo]);
  const casos = [
    [sin, [0], [['Cambiar a clip de discurso', true]]],
    [sin, [0, 2], [['Cambiar a clips de discurso (2)', true]]],
    [con, [0], [['Quitar de discursos', true]]],
    [con, [0, 1], [['Quitar de discursos', true]]],
    [con, [1, 2], [['Cambiar a clip de discurso', true], ['Quitar de discursos', true]]],
  ];
  for (const [m, clips, esperado] of casos) assert.deepEqual(textos(m, clips), esperado, JSON.stringify(clips));
  // A clip still being analysed cannot be marked; a speech holding one cannot be removed.
  sin.datos.archivos[0].estado = 'provisorio';
  assert.deepEqual(textos(sin, [0]), [['Cambiar a clip de discurso', false]]);
  con.datos.archivos[1].estado = 'provisorio';
  assert.deepEqual(textos(con, [0, 1]), [['Quitar de discursos', false]]);
  con.datos.archivos[1].estado = 'listo';
  // A speech fragment outside every counted speech keeps the marking off.
  const otra = modelo('mesa_sin_manual.json');
  const habla = { ...otra.datos.planos.find((p) => p.a === 2), h: true };
  assert.equal(cambioADiscurso(otra, [0, 2], [habla]).puede, false);
  // In flight: the busy text, nothing enabled.
  otra.marcando = new Set([0]);
  assert.deepEqual(textos(otra, [0]), [['Cambiando a clip de discurso…', false]]);
  con.quitando = new Set([1]);
  assert.deepEqual(textos(con, [0]), [['Quitando de discursos…', false]]);
  // The entry calls the model with the markable clips.
  const llamadas = [];
  const m = modelo('mesa_sin_manual.json');
  m.cambiarADiscurso = (l) => llamadas.push(l);
  entradasDiscurso(m, [0, 2], [], es.visor)[0].accion();
  assert.deepEqual(llamadas, [[0, 2]]);
});

test('cola: marcar y poner van en orden a decidir-discursos; rechazo, fallo de marcar y fallo de poner', async () => {
  const hechos = [];
  const rechazados = [];
  let fallarPoner = true;
  const correr = async (args) => {
    hechos.push(args);
    if (args[0] !== 'decidir-discursos') return {};
    if (args.includes('/v/malo.mp4')) throw Object.assign(new Error('discurso_invalido'), { codigo: 'discurso_invalido' });
    if (args.includes('/v/caido.mp4')) throw new Error('se cayó');
    if (args.includes('--poner') && fallarPoner) throw new Error('se cayó');
    return { manuales: [], cambiados: ['x'], sumados: [] };
  };
  const cola = crearColaMesa('/p', correr, (e, op) => rechazados.push([e.message, op]));
  const marcar = cola.manual({ marcar: ['/v/a.mp4', '/v/b.mp4'] });
  const malo = cola.manual({ marcar: ['/v/malo.mp4'] });
  const caido = cola.manual({ marcar: ['/v/caido.mp4'] });
  const poner = cola.manual({ poner: [{ id: 'x', piezas: [] }] });
  assert.deepEqual(await marcar, { manuales: [], cambiados: ['x'], sumados: [] });
  assert.equal(await malo, null);
  await assert.rejects(caido, /se cayó/);
  assert.deepEqual(rechazados, [['discurso_invalido', { tipo: 'manual', op: { marcar: ['/v/malo.mp4'] } }]]);
  const dd = () => hechos.filter((a) => a[0] === 'decidir-discursos');
  assert.deepEqual(dd().slice(0, 3), [
    ['decidir-discursos', '--proyecto', '/p', '--marcar', '/v/a.mp4', '--marcar', '/v/b.mp4'],
    ['decidir-discursos', '--proyecto', '/p', '--marcar', '/v/malo.mp4'],
    ['decidir-discursos', '--proyecto', '/p', '--marcar', '/v/caido.mp4'],
  ]);
  // A failed "poner" stays first, unanswered, and goes again with the next settle.
  let respondido = false;
  poner.then(() => { respondido = true; });
  await new Promise((r) => setTimeout(r, 5));
  assert.equal(respondido, false);
  fallarPoner = false;
  await cola.asentar();
  assert.deepEqual(await poner, { manuales: [], cambiados: ['x'], sumados: [] });
  const intentos = dd().slice(3);
  assert.ok(intentos.length >= 2);
  for (const a of intentos) assert.deepEqual(a, ['decidir-discursos', '--proyecto', '/p', '--poner', '[{"id":"x","piezas":[]}]']);
  assert.deepEqual(hechos.at(-1), ['armar', '--proyecto', '/p', '--rapido']);
});
