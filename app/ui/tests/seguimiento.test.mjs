// Job tracking against a recording engine: what follows a job's end, state reads and their
// generations, and the jobs an earlier run of the application left running.
import { test } from "node:test";
import assert from "node:assert/strict";
import { Seguimiento, SONDEO_MS, SONDEO_MAX_MS } from "../src/seguimiento.js";
import { doble_motor, registro, con_resultado, espera, reloj } from "./doble_motor.mjs";
import { crearColaMesa } from "../mesa/cola.js";

const BODA = "/proyectos/Boda";
const FIESTA = "/proyectos/Fiesta";

function armar_seguimiento(respuestas, extra = {}) {
  const m = doble_motor(respuestas);
  const avisos = [], mesas = [], pasos = [], espacios = [];
  let prefs = { reanudar: {}, potencia: "toda", idioma: "es", enviados: [], reenviar: [] };
  const clk = reloj();
  const s = new Seguimiento({
    iniciar: m.iniciar, controlar: m.controlar, consultar: m.consultar,
    prefs: () => prefs, guardar: (p) => (prefs = p), notificar: (a) => avisos.push(a),
    cargar_mesa: async (c) => mesas.push(c), volver_paso: (c) => pasos.push(c),
    al_espacio: (c, r) => espacios.push([c, r]),
    programar: clk.programar, desprogramar: clk.desprogramar, ahora: clk.ahora, ...extra,
  });
  return { s, m, avisos, mesas, pasos, espacios, clk, prefs: () => prefs };
}

const sin_fin = (nombre) => registro(nombre).filter((e) => e.tipo !== "fin");

test("a finished analysis starts the cut at once, without telling the user", async () => {
  const { s, m, avisos, mesas } = armar_seguimiento({ estado: ["estado_analizado"], espacio: [[]] });
  const rec = await s.start_job(BODA, "analizar");
  await m.emitir(rec.id, "analizar");
  assert.equal(await rec.final, "ok");
  assert.deepEqual(m.comandos("estado"), [["estado", "--proyecto", BODA]]);
  assert.deepEqual(mesas, [BODA]);
  const corte = s.job_table.get(BODA);
  assert.notEqual(corte, rec);
  assert.deepEqual(m.trabajos.get(corte.id).palabras, ["armar", "--proyecto", BODA, "--interfaz", "es"]);
  assert.deepEqual(avisos, []);
});

test("pending speeches hold the automatic cut only while the table cannot be read", async () => {
  for (const [ilegible, arma] of [[true, false], [false, true]]) {
    const { s, m } = armar_seguimiento(
      { estado: [con_resultado("estado_analizado", { discursos_pendientes: 2 })], espacio: [[]] },
      { mesa_ilegible: () => ilegible },
    );
    const rec = await s.start_job(BODA, "analizar");
    await m.emitir(rec.id, "analizar");
    await rec.final;
    assert.equal(s.job_table.get(BODA).comando, arma ? "armar" : "analizar", `ilegible ${ilegible}`);
  }
});

