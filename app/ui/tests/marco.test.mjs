// The frame's pure rules: steps and status lines over states the engine wrote, error kinds and
// job-failure buttons, sizes, saved time, bounded reads, the support request's retries, and the
// rules that sort a drop and name a new project.
import { test } from "node:test";
import assert from "node:assert/strict";
import { texts_for } from "../src/catalogo.js";
import { project_steps, project_status_line, zoom_levels, tiempo_ahorrado, texto_ahorro, run_bounded } from "../src/pasos.js";
import { project_error_kind, error_buttons, kind_of, enviar_soporte, informe_de_fallo, fallo_de } from "../src/errores.js";
import { clasificar, es_disco_entero, fuente_microfonos, sugerir_nombre, carpeta_nueva, estimar, libre } from "../src/clasificar.js";
import { registro, con_resultado } from "./doble_motor.mjs";

const t = texts_for("es", "mac");
const estado_de = (nombre, cambios = {}) => ({ ...registro(nombre).find((e) => e.tipo === "resultado"), ...cambios });
const resumen = (r) => r.pasos.map((p) => `${p.id}:${p.estado}${p.vivo ? "*" : ""}${p.puede ? "" : "!"} ${p.sub}`);

test("los pasos de un proyecto según su estado y su trabajo", () => {
  const armado = estado_de("estado_armado");
  const casos = [
    ["sin estado", { estado: null }, ["material:falta! ", "mesa:falta! ", "revision:falta! ", "exportar:falta! "], "mesa"],
    ["en pausa", { estado: estado_de("estado_pausado") }, ["material:hecho 1 cámara · 1 videos", "mesa:actual En pausa", "revision:falta! Después del análisis", "exportar:falta! "], "mesa"],
    ["analizando", { estado: estado_de("estado_pausado"), rec: { comando: "analizar", global: 0.424 } },
      ["material:hecho! 1 cámara · 1 videos", "mesa:actual* 42 %", "revision:falta! Después del análisis", "exportar:falta! "], "mesa"],
    ["en cola", { estado: estado_de("estado_analizado"), rec: { comando: "armar", enCola: true, global: 0 } },
      ["material:hecho 1 cámara · 1 videos", "mesa:actual En espera", "revision:falta! Después del análisis", "exportar:falta! "], "mesa"],
    ["armado, enviado", { estado: armado, enviado: true }, ["material:hecho 1 cámara · 1 videos", "mesa:hecho Listo", "revision:hecho 1 planos", "exportar:hecho Enviado"], "mesa"],
    // Rebuilding a project that has a cut: the review stays open, the export does not.
    ["rearmando con corte", { estado: armado, rec: { comando: "armar", global: 0.5 } },
      ["material:hecho! 1 cámara · 1 videos", "mesa:actual* Preparando 50 %", "revision:hecho 1 planos", "exportar:falta! "], "mesa"],
    ["armado que falló fuera de la mesa", { estado: armado, rec: { comando: "armar", fin: "error", error: { codigo: "interno" } } },
      ["material:hecho 1 cámara · 1 videos", "mesa:actual Se detuvo por un error", "revision:actual Se detuvo por un error", "exportar:actual "], "mesa"],
    ["con discursos y sin mesa", { estado: estado_de("estado_armado", { discursos_pendientes: 3 }), mesaUsable: false },
      ["material:hecho 1 cámara · 1 videos", "mesa:actual 3 por revisar", "revision:hecho 1 planos", "exportar:actual Listo para enviar"], "revision"],
    ["dejado corriendo", { estado: estado_de("estado_corriendo"), ajeno: true },
      ["material:hecho! 1 cámara · 1 videos", "mesa:actual* 0 %", "revision:falta! Después del análisis", "exportar:falta! "], "mesa"],
  ];
  for (const [nombre, entrada, pasos, natural] of casos) {
    const r = project_steps(entrada, t);
    assert.deepEqual(resumen(r), pasos, nombre);
    assert.equal(r.natural, natural, nombre);
  }
});

