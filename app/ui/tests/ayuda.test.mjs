// The help screen's pieces: the error that concerns the message, the report's project, the
// report, the support fields, the mail link, and the update check the user asks for.
import { test } from "node:test";
import assert from "node:assert/strict";
import { error_aplica, proyecto_del_informe, armar_informe, campos_de_envio, enlace_correo, cuerpo_correo, LARGO_COLA_CORREO } from "../src/ayuda.js";
import { error_de_trabajo, texto_de_error } from "../src/errores.js";
import { comprobar_actualizacion } from "../src/actualizacion.js";

const pedido = { proyecto: "/p/boda", error: "Se detuvo por un error" };
const lista = [{ dir: "/p/primero", nombre: "Primero" }, { dir: "/p/boda", nombre: "Boda" }];

test("el error y el proyecto del informe siguen al tipo y al proyecto elegidos", () => {
  const casos = [
    // [form, applies, report's project]
    [{ tipo: "problema", proyecto: "/p/boda" }, true, "/p/boda"],
    [{ tipo: "pregunta", proyecto: "/p/boda" }, false, "/p/primero"],
    [{ tipo: "problema", proyecto: "/p/primero" }, false, "/p/primero"],
    [{ tipo: "problema", proyecto: null }, false, "/p/primero"],
    [{ tipo: "idea", proyecto: null }, false, "/p/primero"],
  ];
  for (const [form, aplica, dir] of casos) {
    assert.equal(error_aplica(form, pedido), aplica, JSON.stringify(form));
    assert.equal(proyecto_del_informe(form, lista), dir, JSON.stringify(form));
  }
  assert.equal(error_aplica({ tipo: "problema", proyecto: "/p/boda" }, { proyecto: "/p/boda" }), false);
  assert.equal(proyecto_del_informe({ tipo: "pregunta", proyecto: null }, []), null);
});

test("el informe: la versión, el error debajo, el texto del motor o su falta, cortado a 300.000", () => {
  assert.equal(armar_informe({ version: "1.2.0", idioma: "es", error: "falló", texto: "motor: bien" }),
    "Quelmora 1.2.0 · es\nError: falló\nmotor: bien");
  assert.equal(armar_informe({ version: "1.2.0", idioma: "en", error: null, texto: null }), "Quelmora 1.2.0 · en\n(motor no disponible)");
  const largo = armar_informe({ version: "1", idioma: "es", error: null, texto: "x".repeat(400000) });
  assert.equal(largo.length, 300000);
  assert.ok(largo.startsWith("Quelmora 1 · es\nxxx"));
});

test("los campos del envío: mensaje recortado con el error, proyecto sólo en un problema", () => {
  const base = { version: "1", idioma: "es", informe: "inf", correo: "ana@ejemplo.org", nombreProyecto: "Boda" };
  assert.deepEqual(campos_de_envio({ ...base, tipo: "problema", mensaje: "  se colgó \n", sobreError: "Sobre el error: «x»" }),
    { tipo: "problema", version: "1", idioma: "es", mensaje: "se colgó\n\nSobre el error: «x»", proyecto: "Boda", informe: "inf", correo: "ana@ejemplo.org" });
  const pregunta = campos_de_envio({ ...base, tipo: "pregunta", mensaje: "¿cómo?", sobreError: null });
  assert.equal(pregunta.mensaje, "¿cómo?");
  assert.equal("proyecto" in pregunta, false);
  assert.equal("proyecto" in campos_de_envio({ ...base, tipo: "problema", mensaje: "a", nombreProyecto: undefined }), false);
});

test("el enlace de correo no deja ningún «+»: los espacios van como %20 y un «+» escrito sigue siéndolo", () => {
  const u = enlace_correo("soporte@quelmora.app", "Quelmora 1.0 · Pregunta", "a + b & c=d\nfin");
  assert.ok(u.startsWith("mailto:soporte@quelmora.app?"));
  assert.equal(u.includes("+"), false);
  const q = new URLSearchParams(u.split("?")[1]);
  assert.equal(q.get("subject"), "Quelmora 1.0 · Pregunta");
  assert.equal(q.get("body"), "a + b & c=d\nfin");
});

test("la búsqueda pedida: nueva, al día o fallo", async () => {
  const casos = [
    [async () => ({ version: "2.0.0" }), "nueva"],
    [async () => null, "al_dia"],
    [async () => { throw new Error("sin red"); }, "fallo"],
  ];
  for (const [pedir, respuesta] of casos) assert.equal((await comprobar_actualizacion(pedir)).respuesta, respuesta);
});

test("el correo lleva el mensaje, el error y el final del informe", () => {
  const informe = `Quelmora 1 · es\n${"x".repeat(5000)}\n--- analizar.log ---\nERROR: no se pudo cargar el modelo`;
  const cuerpo = cuerpo_correo({ mensaje: "  ", sobreError: "Sobre el error: «Falta»", informe });
  assert.ok(cuerpo.startsWith("Sobre el error: «Falta»\n\n…"));
  assert.ok(cuerpo.endsWith("ERROR: no se pudo cargar el modelo"));
  assert.equal(cuerpo.length, "Sobre el error: «Falta»\n\n…".length + LARGO_COLA_CORREO);
  assert.equal(cuerpo_correo({ mensaje: "Hola", informe: "corto" }), "Hola\n\ncorto");
});

test("un trabajo que falla en los chequeos del motor dice la causa y qué hacer", () => {
  const interno = (detalle) => ({ codigo: "interno", mensaje: { es: "Algo salió mal en el motor." }, accion: { es: "Envíanos el registro desde Ayuda." }, detalle });
  const casos = [
    // [detail, code, cause]
    ["el motor terminó con código 1: ERROR: no se pudo cargar el modelo de voz Whisper 'base' (FileNotFoundError).\nNingún modelo se descarga…",
      "falta_modelo", "no se pudo cargar el modelo de voz Whisper 'base' (FileNotFoundError).\nNingún modelo se descarga…"],
    ["el motor terminó con código 1: ERROR: falta ffmpeg en esta computadora.", "falta_ffmpeg", "falta ffmpeg en esta computadora."],
    ["std::runtime_error: algo raro", "interno", "std::runtime_error: algo raro"],
    ["el motor terminó con código 2", "interno", null],
    [undefined, "interno", null],
  ];
  for (const [detalle, codigo, causa] of casos) {
    const e = error_de_trabajo(interno(detalle));
    assert.equal(e.codigo, codigo, detalle);
    assert.equal(e.causa, causa, detalle);
  }
  const modelo = error_de_trabajo(interno(casos[0][0]));
  assert.equal(modelo.mensaje.es, "Falta un modelo de análisis.");
  assert.match(texto_de_error(modelo, "es"), /^Falta un modelo de análisis\.\nno se pudo cargar el modelo de voz Whisper 'base'.*\nPon el modelo/s);
  // A catalogue error keeps its own texts.
  const espacio = error_de_trabajo({ codigo: "sin_espacio", mensaje: { es: "No hay espacio" }, accion: { es: "Libera" }, mitad: true });
  assert.deepEqual([espacio.codigo, espacio.mensaje.es, espacio.mitad, espacio.causa], ["sin_espacio", "No hay espacio", true, null]);
});