test("the end of a cut or a failure tells the user, and the next queued job starts", async () => {
  const casos = [
    { eventos: "armar", quedarse: false, aviso: { cuerpo: "Boda: listo", sonido: "listo", tipo: "armado_ok", cuenta: 3 }, paso: false, espacio: true },
    { eventos: "analizar_error", quedarse: false, aviso: { cuerpo: "Boda: se detuvo. Abre Quelmora para seguir.", sonido: "error", tipo: "detenido" }, paso: true, espacio: false },
    { eventos: "analizar_error", quedarse: true, aviso: { cuerpo: "Boda: se detuvo. Abre Quelmora para seguir.", sonido: "error", tipo: "detenido" }, paso: false, espacio: false },
    { eventos: "interrumpido", quedarse: false, aviso: { cuerpo: "Boda: se detuvo. Abre Quelmora para seguir.", sonido: "error", tipo: "detenido" }, paso: false, espacio: false },
  ];
  for (const c of casos) {
    const { s, m, avisos, pasos, espacios } = armar_seguimiento({
      estado: [con_resultado("estado_armado", { discursos_pendientes: 3 })],
      espacio: [[{ v: 1, tipo: "resultado", total: 10 }]],
    });
    const rec = await s.start_job(BODA, "armar", { quedarse: c.quedarse });
    const otro = await s.start_job(FIESTA, "analizar");
    assert.equal(otro.enCola, true);
    const eventos = {
      armar: registro("armar"),
      analizar_error: [...sin_fin("analizar"), { v: 1, tipo: "error", codigo: "interno", mensaje: { es: "x", en: "x" }, accion: { es: "", en: "" } }, { v: 1, tipo: "fin", estado: "error" }],
      interrumpido: [...sin_fin("analizar"), { v: 1, tipo: "fin", estado: "interrumpido" }],
    }[c.eventos];
    await m.emitir(rec.id, eventos);
    await rec.final;
    assert.deepEqual(avisos, [c.aviso], c.eventos);
    assert.deepEqual(pasos, c.paso ? [BODA] : [], c.eventos);
    assert.deepEqual(espacios.length, c.espacio ? 1 : 0, c.eventos);
    const siguiente = s.job_table.get(FIESTA);
    assert.equal(siguiente.enCola, false);
    assert.deepEqual(m.trabajos.get(siguiente.id).palabras, ["analizar", "--proyecto", FIESTA]);
  }
});

test("the automatic cut runs before the queued project of another folder", async () => {
  const { s, m } = armar_seguimiento({ estado: ["estado_analizado"], espacio: [[]] });
  const rec = await s.start_job(BODA, "analizar");
  const otro = await s.start_job(FIESTA, "armar");
  await m.emitir(rec.id, "analizar");
  await rec.final;
  const corte = s.job_table.get(BODA);
  assert.equal(corte.comando, "armar");
  assert.equal(s.job_table.get(FIESTA), otro);
  assert.equal(otro.enCola, true);
  assert.equal(m.comandos("armar").length, 1);
  await m.emitir(corte.id, "armar");
  await corte.final;
  assert.equal(s.job_table.get(FIESTA).enCola, false);
  assert.deepEqual(m.comandos("armar").at(-1), ["armar", "--proyecto", FIESTA, "--interfaz", "es"]);
});

test("a background quick cut whose table was read leaves the state for the next navigation", async () => {
  for (const leida of [true, false]) {
    const { s, m, mesas } = armar_seguimiento({ estado: ["estado_armado"], espacio: [[]] });
    const rec = await s.start_job(BODA, "armar", { fondo: true, rapido: true, quedarse: true });
    rec.mesaLeida = leida;
    await m.emitir(rec.id, "armar");
    await rec.final;
    assert.equal(s.leer_al_navegar.has(BODA), leida);
    assert.equal(m.comandos("estado").length, leida ? 0 : 1);
    assert.deepEqual(mesas, leida ? [] : [BODA]);
    assert.equal(m.comandos("espacio").length, 0);
  }
});

test("state reads: project-level failures drop the state, others keep it", async () => {
  const motor_caido = [{ v: 1, tipo: "inicio", comando: "estado" }];
  const casos = [
    ["estado_movido", "proyecto_movido", false],
    [motor_caido, "motor", true],
    [new Error("cerrado"), "motor", true],
    [con_resultado("estado_movido", {}).map((e) => (e.tipo === "error" ? { ...e, codigo: "sin_permiso" } : e)), "sin_permiso", false],
    [con_resultado("estado_movido", {}).map((e) => (e.tipo === "error" ? { ...e, codigo: "disco_lleno" } : e)), "disco_lleno", true],
  ];
  for (const [respuesta, codigo, queda] of casos) {
    const { s } = armar_seguimiento({ estado: ["estado_nuevo", respuesta] });
    const bueno = await s.refresh_project_state(BODA);
    assert.equal(bueno.nombre, "Boda");
    assert.equal(await s.refresh_project_state(BODA), null);
    assert.equal(s.fallos.get(BODA).codigo, codigo);
    assert.equal(s.estados.get(BODA), queda ? bueno : undefined, codigo);
  }
});