test("la línea de estado de un proyecto", () => {
  const casos = [
    [{ estado: estado_de("estado_pausado"), rec: { comando: "analizar", enCola: true } }, ["En espera", ""]],
    [{ estado: estado_de("estado_pausado"), rec: { comando: "armar", global: 0.31 } }, ["Preparando tu corte 31 %", "trabajando"]],
    [{ estado: estado_de("estado_armado"), rec: { comando: "armar", fin: "error" } }, ["Se detuvo por un error", "mal"]],
    [{ estado: null, fallo: { codigo: "disco_proyecto" } }, ["Disco desconectado", "mal"]],
    [{ estado: null }, ["", ""]],
    [{ estado: estado_de("estado_corriendo"), ajeno: true }, ["Analizando 0 %", "trabajando"]],
    [{ estado: estado_de("estado_pausado") }, ["En pausa", ""]],
    [{ estado: estado_de("estado_analizado", { discursos_pendientes: 2 }) }, ["Discursos por revisar", ""]],
    [{ estado: estado_de("estado_analizado", { discursos_pendientes: 2 }), pendientes: 0 }, ["Sin analizar", ""]],
    [{ estado: estado_de("estado_armado") }, ["Listo para enviar", "listo"]],
    [{ estado: estado_de("estado_armado"), enviado: true }, ["Enviado", "listo"]],
    // Footage changed since the analysis: a clip gone, a camera folder gone; a new video alone is told on the project's screen.
    [{ estado: estado_de("estado_armado", { faltan: [{ archivo: "C0002.MP4", ruta: "/d/A/C0002.MP4", camara: "A" }], sin_analizar: 1 }) }, ["Faltan clips", "mal"]],
    [{ estado: estado_de("estado_armado", { camaras: [{ id: "cam_a", nombre: "A", carpeta: "/d/A", esta: false }] }) }, ["Falta la carpeta de una cámara", "mal"]],
    [{ estado: estado_de("estado_armado", { sin_analizar: 1 }) }, ["Listo para enviar", "listo"]],
  ];
  for (const [entrada, [texto, tono]] of casos) {
    const r = project_status_line(entrada, t, kind_of);
    assert.deepEqual([r.texto, r.tono], [texto, tono], JSON.stringify(entrada.rec || entrada.fallo || entrada.estado?.trabajo?.estado));
  }
});

test("tipos de error de proyecto y botones de un trabajo fallido", () => {
  assert.deepEqual(project_error_kind("proyecto_nuevo"), { tipo: "nuevo", botones: ["actualizar", "informar", "quitar"], accion: false });
  assert.deepEqual(project_error_kind("proyecto_danado", true).botones, ["informar", "reintentar"]);
  assert.equal(project_error_kind("lo_que_sea").tipo, "otro");
  assert.equal(t.errorProyecto.titulo[kind_of("proyecto_movido")], "¿Se movió la carpeta?");
  const casos = [
    [["analizar", "error", { codigo: "disco_desconectado" }, false], { botones: ["conectado", "sinCamara"], accion: true, nota: null }],
    [["analizar", "error", { codigo: "sin_espacio", mitad: true, del_proyecto: true }, false], { botones: ["seguir", "mostrar"], accion: false, nota: null }],
    [["armar", "error", { codigo: "sin_espacio", mitad: false }, true], { botones: ["reintentar"], accion: true, nota: null }],
    [["armar", "error", { codigo: "interno" }, true], { botones: ["informar", "reintentar"], accion: true, nota: null }],
    [["armar", "interrumpido", null, true], { botones: ["rearmar"], accion: false, nota: "intacto" }],
    [["analizar", "interrumpido", null, false], { botones: ["seguir"], accion: false, nota: "guardado" }],
    [["analizar", "pausado", null, false], { botones: [], accion: false, nota: null }],
  ];
  for (const [args, esperado] of casos) assert.deepEqual(error_buttons(...args), esperado, args.join(" "));
});

