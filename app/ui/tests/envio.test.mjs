// The send without the sheet: destination memory, rates and their options, the classified answer
// of `enviar` and the status box.
import { test } from "node:test";
import assert from "node:assert/strict";
import { CATALOGO } from "../src/catalogo.js";
import { EngineEventError } from "../src/motor.js";
import {
  leer_destino, guardar_destino, normalizar_fps, etiqueta_fps, opciones_fps, duracion_hms, letras_ocultas,
  classify_send_result, send_status_box, linea_estado,
  duracion_larga, linea_ahorro, tiempo_en_mesa,
  alerta_sin_asentar, fallo_armar, es_retenido, pendientes_al_abrir, texto_faltan, revisar_envio,
  secuencias_de_mesa, rutas_de_mesa, reasentar, asentando, esperar_asiento,
} from "../src/envio.js";

const T = { es: CATALOGO.es.mesa.exportar, en: CATALOGO.en.mesa.exportar };
const almacen = (v) => ({ getItem: () => v, setItem() {} });

test("el destino recordado: resolve y studio dan Resolve, lo demás Premiere", () => {
  for (const [v, d] of [["resolve", "resolve"], ["studio", "resolve"], ["premiere", "premiere"], [null, "premiere"], ["Resolve", "premiere"]])
    assert.equal(leer_destino(almacen(v)), d, String(v));
  assert.equal(leer_destino({ getItem() { throw new Error("x"); } }), "premiere");
  const roto = { setItem() { throw new Error("lleno"); } };
  assert.doesNotThrow(() => guardar_destino("resolve", roto));
});

test("velocidades normalizadas y sus rótulos", () => {
  const casos = [
    [29.97, 30000 / 1001, "29,97", "29.97"], [29.970029, 30000 / 1001, "29,97", "29.97"], [23.976, 24000 / 1001, "23,976", "23.976"],
    [59.94, 60000 / 1001, "59,94", "59.94"], [25, 25, "25", "25"], [24, 24, "24", "24"], [30, 30, "30", "30"], [12.3456, 12.346, "12,346", "12.346"],
  ];
  for (const [r, n, es, en] of casos) {
    assert.equal(normalizar_fps(r), n, String(r));
    assert.equal(etiqueta_fps(normalizar_fps(r), "es"), es);
    assert.equal(etiqueta_fps(normalizar_fps(r), "en"), en);
  }
});

test("opciones de velocidad: la más usada primero, empate a la menor, seis como mucho", () => {
  const arch = (l) => l.map((fps) => ({ tec: { fps } }));
  const a = opciones_fps(arch([29.97, 59.94, 59.94, 59.94, 29.97]));
  assert.deepEqual(a.opciones.map((o) => [etiqueta_fps(o.fps, "es"), o.n]), [["59,94", 3], ["29,97", 2]]);
  assert.equal(a.mezcla, 2);
  assert.equal(a.lenta, true);
  const siete = opciones_fps(arch([24, 25, 25, 30, 30, 30, 48, 50, 50, 60, 29.97, 29.97, 29.97, 29.97]));
  assert.equal(siete.opciones.length, 6);
  assert.equal(siete.mezcla, 7);
  assert.deepEqual(siete.opciones.map((o) => o.fps), [30000 / 1001, 30, 25, 50, 24, 48]);
  const empate = opciones_fps(arch([30, 25]));
  assert.deepEqual(empate.opciones.map((o) => o.fps), [25, 30]);
  assert.equal(empate.lenta, false);
  const una = opciones_fps([...arch([25, 25]), {}, { tec: {} }]);
  assert.deepEqual([una.opciones.length, una.mezcla, una.lenta], [1, 0, false]);
});

test("duraciones de secuencia y letras de cámaras ocultas", () => {
  assert.deepEqual([59.4, 61, 3599.6, 3661].map(duracion_hms), ["0:59", "1:01", "1:00:00", "1:01:01"]);
  assert.equal(letras_ocultas([2, 1]), "B, C");
});

const error_motor = (codigo, es, en = es) => new EngineEventError({ tipo: "error", codigo, mensaje: { es, en } });