test("an older state read that answers last is not applied", async () => {
  let soltar;
  const lento = () => new Promise((ok) => (soltar = () => ok(con_resultado("estado_nuevo", { nombre: "viejo" }))));
  const { s } = armar_seguimiento({ estado: [lento, con_resultado("estado_nuevo", { nombre: "nuevo" })] });
  const primera = s.refresh_project_state(BODA);
  await espera();
  await s.refresh_project_state(BODA);
  soltar();
  assert.equal((await primera).nombre, "viejo");
  assert.equal(s.estados.get(BODA).nombre, "nuevo");

  // With no state known yet, a stale success still fills it; a stale failure never does.
  const otra = armar_seguimiento({ estado: [lento, new Error("cerrado")] });
  const p = otra.s.refresh_project_state(BODA);
  await espera();
  await otra.s.refresh_project_state(BODA);
  assert.equal(otra.s.fallos.get(BODA).codigo, "motor");
  soltar();
  await p;
  assert.equal(otra.s.estados.get(BODA).nombre, "viejo");
});

test("a paused viewer the interface just resumed reads as not paused for 15 s", async () => {
  const { s, clk } = armar_seguimiento({ estado: [con_resultado("estado_nuevo", { visor_en_pausa: true })] });
  assert.equal((await s.refresh_project_state(BODA)).visor_en_pausa, true);
  s.marcar_visor_reanudado(BODA);
  clk.t += 14_000;
  assert.equal((await s.refresh_project_state(BODA)).visor_en_pausa, false);
  clk.t += 2_000;
  assert.equal((await s.refresh_project_state(BODA)).visor_en_pausa, true);
});

test("the media summary goes to the scheduler unless a process runs", async () => {
  const oidos = [];
  const medios = { recibir: (c, m) => oidos.push([c, m]) };
  const { s } = armar_seguimiento(
    { estado: ["estado_corriendo", con_resultado("estado_nuevo", { zepetal: true, miniaturas: false }), con_resultado("estado_nuevo", { medios: undefined })] },
    { medios },
  );
  await s.refresh_project_state(BODA);
  assert.deepEqual(oidos, []);
  await s.refresh_project_state(BODA);
  assert.deepEqual(oidos, [[BODA, { proxies: 0, total: 1, fallidos: 0, sin_original: 0, miniaturas: false, microfonos: true }]]);
  await s.refresh_project_state(BODA);
  assert.equal(oidos.length, 1);
});

test("a job left running is polled at 3 s, backing off to 15 s while reads fail", async () => {
  const fallo = new Error("cerrado");
  const { s, m, clk, mesas } = armar_seguimiento({
    estado: ["estado_corriendo", fallo, fallo, fallo, fallo, fallo, "estado_corriendo", fallo, "estado_analizado"],
  });
  await s.refresh_project_state(BODA);
  s.watch_leftover_jobs();
  s.watch_leftover_jobs();
  assert.equal(clk.timers.length, 1);
  const retrasos = [];
  while (clk.timers.length) retrasos.push(await clk.disparar());
  assert.deepEqual(retrasos, [SONDEO_MS, 6000, 12000, SONDEO_MAX_MS, SONDEO_MAX_MS, SONDEO_MAX_MS, SONDEO_MS, 6000]);
  assert.deepEqual(mesas, [BODA]);
  // the state shows a finished analysis and no cut: the automatic cut starts
  assert.deepEqual(m.comandos("armar"), [["armar", "--proyecto", BODA, "--interfaz", "es"]]);
});

test("a project with its own open record is not polled", async () => {
  const { s, clk } = armar_seguimiento({ estado: ["estado_corriendo"] });
  await s.start_job(BODA, "analizar");
  await s.refresh_project_state(BODA);
  s.watch_leftover_jobs();
  assert.equal(clk.timers.length, 0);
  // once our own job has ended, a state that still says it runs is watched
  const otra = armar_seguimiento({ estado: ["estado_corriendo"] });
  await otra.s.refresh_project_state(BODA);
  assert.equal(otra.clk.timers.length, 1);
});