test("tamaños, tiempo ahorrado y lecturas acotadas", async () => {
  assert.deepEqual([zoom_levels(1, 1), zoom_levels(1.3, 1), zoom_levels(0.9, -1), zoom_levels(1.2, -1)], [1.15, 1.3, 0.9, 0.9]);
  // 59 min saved read 55 min; 1 h 29 min read 1 h; below 5 min nothing.
  const uno = (mat, s) => tiempo_ahorrado({ a: { s, mat } }, ["a"]);
  assert.equal(texto_ahorro(uno((59 * 60 + 60) / 1.5, 60)), "55 min");
  assert.equal(texto_ahorro(uno((89 * 60 + 60) / 1.5, 60)), "1 h");
  assert.equal(uno(200, 60), 0);
  assert.equal(uno(10000, 30), 0, "menos de 60 s activos no cuentan");
  let enCurso = 0, maximo = 0;
  const r = await run_bounded([1, 2, 3, 4, 5, 6, 7], 3, async (x) => {
    maximo = Math.max(maximo, ++enCurso);
    await new Promise((ok) => setTimeout(ok, 5 * (8 - x)));
    enCurso--;
    return x * 10;
  });
  assert.deepEqual(r, [10, 20, 30, 40, 50, 60, 70]);
  assert.equal(maximo, 3);
});

test("el pedido de soporte reintenta un 503 ocupado y lee el 429 como límite", async () => {
  const pausas = [];
  const esperar = async (ms) => void pausas.push(ms);
  const servidor = (estados) => {
    let i = 0;
    return async () => {
      const s = estados[Math.min(i++, estados.length - 1)];
      return { status: s, json: async () => (s === 503 ? { error: "ocupado" } : {}) };
    };
  };
  assert.equal(await enviar_soporte("http://127.0.0.1:1", { tipo: "problema" }, { pedir: servidor([503, 503, 200]), esperar }), "ok");
  assert.equal(pausas.reduce((a, b) => a + b, 0), 4500);
  assert.equal(await enviar_soporte("http://x", {}, { pedir: servidor([503, 503, 503]), esperar }), "fallo");
  assert.equal(await enviar_soporte("http://x", {}, { pedir: servidor([429]), esperar }), "limite");
  assert.equal(await enviar_soporte("http://x", {}, { pedir: async () => { throw new TypeError("red"); }, esperar }), "fallo");
  assert.equal(await enviar_soporte("", {}, { pedir: servidor([200]), esperar }), "fallo", "sin dirección no se envía");
  const f = fallo_de(new TypeError("x is undefined"), "  en Pantalla\n");
  const informe = informe_de_fallo(f, { version: "0.1", idioma: "es", sistema: "Chromium" });
  assert.match(informe, /^Quelmora 0\.1 · es\nChromium\nError de la interfaz: TypeError: x is undefined\n/);
  assert.match(informe, /en Pantalla\n\(motor no disponible\)$/);
});

test("discos enteros, nombre sugerido y carpeta del proyecto nuevo", async () => {
  const casos = [["/", true], ["///", true], ["/media/DISCO", true], ["/mnt/x/", true], ["/run/media/ana/CARD", true],
    ["/run/media/ana", false], ["/media/ana/CARD", true], ["/media/ana/CARD/DCIM", false], ["/media/ana/", true],
    ["/mnt/x/DCIM", false], ["/home/ana", false], ["/Volumes/SD", true], ["/Volumes/SD/DCIM", false]];
  for (const [r, v] of casos) assert.equal(es_disco_entero(r), v, r);
  assert.equal(es_disco_entero("/media/ana/CARD", { usuario: "ana" }), true);
  assert.equal(sugerir_nombre(["/home/ana/Bodas/Boda Lucía/CamA", "/home/ana/Bodas/Boda Lucía/Cam 2"]), "Boda Lucía");
  assert.equal(sugerir_nombre(["/home/ana/Bodas/CAM_B/DCIM"]), "");
  assert.equal(sugerir_nombre(["/Volumes/SD/Fiesta/100MEDIA"]), "Fiesta");
  assert.equal(libre("A", ["A", "A 2"]), "A 3");
  // A name with "/" gives "-"; a path in the list or holding a project takes the next number.
  const proyectos = new Set(["/p/Boda 2"]);
  const c = await carpeta_nueva("/p/", "Boda/Civil", [], async (x) => proyectos.has(x));
  assert.equal(c, "/p/Boda-Civil");
  assert.equal(await carpeta_nueva("/p", "Boda", ["/p/Boda"], async (x) => proyectos.has(x)), "/p/Boda 3");
});