test("clasificación del envío", () => {
  const t = T.es;
  const casos = [
    [null, null, { clase: "error", mensaje: t.sinRespuesta }],
    [null, new Error("se cayó"), { clase: "error", mensaje: t.sinRespuesta, crudo: "se cayó" }],
    [null, error_motor("sin_corte", "No hay corte."), { clase: "error", mensaje: "No hay corte.", sinCorte: true }],
    [null, error_motor("escritura", "No se pudo escribir."), { clase: "error", mensaje: "No se pudo escribir." }],
    [{ xml: "/p/timeline.xml" }, null, { clase: "error", mensaje: t.sinRespuesta }],
    [{ importado: true, reemplazado: "Boda" }, null, { clase: "importado", reemplazado: "Boda" }],
    [{ importado: false, detalle: "nada_nuevo", reemplazado: "Boda" }, null, { clase: "nada" }],
    [{ importado: false, detalle: "rechazado" }, null, { clase: "error", mensaje: t.rechazado }],
    [{ importado: false, detalle: "secuencia dañada" }, null, { clase: "error", mensaje: t.rechazado, crudo: "secuencia dañada" }],
    [{ importado: false }, null, { clase: "pendiente" }],
    [{ importado: false, espera: "menu", abierto: true, reemplazado: "Otra" }, null, { clase: "pendiente", espera: "menu", abierto: true, reemplazado: "Otra" }],
  ];
  for (const [r, f, c] of casos) assert.deepEqual(classify_send_result(r, f, "es", t), c, JSON.stringify(r));
  assert.equal(classify_send_result(null, error_motor("x", "a", "b"), "en", T.en).mensaje, "b");
});

test("la caja de estado", () => {
  const t = T.es;
  const menu = send_status_box({ clase: "pendiente", espera: "menu", abierto: false }, true, t);
  assert.deepEqual([menu.titulo, menu.botones, menu.alerta], [t.resolveMenuTitulo, ["abrirResolve"], false]);
  assert.deepEqual(send_status_box({ clase: "pendiente", espera: "menu", abierto: true }, true, t).botones, []);
  const espera = send_status_box({ clase: "pendiente" }, true, t);
  assert.deepEqual([espera.titulo, espera.texto, espera.alerta], ["Esperando a Premiere", t.pendiente, false]);
  const sin = send_status_box({ clase: "pendiente" }, false, t);
  assert.deepEqual([sin.texto, sin.botones, sin.alerta], [t.sinConector, ["mostrarXml"], true]);
  const err = send_status_box({ clase: "error", mensaje: "Falló.", crudo: "detalle crudo" }, true, t);
  assert.deepEqual([err.titulo, err.texto, err.botones, err.informe], ["No se pudo exportar", `Falló. ${t.intacto}`, ["reintentar", "informar"], "detalle crudo"]);
  const corte = send_status_box({ clase: "error", mensaje: "No hay corte.", sinCorte: true }, true, t);
  assert.deepEqual([corte.texto, corte.botones, corte.informe], ["No hay corte.", ["armar", "informar"], "No hay corte."]);
  for (const m of ["Se cortó. No se perdió nada.", "Tus videos no se tocaron.", "NOTHING WAS LOST here", "Files were not touched.",
    "DaVinci Resolve no está instalado en esta computadora. Tu corte sigue intacto en Quelmora.", "Your edit is still intact in Quelmora."])
    assert.equal(send_status_box({ clase: "error", mensaje: m }, true, t).texto, m, m);
  assert.equal(send_status_box({ clase: "nada" }, true, t), null);
  assert.equal(send_status_box({ clase: "importado" }, true, t), null);
});

test("la línea de estado sin caja", () => {
  const t = T.es;
  const casos = [
    [{ nadaNuevo: true, sinEnviar: 2, destino: "premiere", conector: true }, "Actualiza el corte antes de mandarlo."],
    [{ nadaNuevo: true, sinEnviar: 0, destino: "resolve", conector: true }, "No hay fragmentos nuevos para mandar."],
    [{ nadaNuevo: false, sinEnviar: 0, destino: "resolve", conector: false }, t.ayudaResolve],
    [{ nadaNuevo: false, sinEnviar: 0, destino: "premiere", conector: true }, t.premiereAbierto],
    [{ nadaNuevo: false, sinEnviar: 0, destino: "premiere", conector: false }, t.sinConector],
  ];
  for (const [e, s] of casos) assert.equal(linea_estado(e, t), s, JSON.stringify(e));
});