test("stopping a job left running: the answer and the state decide the stop state", async () => {
  const error_motor = con_resultado("estado_movido", {}).map((e) => (e.tipo === "error" ? { ...e, codigo: "interno" } : e));
  const casos = [
    // [detener answer, state after, forced, stop state left, button]
    ["detener_corriendo", "estado_pausado", false, undefined, "detener"],
    ["detener_libre", "estado_corriendo", false, { rechazo: "no_confirmado", forzado: false }, "rechazado"],
    [error_motor, "estado_corriendo", false, { rechazo: registro("estado_movido")[1].mensaje, forzado: false }, "rechazado"],
    ["detener_corriendo", "estado_corriendo", false, {}, "deteniendo"],
    ["detener_libre", "estado_corriendo", true, { rechazo: "no_confirmado", forzado: true }, "forzar"],
  ];
  for (const [respuesta, despues, forzar, queda, boton] of casos) {
    const { s, m, mesas } = armar_seguimiento({ estado: ["estado_corriendo", despues], detener: [respuesta] });
    await s.refresh_project_state(BODA);
    await s.stop_leftover_job(BODA, forzar);
    assert.deepEqual(m.comandos("detener"), [["detener", "--proyecto", BODA, ...(forzar ? ["--forzar"] : [])]]);
    const d = s.detenciones.get(BODA);
    if (queda === undefined) {
      assert.equal(d, undefined);
      assert.deepEqual(mesas, [BODA]);
    } else {
      const { desde, ...resto } = d;
      assert.deepEqual(resto, queda);
    }
    assert.equal(s.stop_button(BODA), boton, `${respuesta} ${despues} ${forzar}`);
  }
});

test("a forced stop keeps the first request time and shows forcing meanwhile", async () => {
  let soltar;
  const { s, clk } = armar_seguimiento({
    estado: ["estado_corriendo"],
    detener: ["detener_libre", () => new Promise((ok) => (soltar = () => ok(registro("detener_libre"))))],
  });
  await s.refresh_project_state(BODA);
  const t0 = clk.t;
  await s.stop_leftover_job(BODA);
  clk.t += 5_000;
  const forzado = s.stop_leftover_job(BODA, true);
  await espera();
  assert.deepEqual(s.detenciones.get(BODA), { desde: t0, forzando: true });
  assert.equal(s.stop_button(BODA), "forzando");
  soltar();
  await forzado;
  assert.equal(s.detenciones.get(BODA).desde, t0);
  assert.equal(s.stop_button(BODA), "forzar");
});

test("a confirmed stop still running shows stopping for 25 s, then force", async () => {
  const { s, clk } = armar_seguimiento({ estado: ["estado_corriendo"], detener: ["detener_corriendo"] });
  await s.refresh_project_state(BODA);
  await s.stop_leftover_job(BODA);
  clk.t += 24_000;
  assert.equal(s.stop_button(BODA), "deteniendo");
  clk.t += 2_000;
  assert.equal(s.stop_button(BODA), "forzar");
  assert.equal(clk.timers.length, 1);
});

test("start-up reads at most three states at a time, cuts a finished analysis and watches what still runs", async () => {
  let leyendo = 0, mas = 0;
  const soltar = [];
  const por_carpeta = {
    "/p/analizado": "estado_analizado", "/p/corriendo": "estado_corriendo", "/p/armado": "estado_armado",
    "/p/nuevo": "estado_nuevo", "/p/movido": "estado_movido",
  };
  const leer = (palabras) => {
    leyendo++;
    mas = Math.max(mas, leyendo);
    return new Promise((ok) => soltar.push(() => { leyendo--; ok(registro(por_carpeta[palabras[2]])); }));
  };
  const { s, m, clk } = armar_seguimiento({ estado: [leer] });
  const listo = s.read_at_startup(Object.keys(por_carpeta));
  while (soltar.length || leyendo) {
    await espera();
    soltar.shift()?.();
  }
  await listo;
  assert.equal(mas, 3);
  assert.deepEqual(m.comandos("armar"), [["armar", "--proyecto", "/p/analizado", "--interfaz", "es"]]);
  assert.deepEqual(s.leftover_jobs(), ["/p/corriendo"]);
  assert.equal(clk.timers.length, 1);
  assert.equal(s.fallos.get("/p/movido").codigo, "proyecto_movido");
});

