// The background media job: the runner against a recording engine, the scheduler's rules for when
// it starts, stops and reads the state again, and the scheduler fed by real state reads.
import { test } from "node:test";
import assert from "node:assert/strict";
import { media_job_runner, MediaScheduler, ESPERA_VISOR } from "../src/medios_fondo.js";
import { Seguimiento } from "../src/seguimiento.js";
import { doble_motor, registro, con_resultado, espera } from "./doble_motor.mjs";

const BODA = "/proyectos/Boda";
const FIESTA = "/proyectos/Fiesta";

function corredor(respuestas = {}) {
  const m = doble_motor(respuestas);
  const mesa = [], lugar = [];
  let n = 0;
  const ejecutar = media_job_runner({
    iniciar: m.iniciar, controlar: m.controlar, nuevo_id: () => `m${++n}`, potencia: () => "liviana",
    a_mesa: (c, e) => mesa.push([c, e.tipo]), sin_lugar: (c, s) => lugar.push([c, s]),
  });
  return { m, ejecutar, mesa, lugar };
}

test("the runner relays table events and ends with whether another process does the work", async () => {
  const ya = registro("medios").map((e) => (e.tipo === "resultado" ? { v: 1, tipo: "resultado", ya_en_curso: true } : e));
  const sin_lugar = { disco: "Datos", libre: 1_000, necesario: 5_000_000 }; // the engine's fields
  const lleno = registro("medios").map((e) => (e.tipo === "resultado" ? { ...e, sin_lugar } : e));
  for (const [eventos, reanudar, ya_en_curso, lugares] of [
    [registro("medios"), false, false, []],
    [ya, false, true, []],
    [lleno, true, false, [[BODA, sin_lugar]]],
  ]) {
    const { m, ejecutar, mesa, lugar } = corredor();
    const t = ejecutar(BODA, { reanudar });
    await espera();
    const job = m.trabajos.get(t.id);
    assert.deepEqual(job.palabras, ["medios", "--proyecto", BODA, ...(reanudar ? ["--reanudar"] : [])]);
    assert.equal(job.potencia, "liviana");
    await m.emitir(t.id, eventos);
    assert.equal(await t.fin, ya_en_curso);
    assert.equal(job.dejado, true);
    assert.deepEqual(mesa, [[BODA, "mesa"]]);
    assert.deepEqual(lugar, lugares);
  }
});

test("a runner that cannot start ends false; a stop asked before the start waits for it", async () => {
  const falla = corredor({ iniciar_falla: true });
  assert.equal(await falla.ejecutar(BODA).fin, false);

  const { m, ejecutar } = corredor();
  const t = ejecutar(BODA);
  const parar = t.detener();
  assert.equal(m.trabajos.size, 0);
  await parar;
  assert.deepEqual(m.trabajos.get(t.id).ordenes, ["pausar"]);

  // the shell let the job go before its end reached us: the stop is moot, not a failure
  const t2 = ejecutar(FIESTA);
  await espera();
  m.trabajos.get(t2.id).cerrado = true;
  await t2.detener();
  await m.emitir(t2.id, registro("medios"));
  assert.equal(await t2.fin, false);
});

// A scheduler over a runner whose jobs the test ends by hand.
function planificador({ abierto = BODA, registros = {} } = {}) {
  const lanzados = [], leidos = [], espacios = [], avisos = [];
  const estado = { abierto };
  const s = new MediaScheduler({
    ejecutar: (carpeta, { reanudar }) => {
      let acabar;
      const t = { carpeta, reanudar, parado: 0, fin: new Promise((ok) => (acabar = ok)), detener: () => t.parado++ };
      t.acabar = async (ya) => {
        acabar(ya);
        await espera();
      };
      lanzados.push(t);
      return t;
    },
    abierto: () => estado.abierto,
    registro: (c) => registros[c],
    leer_estado: (c) => leidos.push(c),
    espacio: (c) => espacios.push(c),
    avisar: (a) => avisos.push(a),
  });
  return { s, lanzados, leidos, espacios, avisos, estado };
}

const resumen = (cambios = {}) => ({ ...registro("estado_nuevo")[1].medios, miniaturas: true, microfonos: undefined, ...cambios });

test("the scheduler starts a job only when work remains and the project is free", async () => {
  const hecho = { proxies: 1, total: 1, fallidos: 0, sin_original: 0, miniaturas: true };
  const casos = [
    [{}, resumen(), true],
    [{}, { ...hecho }, false],
    [{}, { ...hecho, proxies: 0, fallidos: 1 }, false],
    [{}, { ...hecho, proxies: 0, sin_original: 1 }, false],
    [{}, { ...hecho, miniaturas: false }, true],
    [{}, { ...hecho, microfonos: true }, true],
    [{ abierto: FIESTA }, resumen(), false],
    [{ registros: { [BODA]: { fin: null } } }, resumen(), false],
    [{ registros: { [BODA]: { fin: "ok" } } }, resumen(), true],
  ];
  for (const [opciones, m, lanza] of casos) {
    const { s, lanzados } = planificador(opciones);
    s.recibir(BODA, m);
    s.recibir(BODA, m);
    assert.equal(lanzados.length, lanza ? 1 : 0, JSON.stringify([opciones, m]));
  }
});