test("la fuente de micrófonos y la estimación", () => {
  const reglas = registro("extensiones").find((e) => e.tipo === "resultado");
  // Two recorders from different disks: only the larger group goes.
  const a = ["/media/A/ZOOM0001/1.wav", "/media/A/ZOOM0001/2.wav", "/mnt/B/rec/3.wav"];
  const r = clasificar(a, ["/media/A", "/mnt/B"], reglas);
  assert.deepEqual(r.micros.map((g) => g.carpeta), ["/media/A", "/mnt/B/rec"]);
  assert.deepEqual(fuente_microfonos(r.micros, r.bases, r.audios), { carpeta: "/media/A", archivos: a.slice(0, 2) });
  // One drop: the common folder; a removed group makes the list explicit.
  const b = ["/s/Audio/ZOOM0001/1.wav", "/s/Audio/ZOOM0002/2.wav", "/s/Audio/otra/3.wav"];
  const rb = clasificar(b, ["/s/Audio"], reglas);
  assert.deepEqual(fuente_microfonos(rb.micros, rb.bases, rb.audios), { carpeta: "/s/Audio" });
  assert.deepEqual(fuente_microfonos(rb.micros.slice(0, 1), rb.bases, rb.audios), { carpeta: "/s/Audio", archivos: b.slice(0, 2) });
  const inspeccion = { estimado: { lectura_s: [60, 120], transcripcion_s: [30, 60], discursos_s: [10, 20], foco_s: [5, 5], precision: { fina: 2 } }, estimado_min: [1, 3] };
  assert.deepEqual(estimar(inspeccion, { precision: "fina", transcribir: false }, 0), [2, 4]);
  assert.deepEqual(estimar(inspeccion, { discursos: true, foco: true }, [60, 61]), [2, 5]);
  assert.equal(estimar(inspeccion, {}, undefined), null, "sin la parte de micrófonos no hay estimación");
  assert.deepEqual(estimar({ estimado_min: [1, 3] }, {}, 0), [1, 3]);
});

test("las cámaras que guarda un proyecto y las que vuelven enteras", async () => {
  const { guardar_camaras } = await import("../src/clasificar.js");
  const antes = [{ nombre: "A", carpeta: "/m/A" }, { nombre: "B", carpeta: "/m/B" }];
  const usable = (c) => c !== "/m/mala";
  const casos = [
    ["sin cambios", antes, [], null],
    ["quitada y vuelta: entera", antes, ["/m/B"], ["camaras", "--proyecto", "/p", "--camara", "A=/m/A", "--camara", "B=/m/B", "--entera", "/m/B"]],
    ["renombrada", [antes[0], { nombre: "Novia", carpeta: "/m/B" }], [], ["camaras", "--proyecto", "/p", "--camara", "A=/m/A", "--camara", "Novia=/m/B"]],
    ["una nueva que no sirve no cuenta", [...antes, { nombre: "mala", carpeta: "/m/mala" }], [], null],
    ["sin ninguna no se guarda", [], ["/m/A", "/m/B"], null],
  ];
  for (const [nombre, lista, fuera, esperado] of casos) assert.deepEqual(guardar_camaras("/p", antes, lista, usable, new Set(fuera)), esperado, nombre);
});

test("una versión dejada para más tarde queda cerrada hasta que llega otra", async () => {
  const { mostrar_oferta, buscar_actualizacion, instalar_y_reiniciar } = await import("../src/actualizacion.js");
  assert.equal(mostrar_oferta({ version: "0.2.0" }, null), true);
  assert.equal(mostrar_oferta({ version: "0.2.0" }, "0.2.0"), false);
  assert.equal(mostrar_oferta({ version: "0.3.0" }, "0.2.0"), true);
  assert.equal(mostrar_oferta(null, null), false);
  assert.equal(await buscar_actualizacion(async () => { throw "comando desconocido"; }), null);
  // A failed install never restarts.
  const pedidos = [];
  const pedir = async (c) => { pedidos.push(c); if (c === "actualizacion_instalar") throw "actualización sin firma válida"; };
  await assert.rejects(instalar_y_reiniciar(pedir), /sin firma/);
  assert.deepEqual(pedidos, ["actualizacion_instalar"]);
});