test("speeches found during an analysis are counted to the user without a text", async () => {
  for (const [pendientes, avisa] of [[2, true], [0, false]]) {
    const { s, m, avisos } = armar_seguimiento({ estado: [con_resultado("estado_corriendo", { discursos_pendientes: pendientes })] });
    const rec = await s.start_job(BODA, "analizar");
    await m.emitir(rec.id, [{ v: 1, tipo: "aviso", codigo: "discursos_listos", cantidad: 2 }]);
    assert.deepEqual(avisos, avisa ? [{ cuerpo: null, sonido: "aviso", tipo: "discursos_listos", cuenta: 2 }] : []);
  }
});

test("a quick cut that turns into a full one gives way to another project's job and waits in the queue", async () => {
  for (const otro_corre of [true, false]) {
    const { s, m } = armar_seguimiento({ estado: ["estado_armado"], espacio: [[]] });
    if (otro_corre) await s.start_job(FIESTA, "analizar");
    const rapido = await s.start_job(BODA, "armar", { fondo: true, rapido: true, quedarse: true });
    await m.emitir(rapido.id, [...registro("armar").slice(0, 2), { v: 1, tipo: "aviso", codigo: "armado_completo" }]);
    assert.equal(rapido.fondo, false);
    assert.deepEqual(m.trabajos.get(rapido.id).ordenes, otro_corre ? ["pausar"] : []);
    if (!otro_corre) continue;
    await m.emitir(rapido.id, [{ v: 1, tipo: "fin", estado: "pausado" }]);
    await rapido.final;
    const cola = s.job_table.get(BODA);
    assert.notEqual(cola, rapido);
    assert.deepEqual([cola.comando, cola.enCola, cola.rapido, cola.quedarse], ["armar", true, true, true]);
    assert.deepEqual(s.prefs().reanudar, {}); // a pause of our own is not remembered
    const analisis = s.job_table.get(FIESTA);
    await m.emitir(analisis.id, [{ v: 1, tipo: "fin", estado: "pausado" }]);
    await analisis.final;
    const corte = s.job_table.get(BODA);
    assert.equal(corte.enCola, false);
    assert.deepEqual(m.trabajos.get(corte.id).palabras, ["armar", "--proyecto", BODA, "--interfaz", "es", "--rapido"]);
  }
});

test("a pause the shell refuses for a job that just ended is no failure; its end decides", async () => {
  const pedir = {
    boton: (s) => s.pause_job(BODA),
    otro_proyecto: async (s, m, rec) => {
      await s.start_job(FIESTA, "analizar");
      await m.emitir(rec.id, [{ v: 1, tipo: "aviso", codigo: "armado_completo" }]);
    },
  };
  for (const [como, fin] of [["boton", "ok"], ["boton", "pausado"], ["otro_proyecto", "pausado"]]) {
    const { s, m, prefs } = armar_seguimiento({ estado: ["estado_armado"], espacio: [[]] });
    const rec = await s.start_job(BODA, "armar", como === "boton" ? {} : { fondo: true, rapido: true, quedarse: true });
    await m.emitir(rec.id, registro("armar").slice(0, 2));
    m.trabajos.get(rec.id).cerrado = true;
    await pedir[como](s, m, rec);
    await m.emitir(rec.id, [{ v: 1, tipo: "fin", estado: fin }]);
    assert.equal(await rec.final, fin, como);
    // a pause that never reached the engine was the engine's own: the project resumes later
    assert.deepEqual(s.prefs().reanudar, fin === "pausado" ? { [BODA]: como === "boton" ? "armar" : "rapido" } : {}, `${como} ${fin}`);
  }
});

test("a foreground start waits for the project's background quick cut to close", async () => {
  const { s, m } = armar_seguimiento({ estado: ["estado_armado"], espacio: [[]] });
  const rapido = await s.start_job(BODA, "armar", { fondo: true, rapido: true, quedarse: true });
  let empezado = null;
  const pedido = s.start_job(BODA, "analizar").then((r) => (empezado = r));
  await espera();
  assert.equal(empezado, null);
  assert.equal(s.pendientes.has(BODA), true);
  await m.emitir(rapido.id, "armar");
  await pedido;
  assert.equal(empezado.comando, "analizar");
  assert.equal(s.pendientes.has(BODA), false);
  assert.deepEqual(m.trabajos.get(empezado.id).palabras, ["analizar", "--proyecto", BODA]);
});