test("la línea del tiempo ahorrado: sólo con ahorro, cada largo en su forma", () => {
  const t = T.es;
  // 2 h of material, 20 min at the table: 3 h − 20 min = 2 h 40 min, rounded down to 2 h 30 min.
  assert.equal(linea_ahorro({ s: 1200, mat: 7200 }, t), "Revisaste 2 h 0 min de material en 20 min de mesa: unas 2 h 30 min menos que verlo entero a mano.");
  assert.equal(linea_ahorro({ s: 59, mat: 7200 }, t), null);
  assert.equal(linea_ahorro({ s: 600, mat: 0 }, t), null);
  assert.equal(linea_ahorro({ s: 3000, mat: 2000 }, t), null);
  assert.equal(linea_ahorro(null, t), null);
  const casos = [[45.4, "45 s"], [60, "1 min"], [3599, "60 min"], [3600, "1 h 0 min"], [5430, "1 h 31 min"], [7199, "2 h 0 min"]];
  for (const [s, texto] of casos) assert.equal(duracion_larga(s), texto, String(s));
  const almacen = { getItem: () => JSON.stringify({ "/p/a": { s: 90, mat: 400 } }) };
  assert.deepEqual(tiempo_en_mesa("/p/a", almacen), { s: 90, mat: 400 });
  assert.equal(tiempo_en_mesa("/p/b", almacen), null);
  assert.equal(tiempo_en_mesa("/p/a", { getItem: () => "{roto" }), null);
});

// A disk where only the given paths exist.
const disco = (hay) => ({ existen: async (l) => l.map((x) => hay.includes(x)) });

test("la revisión del envío: clips y carpeta de micrófonos, cada caso con su título y su cuerpo", async () => {
  const clips = ["/Volumes/CAM A/c1.mp4", "/Volumes/CAM A/c2.mp4"];
  const mic = { n: 2, carpeta: "/Volumes/ZOOM/mics" };
  const offline = "Si exportas igual, lo que falta va a aparecer sin conexión en Premiere Pro.";
  const S = CATALOGO.es.sinDisco;
  const casos = [
    // what exists, mic entry, title, body without the closing offline sentence (null: nothing missing)
    [["/Volumes/CAM A", "/Volumes/CAM A/c1.mp4", "/Volumes/CAM A/c2.mp4", "/Volumes/ZOOM", "/Volumes/ZOOM/mics"], mic, null, null],
    // recorders never found: the folder is not looked at
    [["/Volumes/CAM A", "/Volumes/CAM A/c1.mp4", "/Volumes/CAM A/c2.mp4"], { n: 0, carpeta: "/Volumes/ZOOM/mics" }, null, null],
    [["/Volumes/CAM A", "/Volumes/CAM A/c1.mp4", "/Volumes/CAM A/c2.mp4", "/Volumes/ZOOM"], mic,
      "Falta el audio de los micrófonos", "La carpeta de los micrófonos no está donde estaba: se movió o se borró."],
    [["/Volumes/CAM A", "/Volumes/CAM A/c1.mp4", "/Volumes/CAM A/c2.mp4"], mic, "Falta el audio de los micrófonos", `${S.uno("ZOOM")}.`],
    [["/Volumes/CAM A", "/Volumes/CAM A/c1.mp4", "/Volumes/ZOOM", "/Volumes/ZOOM/mics"], mic, "Falta 1 clip del corte", null],
    [["/Volumes/CAM A", "/Volumes/CAM A/c1.mp4", "/Volumes/ZOOM"], mic, "Falta 1 clip del corte y el audio de los micrófonos",
      "La carpeta de los micrófonos no está donde estaba: se movió o se borró."],
  ];
  for (const [hay, m, titulo, micTexto] of casos) {
    const r = await revisar_envio(clips, m, { existen: disco(hay).existen, plataforma: "macos" });
    if (!titulo) {
      assert.equal(r, null, hay.join());
      continue;
    }
    const x = texto_faltan(r.r, r.mic, "Premiere Pro", T.es, S);
    assert.equal(x.titulo, titulo, hay.join());
    assert.ok(x.cuerpo.endsWith(offline), x.cuerpo);
    if (micTexto) assert.ok(x.cuerpo.includes(micTexto), x.cuerpo);
    else assert.ok(!x.cuerpo.includes("micrófonos"), x.cuerpo);
  }
});