test("el menú de la aplicación en los dos idiomas y dónde cae un menú emergente", async () => {
  const { app_menu, popup_below_point, popup_point } = await import("../src/menus.js");
  const titulos = (m) => m.map((x) => x.titulo);
  const es = app_menu(texts_for("es", "linux"), "linux"), en = app_menu(texts_for("en", "linux"), "linux");
  assert.deepEqual(titulos(es), ["Quelmora", "Archivo", "Edición", "Visualización", "Ventana", "Ayuda"]);
  assert.deepEqual(titulos(en), ["Quelmora", "File", "Edit", "View", "Window", "Help"]);
  // Linux takes the macOS layout: quitting is the shell's own item, not the `salir` command.
  const salir = es[0].items.find((i) => i.id === "salir");
  assert.deepEqual(salir, { id: "salir", texto: "Salir de Quelmora", sistema: "salir" });
  assert.equal(es[1].items[1].texto, "Abrir proyecto…");
  assert.equal(es[1].items[1].atajo, "CmdOrCtrl+O");
  const win = app_menu(texts_for("es", "windows"), "windows");
  assert.deepEqual(titulos(win), ["Archivo", "Visualización", "Ayuda"]);
  assert.deepEqual(win[0].items.at(-1), { id: "salir", texto: "Salir de Quelmora", atajo: "Ctrl+Q" });
  assert.ok(win[1].items.every((i) => !i.atajo), "en Windows el tamaño lo hacen las teclas del marco");
  assert.deepEqual(popup_below_point({ left: 100, bottom: 40 }, 1.3), { x: 130, y: 57 });
  assert.deepEqual(popup_point(10, 20), { x: 10, y: 20 });
});

test("los cuadros en vivo: el mosaico por clip, la vista sin mosaico y la hoja de los juzgados", async () => {
  const { Seguimiento } = await import("../src/seguimiento.js");
  const s = new Seguimiento({ ahora: () => 5000 });
  const rec = {};
  const cuadros = [
    { imagen: "/p/vista/m.jpg", n: 1, ruta: "/c/a.mp4", mosaico: true },
    { imagen: "/p/vista/v.jpg", n: 2, ruta: "/c/b.mp4" },
    { imagen: "/p/vista/h1.jpg", n: 3, ruta: "/c/b.mp4", calidad: "slightly_blurry" },
    { imagen: "/p/vista/h2.jpg", n: 4, ruta: "/c/b.mp4", calidad: "too_dark" },
    { imagen: "/p/vista/h3.jpg", n: 5, ruta: "/c/b.mp4", calidad: "too_dark", decision: "elegido" },
    { imagen: "/p/vista/h4.jpg", n: 6, ruta: "/c/b.mp4", decision: "afuera", motivo: "movimiento brusco" },
    { n: 7, ruta: "/c/b.mp4" },
  ];
  for (const e of cuadros) s.on_view_frame(rec, e);
  assert.deepEqual(Object.keys(rec.mosaico).sort(), ["/c/a.mp4", "/c/b.mp4"]);
  assert.equal(rec.mosaico["/c/a.mp4"].llego, 5000);
  assert.equal(rec.vista.n, 6, "un cuadro solo de mosaico no cambia la vista");
  assert.deepEqual(rec.hoja.map((h) => [h.marca, h.motivo]), [["si", undefined], ["no", "too_dark"], ["si", undefined], ["no", "movimiento brusco"]]);
  for (let n = 10; n < 30; n++) s.on_view_frame(rec, { imagen: "/p/h.jpg", n, ruta: "/c/b.mp4", calidad: "ok" });
  assert.equal(rec.hoja.length, 12);
  assert.equal(rec.hoja.at(-1).n, 29);
});