test("relaunching keeps a quick cut's flavour and sounds only for an analysis", async () => {
  const rapido_estado = con_resultado("estado_armado", {
    trabajo: { ...registro("estado_armado")[1].trabajo, estado: "error", rapido: true },
  });
  const casos = [
    // [state, earlier record flags, command, words after the folder, sounds]
    ["estado_armado", null, "armar", ["--interfaz", "es"], []],
    [rapido_estado, null, "armar", ["--interfaz", "es", "--rapido"], []],
    [rapido_estado, null, "analizar", [], ["inicio"]],
    ["estado_nuevo", { quedarse: true }, "armar", ["--interfaz", "es", "--rapido"], []],
  ];
  for (const [estado, previo, comando, resto, sonidos] of casos) {
    const oidos = [];
    const { s, m } = armar_seguimiento({ estado: [estado], espacio: [[]] }, { sonar: (x) => oidos.push(x) });
    await s.refresh_project_state(BODA);
    if (previo) {
      const r = await s.start_job(BODA, "armar", previo);
      await m.emitir(r.id, [{ v: 1, tipo: "fin", estado: "error" }]);
      await r.final;
    }
    const rec = await s.relaunch_job(BODA, comando);
    assert.deepEqual(m.trabajos.get(rec.id).palabras, [comando, "--proyecto", BODA, ...resto]);
    assert.deepEqual(oidos, sonidos);
  }
});

test("a remembered analysis restarts at start-up without the sound, marked as resumed", async () => {
  const oidos = [];
  const { s, m } = armar_seguimiento({}, { sonar: (x) => oidos.push(x) });
  s.guardar({ ...s.prefs(), reanudar: { [BODA]: "analizar", [FIESTA]: "rapido" } });
  await s.reanudar_al_inicio();
  const a = s.job_table.get(BODA), b = s.job_table.get(FIESTA);
  assert.deepEqual([a.retomado, b.retomado, b.enCola, b.rapido], [true, true, true, true]);
  assert.deepEqual(m.trabajos.get(a.id).palabras, ["analizar", "--proyecto", BODA]);
  assert.deepEqual(oidos, []);
  assert.deepEqual(s.prefs().reanudar, { [FIESTA]: "rapido" });
});

// The table's queue and the job tracking joined as the application joins them: the queue's
// quick rebuild reads the state again once it is done.
test("a state read during the table's own quick rebuild keeps the frame's state; another process's stays seen", async () => {
  const trabajo = (estado) => ({ ...registro("estado_armado")[1].trabajo, estado, rapido: true });
  const armado = (corrida) => con_resultado("estado_armado", { corrida, trabajo: trabajo("ok") });
  const corriendo = con_resultado("estado_armado", { corrida: 1, trabajo: trabajo("corriendo") });
  let soltar;
  const correr = (args) => (args[0] === "armar" ? new Promise((ok) => (soltar = ok)) : Promise.resolve({}));
  const { s, clk } = armar_seguimiento({ estado: [armado(1), corriendo, armado(2), corriendo] },
    { mesa_armando: () => cola.armando() });
  const cola = crearColaMesa(BODA, correr, () => {}, () => s.refresh_project_state(BODA));
  const antes = await s.refresh_project_state(BODA);
  const asentado = cola.asentar();
  while (!soltar) await espera();
  // e.g. the thumbnails' end reads the state while the rebuild runs
  assert.equal((await s.refresh_project_state(BODA)).trabajo.estado, "corriendo");
  assert.equal(s.estados.get(BODA), antes);
  assert.deepEqual(s.leftover_jobs(), []);
  assert.equal(clk.timers.length, 0);
  soltar({});
  await asentado;
  assert.deepEqual([s.estados.get(BODA).corrida, s.estados.get(BODA).trabajo.estado], [2, "ok"]);
  // with the queue idle, a quick cut that runs is another process's, watched as such
  await s.refresh_project_state(BODA);
  assert.deepEqual(s.leftover_jobs(), [BODA]);
  assert.equal(clk.timers.length, 1);
});