test("la carpeta de micrófonos en un disco que ya falta para los clips no se nombra dos veces", async () => {
  const S = CATALOGO.en.sinDisco;
  const r = await revisar_envio(["/Volumes/CAM A/c1.mp4"], { n: 1, carpeta: "/Volumes/CAM A/mics" }, { existen: disco([]).existen, plataforma: "macos" });
  const x = texto_faltan(r.r, r.mic, "DaVinci Resolve", T.en, S);
  assert.equal(x.titulo, "1 clip in the edit and the microphone audio are missing");
  assert.equal(x.cuerpo.split(S.uno("CAM A")).length, 2, x.cuerpo);
  assert.ok(!x.cuerpo.includes(T.en.disco.micMovida));
  assert.ok(x.cuerpo.endsWith("will show as offline in DaVinci Resolve."));
});

test("la alerta de cambio sin asentar", () => {
  const casos = [
    // aviso, retenido, falloArmar, reintento → texto, botón
    [false, false, false, null, null],
    [false, true, false, "fallo", null],
    [true, false, false, null, "sinAsentar", true],
    [true, true, false, null, "retenido", false],
    // a failed build is never hidden behind the held-change text
    [true, true, true, null, "sinAsentar", true],
    [false, false, true, null, "sinAsentar", true],
    [true, false, false, "fallo", "reintentoFallo", true],
    [true, false, false, "corriendo", "sinAsentar", true],
  ];
  for (const [aviso, retenido, falloArmar, reintento, texto, boton] of casos) {
    const a = alerta_sin_asentar({ aviso, retenido, falloArmar, reintento });
    assert.deepEqual(a, texto ? { texto, boton } : null, JSON.stringify({ aviso, retenido, falloArmar, reintento }));
    if (a) assert.ok(T.es[a.texto] && T.en[a.texto], a.texto);
  }
  for (const [u, f] of [[{ comando: "armar", fin: "error" }, true], [{ comando: "armar", fin: "ok" }, false], [{ comando: "analizar", fin: "error" }, false], [null, false]])
    assert.equal(fallo_armar(u), f, JSON.stringify(u));
  assert.equal(es_retenido(new Error("retenido")), true);
  assert.equal(es_retenido(new Error("otro")), false);
});

test("discursos pendientes al abrir: sugeridos y dudosos cuentan, los decididos no", () => {
  const d = (estado) => ({ estado });
  assert.equal(pendientes_al_abrir({ discursos: [d("sugerido"), d("dudoso"), d("si"), d("no")] }), 2);
  assert.equal(pendientes_al_abrir({ discursos: [d("si")] }), null);
  assert.equal(pendientes_al_abrir({ discursos: [] }), null);
  assert.equal(pendientes_al_abrir(null), null);
  assert.equal(T.es.pendTitulo(1), "Queda 1 posible discurso sin revisar");
  assert.equal(T.es.pendTitulo(3), "Quedan 3 posibles discursos sin revisar");
  assert.equal(T.en.pendTitulo(3), "3 possible speeches still unreviewed");
});

// On a table the engine built (registros/mesa_armada.json): two cameras, four files.
const mesaArmada = async () => {
  const { readFileSync } = await import("node:fs");
  const { validarMesa } = await import("../mesa/datos.js");
  const { ModeloMesa } = await import("../mesa/modelo.js");
  return new ModeloMesa(validarMesa(JSON.parse(readFileSync(new URL("registros/mesa_armada.json", import.meta.url), "utf8"))));
};
const largos = (l) => Object.fromEntries(l.map((s) => [s.id, s.dur]));

test("las secuencias de la mesa: largos del corte, y las cámaras ocultas también cuentan", async () => {
  const m = await mesaArmada();
  const antes = largos(secuencias_de_mesa(m));
  assert.deepEqual(Object.keys(antes), ["completa", "seleccionados", "rechazados"]);
  assert.equal(antes.completa, m.datos.archivos.reduce((s, a) => s + a.d, 0));
  assert.equal(antes.seleccionados, m.dec.corteTotal);
  assert.ok(antes.seleccionados > 0 && antes.rechazados > 0);
  for (const c of [0, 1]) {
    m.ocultas.clear();
    m.ocultas.add(c);
    m.recalcular();
    assert.ok(m.dec.corteTotal + m.dec.recTotal < antes.seleccionados + antes.rechazados, `hiding camera ${c} shrinks what the table shows`);
    assert.deepEqual(largos(secuencias_de_mesa(m)), antes, `camera ${c}`);
  }
  // a fragment pinned by hand brings the user's sequence
  m.ocultas.clear();
  const p = m.datos.planos.find((x) => !m.dec.el[x.id]);
  m.manual.set(p.id, true);
  m.recalcular();
  const con = largos(secuencias_de_mesa(m));
  assert.equal(con.cambios, p.f - p.i);
  assert.deepEqual(rutas_de_mesa(m, ["cambios"]), [m.datos.archivos[p.a].ruta]);
});