test("after a job that did the work the next summary is skipped once; with another process at it nothing follows", async () => {
  const { s, lanzados, leidos } = planificador();
  s.recibir(BODA, resumen());
  await lanzados[0].acabar(false);
  assert.deepEqual(leidos, [BODA]);
  s.recibir(BODA, resumen());
  assert.equal(lanzados.length, 1);
  s.recibir(BODA, resumen());
  assert.equal(lanzados.length, 2);
  await lanzados[1].acabar(true);
  assert.deepEqual(leidos, [BODA]);
  s.recibir(BODA, resumen());
  assert.equal(lanzados.length, 3);
});

test("changing the open project stops other projects' jobs once, and their state is read only when free", async () => {
  const { s, lanzados, leidos, estado } = planificador();
  s.recibir(BODA, resumen());
  estado.abierto = FIESTA;
  s.cambio_de_proyecto();
  s.cambio_de_proyecto();
  assert.equal(lanzados[0].parado, 1);
  await lanzados[0].acabar(false);
  assert.deepEqual(leidos, []);

  s.recibir(FIESTA, resumen());
  estado.abierto = BODA;
  s.cambio_de_proyecto();
  estado.abierto = FIESTA;
  await lanzados[1].acabar(false);
  assert.deepEqual(leidos, [FIESTA]);
});

test("resuming the paused viewer runs the job with --reanudar, or asks to wait", async () => {
  const { s, lanzados, espacios, avisos } = planificador({ registros: {} });
  const r = s.reanudar(BODA);
  assert.equal(lanzados[0].reanudar, true);
  assert.equal(await s.reanudar(BODA), false);
  assert.deepEqual(avisos, [ESPERA_VISOR]);
  await lanzados[0].acabar(false);
  assert.equal(await r, true);
  assert.deepEqual(espacios, [BODA]);

  const ocupado = planificador({ registros: { [BODA]: { fin: null } } });
  assert.equal(await ocupado.s.reanudar(BODA), false);
  assert.equal(ocupado.lanzados.length, 0);
});

test("state reads feed the scheduler: a finished media job reads the state once and stops there", async () => {
  const m = doble_motor({ estado: [con_resultado("estado_nuevo", {})] });
  const s = new Seguimiento({ consultar: m.consultar, iniciar: m.iniciar, controlar: m.controlar });
  s.medios = new MediaScheduler({
    ejecutar: media_job_runner({ iniciar: m.iniciar, controlar: m.controlar, nuevo_id: () => s.nuevo_id("m") }),
    abierto: () => BODA,
    registro: (c) => s.job_table.get(c),
    leer_estado: (c) => s.refresh_project_state(c),
  });
  await s.refresh_project_state(BODA);
  await espera();
  const [id] = [...m.trabajos.keys()];
  assert.match(id, /^m\d+$/);
  await m.emitir(id, "medios");
  await espera();
  assert.equal(m.comandos("estado").length, 2);
  assert.equal(m.comandos("medios").length, 1);
  // the counter is shared with the foreground jobs
  const rec = await s.start_job(BODA, "analizar");
  assert.equal(Number(rec.id.slice(1)), Number(id.slice(1)) + 1);
});

test("the project's own foreground job stops its media job, which starts again from the state read at that job's end", async () => {
  const m = doble_motor({ estado: [con_resultado("estado_nuevo", {})] });
  const s = new Seguimiento({ consultar: m.consultar, iniciar: m.iniciar, controlar: m.controlar });
  s.medios = new MediaScheduler({
    ejecutar: media_job_runner({ iniciar: m.iniciar, controlar: m.controlar, nuevo_id: () => s.nuevo_id("m") }),
    abierto: () => s.abierto,
    registro: (c) => s.job_table.get(c),
    leer_estado: (c) => s.refresh_project_state(c),
  });
  s.abrir_proyecto(BODA);
  await espera();
  const [medios] = [...m.trabajos.keys()];
  assert.match(medios, /^m\d+$/);
  const rec = await s.start_job(BODA, "analizar");
  await espera();
  assert.deepEqual(m.trabajos.get(medios).ordenes, ["pausar"]);
  // Its pause, while the analysis runs, starts nothing.
  await m.emitir(medios, [{ v: 1, tipo: "fin", estado: "pausado" }]);
  await espera();
  assert.equal(m.comandos("medios").length, 1);
  await m.emitir(rec.id, "analizar");
  await espera();
  assert.equal(m.comandos("medios").length, 2);
});
