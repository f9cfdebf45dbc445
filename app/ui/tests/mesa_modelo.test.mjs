// The table model on a table the engine built (registros/mesa_armada.json, from grabar_mesa.sh).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { validarMesa, ErrorMesa } from '../mesa/datos.js';
import { decidirCorte } from '../mesa/controles.js';
import { ModeloMesa, eventoMesa, cargarMesa } from '../mesa/modelo.js';

const armada = () => JSON.parse(readFileSync(fileURLToPath(new URL('registros/mesa_armada.json', import.meta.url)), 'utf8'));
const elegidos = (el) => Object.keys(el).filter((id) => el[id]).sort();
const otraRev = (d, cambio) => ({ ...d, rev: d.rev + 1, ...cambio });
const frame = () => new Promise((r) => setTimeout(r, 5));

test('sin chinchetas y con los ajustes del armado, el corte es el que eligió el motor', () => {
  const d = validarMesa(armada());
  const e = d.planos.filter((p) => p.e).map((p) => p.id).sort();
  assert.ok(e.length > 0 && e.length < d.planos.length);
  assert.deepEqual(elegidos(decidirCorte(d, d.ajustes, new Map()).el), e);
  const m = new ModeloMesa(d);
  assert.deepEqual(elegidos(m.dec.el), e);
  m.aj = { ...m.aj, mov: 0, exi: 0 };
  m.recalcular();
  m.aj = { ...m.aj, mov: 1, exi: 1, dur: -2, frag: 0 };
  m.recalcular();
  m.aj = { ...d.ajustes };
  m.recalcular();
  assert.deepEqual(elegidos(m.dec.el), e);
});

test('validarMesa: errores, revisiones viejas y reparaciones', () => {
  const d = armada();
  const errores = [
    [null, 'formato', 'mesa.json no es un objeto'],
    [{ ...d, version: 3 }, 'version', 'versión 3 desconocida'],
    [{ ...d, rev: undefined }, 'version', 'mesa.json sin rev'],
    [{ ...d, discursos: [{ id: 'x', estado: 'quizas' }] }, 'formato', 'discurso con estado desconocido'],
  ];
  for (const [datos, codigo, message] of errores)
    assert.throws(() => validarMesa(datos), (e) => e instanceof ErrorMesa && e.codigo === codigo && e.message === message);
  assert.equal(validarMesa(d, d.rev), null);
  assert.equal(validarMesa(d, d.rev + 1), null);

  const [a0, a1, a2, ...resto] = d.archivos;
  const r = validarMesa({
    ...d,
    ajustes: { mov: 0.5, nit: 0.4, exi: 0.5, dur: 0.7, frag: 3 },
    archivos: [{ ...a0, t: 100 }, { ...a1, t: undefined }, { ...a2, t: 50 }, ...resto],
    revisar: [{ c: 'hora_dudosa' }, { c: 'no_existe' }],
    discursos: [{ id: 's', estado: 'sugerido', mic: 'rojo', mics: { a: 'verde', b: 'azul' } }],
    enlazados: [{ a: d.archivos.length, modo: 'auto', ruta: 'x.wav' }, { a: 0, modo: 'a mano', ruta: 'y.wav' }],
  });
  assert.deepEqual(r.ajustes, { mov: 0.5, foc: 0.4, luz: 0.4, exi: 0.5, dur: 0.5, frag: 3, cont: 1 });
  assert.equal(r.archivos[1].t, 50);
  assert.deepEqual(r.revisar, [{ c: 'hora_dudosa' }]);
  assert.deepEqual([r.discursos[0].strong, r.discursos[0].mic, r.discursos[0].mics], [true, 'gris', { a: 'verde' }]);
  assert.deepEqual(r.enlazados.map((e) => e.ruta), ['y.wav']);
  const sinT = validarMesa({ ...d, archivos: d.archivos.map((x) => ({ ...x, t: undefined })) });
  assert.ok(sinT.archivos.every((x) => x.t === 0));
});