test("las rutas que usa el envío: cada archivo una vez, en el orden de la mesa", async () => {
  const m = await mesaArmada();
  const todas = m.datos.archivos.map((a) => a.ruta);
  assert.deepEqual(rutas_de_mesa(m, ["completa"]), todas);
  const usa = (dentro) => todas.filter((_, a) => m.datos.planos.some((p) => p.a === a && Boolean(m.dec.el[p.id]) === dentro));
  assert.deepEqual(rutas_de_mesa(m, ["seleccionados"]), usa(true));
  assert.deepEqual(rutas_de_mesa(m, ["rechazados"]), usa(false));
  assert.deepEqual(rutas_de_mesa(m, ["rechazados", "seleccionados"]), todas.filter((r) => usa(true).includes(r) || usa(false).includes(r)));
  // a file the table no longer shows is not looked for
  m.datos.archivos[0].estado = "quitado";
  assert.ok(!rutas_de_mesa(m, ["completa"]).includes(todas[0]));
  assert.ok(!rutas_de_mesa(m, ["seleccionados", "rechazados"]).includes(todas[0]));
});

test("el reintento desde la hoja: los controles actuales vuelven al motor por la cola de la mesa", async () => {
  const { crearColaMesa } = await import("../mesa/cola.js");
  const casos = [
    // what the quick rebuild answers → flags after, outcome
    [() => ({}), "false,false", null],
    [() => { throw new Error("retenido"); }, "true,true", "fallo"],
    [() => { throw new Error("se cortó"); }, "true,false", "fallo"],
  ];
  for (const [armar, banderas, fin] of casos) {
    const m = await mesaArmada();
    m.ui = { sinAsentar: true, retenido: false };
    m.aj = { ...m.aj, mov: 0.25 };
    const hechos = [];
    const cola = crearColaMesa("/p", async (args) => {
      hechos.push(args);
      return args[0] === "armar" ? armar() : {};
    });
    assert.equal(await reasentar(m, cola), fin, banderas);
    assert.equal([m.ui.sinAsentar, m.ui.retenido].join(), banderas);
    const aj = hechos.find((a) => a[0] === "ajustes");
    assert.ok(aj && aj.join(" ").includes("0.25"), JSON.stringify(hechos));
    assert.deepEqual(hechos.at(-1).slice(0, 1).concat(hechos.at(-1).slice(-1)), ["armar", "--rapido"]);
  }
});

// The sheet waits for the table's last change: a settle the model carries, then the queue; a
// settle that starts while the queue was waited on is waited on too. With neither, at once.
test("la espera del asiento dura hasta que el modelo y la cola quedan libres", async () => {
  assert.equal(asentando(null, null), false);
  assert.equal(asentando({ ui: {} }, { pendiente: () => false }), false);
  await esperar_asiento({ ui: {} }, { pendiente: () => false });
  const m = { ui: {} };
  let ocupada = false, soltarCola, soltarAsiento;
  const cola = { pendiente: () => ocupada, esperar: () => new Promise((ok) => { soltarCola = () => { ocupada = false; ok(); }; }) };
  ocupada = true;
  assert.equal(asentando(m, cola), true);
  let fin = false;
  const espera = esperar_asiento(m, cola).then(() => { fin = true; });
  await new Promise((ok) => setTimeout(ok, 0));
  // while the queue runs, a new settle begins on the model
  m.ui.asentando = new Promise((ok) => { soltarAsiento = () => { m.ui.asentando = null; ok(); }; });
  soltarCola();
  await new Promise((ok) => setTimeout(ok, 0));
  assert.equal(fin, false, "the model's settle is still on its way");
  soltarAsiento();
  await espera;
  assert.equal(fin, true);
  assert.equal(asentando(m, cola), false);
});