test('diez cambios en un cuadro llaman una vez a cada oyente', async () => {
  const m = new ModeloMesa(validarMesa(armada()));
  await frame();
  let n = 0;
  const quitar = m.suscribir(() => n++);
  for (let k = 0; k < 10; k++) m.avisar();
  await frame();
  assert.equal(n, 1);
  quitar();
  m.avisar();
  await frame();
  assert.equal(n, 1);
});

test('abrir un panel lateral cierra los otros', () => {
  const m = new ModeloMesa(validarMesa(armada()));
  const abiertos = () => [m.discursosAbierto, m.discursosActivo, m.revisarAbierto, m.buscarAbierto];
  m.verDiscursos(true);
  assert.deepEqual(abiertos(), [true, true, false, false]);
  m.verRevisar(true);
  assert.deepEqual(abiertos(), [false, false, true, false]);
  m.verBuscar(true);
  assert.deepEqual(abiertos(), [false, false, false, true]);
  m.verBuscar(false);
  assert.deepEqual(abiertos(), [false, false, false, false]);
});

test('aplicar, pincel y deshacer', () => {
  const m = new ModeloMesa(validarMesa(armada()));
  const avisos = [];
  const escritos = [];
  m.toast = (...a) => avisos.push(a);
  m.alFijar = (items) => escritos.push(items);
  const dentro = m.datos.planos.filter((p) => m.dec.el[p.id]).map((p) => p.id);
  const fuera = m.datos.planos.filter((p) => !m.dec.el[p.id]).map((p) => p.id);

  m.aplicar([dentro[0]], true);  // already in, now pinned
  assert.equal(m.manual.get(dentro[0]), true);
  assert.deepEqual(escritos.pop().map((x) => x.estado), ['dentro']);
  m.aplicar([dentro[0]], true);
  m.aplicar([fuera[0]], null);  // nothing to free
  assert.equal(m.hist.length, 1);
  assert.deepEqual(avisos, [['sumaste', 1]]);

  // Four of the ten already in after one more pin; the stroke records the other six.
  m.aplicar([fuera[0]], true);
  const trazo = [...dentro, ...fuera].slice(0, 10);
  assert.equal(trazo.filter((id) => m.dec.el[id]).length, 4);
  for (const id of trazo) m.tocarConPincel(id, 'sumar');
  m.terminarPincel();
  const hechos = escritos.pop();
  assert.equal(hechos.length, 6);
  assert.ok(hechos.every((x) => x.estado === 'dentro' && typeof x.video_file === 'string'));
  assert.ok(trazo.every((id) => m.dec.el[id]));
  m.deshacer();
  assert.equal(escritos.pop().filter((x) => x.estado === 'libre').length, 6);
  assert.deepEqual(elegidos(m.dec.el), [...dentro, fuera[0]].sort());
  m.rehacer();
  assert.ok(trazo.every((id) => m.dec.el[id]));

  m.aj = { ...m.aj, exi: 0 };
  m.anotarAjustes();
  let guardados = null;
  m.alAjustes = (aj) => { guardados = aj; };
  m.deshacer();
  assert.equal(m.aj.exi, 0.5);
  assert.equal(m.ajBase.exi, 0.5);
  assert.equal(guardados.exi, 0.5);
});

test('una revisión nueva confirma las chinchetas y cuenta las perdidas', () => {
  const d = validarMesa(armada());
  const m = new ModeloMesa(d);
  const avisos = [];
  m.toast = (...a) => avisos.push(a);
  const [x, y] = d.planos.filter((p) => m.dec.el[p.id]).map((p) => p.id);
  const z = d.planos.find((p) => !m.dec.el[p.id]).id;
  m.aplicar([x, y], false);
  m.aplicar([z], true);
  assert.deepEqual([...m.tocados].sort(), [x, y, z].sort());
  // The engine confirms z and drops y's fragment; x is still unconfirmed.
  const planos = d.planos.filter((p) => p.id !== y).map((p) => (p.id === z ? { ...p, fijado: 'dentro' } : p));
  m.reemplazarDatos(validarMesa(otraRev(d, { planos }), d.rev));
  assert.deepEqual([...m.tocados], [x]);
  assert.equal(m.manual.get(z), true);
  assert.equal(m.manual.get(x), false);
  assert.equal(m.dec.el[x], false);
  assert.deepEqual(avisos.at(-1), ['fijosPerdidos', 1]);
  assert.ok(m.hist.every((e) => e.every((it) => it[0] !== y)));
});

test('eventoMesa y cargarMesa', async () => {
  const d = validarMesa(armada());
  const m = new ModeloMesa(d);
  let lecturas = 0;
  const leer = async () => { lecturas++; return otraRev(armada()); };
  await eventoMesa(m, { tipo: 'mesa', rev: d.rev }, leer);
  assert.equal(lecturas, 0);
  await eventoMesa(m, { tipo: 'mesa' }, leer);
  assert.equal(lecturas, 1);
  assert.equal(m.datos.rev, d.rev + 1);
  await eventoMesa(m, { tipo: 'clip', a: 99, estado: 'falta' }, leer);
  await eventoMesa(m, { tipo: 'clip', a: 0, estado: 'analizando', pct: 0.3 }, leer);
  assert.deepEqual([m.datos.archivos[0].estado, m.datos.archivos[0].pct], ['analizando', 0.3]);

  // Clip events that come while the table is read: over the table read, each counts where it is
  // further on (the table was older) and not where the table is (the table was newer).
  const conEstados = (lista) => ({ ...armada(), archivos: armada().archivos.map((x, a) => ({ ...x, estado: lista[a] })) });
  let soltar;
  const lenta = (tabla) => () => new Promise((r) => { soltar = () => r({ ...tabla, rev: m.datos.rev + 1 }); });
  const leyendo = eventoMesa(m, { tipo: 'mesa' }, lenta(conEstados(['cola', 'listo', 'analizando', 'cola'])));
  await eventoMesa(m, { tipo: 'clip', a: 0, estado: 'provisorio' }, leer);
  await eventoMesa(m, { tipo: 'clip', a: 1, estado: 'analizando', pct: 0.5 }, leer);
  await eventoMesa(m, { tipo: 'clip', a: 2, estado: 'analizando', pct: 0.7 }, leer);
  soltar();
  await leyendo;
  assert.equal(m.datos.rev, d.rev + 2);
  assert.deepEqual(m.datos.archivos.map((x) => x.estado), ['provisorio', 'listo', 'analizando', 'cola']);
  assert.equal(m.enLectura.size, 0);
  // a clip event before the read began does not outlive it
  await eventoMesa(m, { tipo: 'mesa' }, async () => ({ ...conEstados(['cola', 'cola', 'cola', 'cola']), rev: m.datos.rev + 1 }));
  assert.deepEqual(m.datos.archivos.map((x) => x.estado), ['cola', 'cola', 'cola', 'cola']);

  const rota = { leer: async () => ({ ...armada(), version: 3 }) };
  assert.equal(await cargarMesa(rota, () => m), m);
  assert.equal(await cargarMesa(rota, () => null), null);
  const nueva = await cargarMesa({ leer: async () => armada() }, () => null);
  assert.ok(nueva instanceof ModeloMesa);

  // Two first reads at once, the first one slower: the model the quicker one made is kept, with
  // the panel the user opened on it, and the slower read only refreshes it.
  let actual = null;
  let soltarLenta;
  const lentaPrimera = { leer: () => new Promise((r) => { soltarLenta = () => r(otraRev(armada())); }) };
  const cargando = cargarMesa(lentaPrimera, () => actual);
  actual = await cargarMesa({ leer: async () => armada() }, () => actual);
  actual.verDiscursos(true);
  soltarLenta();
  assert.equal(await cargando, actual);
  assert.equal(actual.discursosAbierto, true);
  assert.equal(actual.datos.rev, armada().rev + 1);
});
